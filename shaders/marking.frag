// White paint on the grass, unlit, its coverage from the vertex stage.
#include "common.glsl"
#include "scene_out.glsl"

in vec3 v_world;
in vec3 v_normal;
in vec2 v_uv;
in float v_cover;

uniform vec4 u_albedo;

layout(location = 0) out vec4 frag_color;

void main() {
  float a = u_albedo.a * clamp(v_cover, 0.0, 1.0);
#ifdef DIRECT
  a = sqrt(a);  // white paint over dark grass, blended after the tone curve (see net.frag)
#endif
  frag_color = scene_out(apply_fog(u_albedo.rgb, v_world), a);
}
