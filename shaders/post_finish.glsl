// The last pass's finish of the scene shaders' picture. DECODE: it holds the exposed colour
// in its open form (tone.glsl); undone, the glow (GLOW) added in linear light, then the
// curve and the display's gamma, as the tone map would. Otherwise it is the display's
// picture already.
#ifdef DECODE
#include "tone.glsl"
uniform float u_exposure;
#ifdef GLOW
uniform sampler2D u_bloom;  // the glow, narrow and wide together
uniform float u_glow;
#endif
vec3 finish(vec3 s, vec2 uv) {
  vec3 x = decode_open(s);
#ifdef GLOW
  x += texture(u_bloom, uv).rgb * (u_glow * u_exposure);
#endif
  return display_gamma(tone_curve(x)) + dither();
}
#else
vec3 finish(vec3 c, vec2 uv) { return c; }
#endif
