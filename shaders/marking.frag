// White paint on the grass, unlit, its coverage from the vertex stage.
#include "common.glsl"

in vec3 v_world;
in vec3 v_normal;
in vec2 v_uv;
in float v_cover;

uniform vec4 u_albedo;

layout(location = 0) out vec4 frag_color;

void main() {
  frag_color = vec4(apply_fog(u_albedo.rgb, v_world), u_albedo.a * clamp(v_cover, 0.0, 1.0));
}
