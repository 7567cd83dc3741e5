// The glow as the tone map adds it, from the bright parts blurred across: the narrow glow
// (40 %), finished here with the vertical half of its blur, plus a wide one (60 %), a 3x3
// pattern of bilinear taps weighted 1-2-1 each way.
in vec2 v_uv;
uniform sampler2D u_src;
uniform vec2 u_dir;   // one pixel up
uniform vec2 u_step;  // the wide taps' spacing, in texture coordinates
layout(location = 0) out vec4 frag_color;
void main() {
  vec3 narrow = texture(u_src, v_uv).rgb * 0.2270270270;
  narrow += texture(u_src, v_uv + u_dir * 1.3846153846).rgb * 0.3162162162;
  narrow += texture(u_src, v_uv - u_dir * 1.3846153846).rgb * 0.3162162162;
  narrow += texture(u_src, v_uv + u_dir * 3.2307692308).rgb * 0.0702702703;
  narrow += texture(u_src, v_uv - u_dir * 3.2307692308).rgb * 0.0702702703;
  vec3 wide = vec3(0.0);
  for (int y = -1; y <= 1; ++y)
    for (int x = -1; x <= 1; ++x) {
      float w = (x == 0 ? 2.0 : 1.0) * (y == 0 ? 2.0 : 1.0);
      wide += texture(u_src, v_uv + vec2(float(x), float(y)) * u_step).rgb * w;
    }
  frag_color = vec4(wide / 16.0 * 0.6 + narrow * 0.4, 1.0);
}
