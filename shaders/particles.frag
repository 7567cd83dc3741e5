// Unlit pieces in their own colour.
#include "common.glsl"
#include "scene_out.glsl"
in vec3 v_world;
in vec4 v_color;
layout(location = 0) out vec4 frag_color;
void main() { frag_color = scene_out(apply_fog(v_color.rgb, v_world), v_color.a); }
