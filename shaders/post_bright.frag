// Glow source at a quarter of the 3-D size: what lies above the HDR threshold, plus a
// share of the whole picture. DECODE: the scene shaders stored the exposed colour in its
// open form (tone.glsl); each tap is taken back to linear light.
#ifdef DECODE
#include "tone.glsl"
uniform float u_exposure;
#endif
in vec2 v_uv;
uniform sampler2D u_src;
uniform float u_threshold;
uniform float u_bloom;
uniform vec2 u_texel;  // one pixel of the source
layout(location = 0) out vec4 frag_color;

vec3 tap(vec2 at) {
  vec3 c = texture(u_src, at).rgb;
#ifdef DECODE
  c = decode_open(c) / u_exposure;
#endif
  return c;
}

void main() {
  // Four bilinear taps a source pixel off the centre average the 4x4 pixels under a target one.
  vec3 c = (tap(v_uv + u_texel * vec2(-1.0, -1.0)) + tap(v_uv + u_texel * vec2(1.0, -1.0)) +
            tap(v_uv + u_texel * vec2(-1.0, 1.0)) + tap(v_uv + u_texel * vec2(1.0, 1.0))) * 0.25;
  float l = max(c.r, max(c.g, c.b));
  vec3 over = c * max(l - u_threshold, 0.0) / max(l, 1e-4);
  frag_color = vec4(min(over + c * u_bloom, vec3(64.0)), 1.0);
}
