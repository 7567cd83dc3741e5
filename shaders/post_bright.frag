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

void main() {
#ifdef DECODE
  // The 4x4 pixels under a target one, each undone before they are averaged: a filtered
  // read would average the stored form, and a bright edge would lose most of its glow.
  ivec2 base = ivec2(gl_FragCoord.xy) * 4;
  ivec2 top = textureSize(u_src, 0) - 1;
  vec3 c = vec3(0.0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) c += decode_open(texelFetch(u_src, min(base + ivec2(x, y), top), 0).rgb);
  c *= 1.0 / (16.0 * u_exposure);
#else
  // Four bilinear taps a source pixel off the centre average the 4x4 pixels under a target one.
  vec3 c = (texture(u_src, v_uv + u_texel * vec2(-1.0, -1.0)).rgb + texture(u_src, v_uv + u_texel * vec2(1.0, -1.0)).rgb +
            texture(u_src, v_uv + u_texel * vec2(-1.0, 1.0)).rgb + texture(u_src, v_uv + u_texel * vec2(1.0, 1.0)).rgb) * 0.25;
#endif
  float l = max(c.r, max(c.g, c.b));
  vec3 over = c * max(l - u_threshold, 0.0) / max(l, 1e-4);
  frag_color = vec4(min(over + c * u_bloom, vec3(64.0)), 1.0);
}
