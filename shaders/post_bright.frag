// Glow source: what lies above the HDR threshold, plus a share of the whole picture.
in vec2 v_uv;
uniform sampler2D u_src;
uniform float u_threshold;
uniform float u_bloom;
uniform vec2 u_texel;
layout(location = 0) out vec4 frag_color;
void main() {
  // Four taps: the half-size target averages its 2x2 source pixels.
  vec3 c = (texture(u_src, v_uv + u_texel * vec2(-0.5, -0.5)).rgb + texture(u_src, v_uv + u_texel * vec2(0.5, -0.5)).rgb +
            texture(u_src, v_uv + u_texel * vec2(-0.5, 0.5)).rgb + texture(u_src, v_uv + u_texel * vec2(0.5, 0.5)).rgb) * 0.25;
  float l = max(c.r, max(c.g, c.b));
  vec3 over = c * max(l - u_threshold, 0.0) / max(l, 1e-4);
  frag_color = vec4(min(over + c * u_bloom, vec3(64.0)), 1.0);
}
