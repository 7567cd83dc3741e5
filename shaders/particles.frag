// Unlit pieces in their own colour.
#include "common.glsl"
in vec3 v_world;
in vec4 v_color;
layout(location = 0) out vec4 frag_color;
void main() { frag_color = vec4(apply_fog(v_color.rgb, v_world), v_color.a); }
