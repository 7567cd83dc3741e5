// What a scene shader writes. Plain: the linear HDR colour, which the post passes
// tone-map. DIRECT: an 8-bit target with no tone-map pass after it, so the shader takes the
// curve itself (exposure and FILMIC as the tone map's) and stores the display's gamma, or
// with ENCODE_SQRT, the glow still to add, the exposed colour in an open form
// (encode_open) that the last pass undoes before the glow and the curve. Writing and reading back a half-float picture the
// size of the window is what a frame spent most on.
#ifdef DIRECT
#include "tone.glsl"
uniform float u_exposure;

vec3 scene_encode(vec3 c) {
  vec3 x = max(c, vec3(0.0)) * u_exposure;
#ifdef ENCODE_SQRT
  return encode_open(x);
#else
  return display_gamma(tone_curve(x));
#endif
}

vec4 scene_out(vec3 c, float a) { return vec4(scene_encode(c) + dither(), a); }
#else
vec4 scene_out(vec3 c, float a) { return vec4(c, a); }
#endif
