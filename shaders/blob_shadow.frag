// A soft round shadow on the grass under a player or the ball.
#include "scene_out.glsl"
in vec3 v_world;
in vec3 v_normal;
in vec2 v_uv;
uniform float strength;
layout(location = 0) out vec4 frag_color;
void main() {
  float r = length(v_uv - 0.5) * 2.0;
  float a = pow(1.0 - smoothstep(0.0, 1.0, r), 1.6) * (strength > 0.0 ? strength : 0.6);
#ifdef DIRECT
  // Blended over a tone-mapped colour: darkening it by (1 - a) before the curve is about
  // its square root after.
  a = 1.0 - sqrt(1.0 - a);
#endif
  frag_color = vec4(0.0, 0.0, 0.0, a);
}
