// White cords in a diamond mesh; between them the net is open.
#include "scene_out.glsl"
in vec2 v_grid;
in float v_motion;
in vec2 v_lit;
in float v_fog;

uniform float cell;      // metres between cords
uniform float cord;      // cord width, metres
uniform vec4 u_albedo;
uniform vec3 u_ambient;
uniform vec3 u_fog_color;

layout(location = 0) out vec4 frag_color;

float cords(vec2 g) {
  vec2 f = abs(fract(g) - 0.5);                 // 0 on a cord's centre line... at 0.5
  vec2 dist = 0.5 - f;                           // distance to the nearest cord, in cells
  vec2 fw = max(fwidth(g), vec2(1e-4));
  float width = (cord > 0.0 ? cord : 0.014) / (cell > 0.0 ? cell : 0.13);
  // Never thinner than about a pixel, fading instead, so far cords do not shimmer.
  vec2 w = max(vec2(width), fw * 0.9);
  vec2 a = (1.0 - smoothstep(w * 0.5, w * 0.5 + fw, dist)) * clamp(width / w, 0.25, 1.0);
  return max(a.x, a.y);
}

void main() {
  float c = cell > 0.0 ? cell : 0.13;
  // Rotated by 45 degrees: the diamond pattern of a knotted net.
  vec2 g = vec2(v_grid.x + v_grid.y, v_grid.x - v_grid.y) * (0.70710678 / c);
  float a = cords(g);
  if (a < 0.01) discard;
  vec3 col = u_albedo.rgb * (gl_FrontFacing ? v_lit.x : v_lit.y);
  col += u_albedo.rgb * u_ambient * 0.8 + u_albedo.rgb * 0.18;
  col *= 1.0 + 1.5 * v_motion;
#ifdef DIRECT
  // Blended over a tone-mapped colour: a cord's share there is about the square root of
  // its share in linear light, where the net is lighter than what lies behind it.
  a = sqrt(a * u_albedo.a);
#else
  a *= u_albedo.a;
#endif
  frag_color = scene_out(mix(col, u_fog_color, v_fog), a);
}
