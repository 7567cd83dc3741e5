// Separable Gaussian, nine taps folded into five bilinear reads.
in vec2 v_uv;
uniform sampler2D u_src;
uniform vec2 u_dir;  // one target pixel along the blur axis
layout(location = 0) out vec4 frag_color;
void main() {
  vec3 c = texture(u_src, v_uv).rgb * 0.2270270270;
  c += texture(u_src, v_uv + u_dir * 1.3846153846).rgb * 0.3162162162;
  c += texture(u_src, v_uv - u_dir * 1.3846153846).rgb * 0.3162162162;
  c += texture(u_src, v_uv + u_dir * 3.2307692308).rgb * 0.0702702703;
  c += texture(u_src, v_uv - u_dir * 3.2307692308).rgb * 0.0702702703;
  frag_color = vec4(c, 1.0);
}
