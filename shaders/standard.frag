// The built-in lit and unlit materials.
#include "common.glsl"

in vec3 v_world;
in vec3 v_normal;
in vec2 v_uv;

uniform vec4 u_albedo;   // linear rgb, alpha
uniform vec3 u_emission; // linear, energy included
uniform float u_roughness;
uniform int u_unlit;
uniform int u_has_tex;
uniform sampler2D u_tex;

layout(location = 0) out vec4 frag_color;

void main() {
  vec4 base = u_albedo;
  vec4 tex = u_has_tex != 0 ? texture(u_tex, v_uv) : vec4(1.0);
  base *= tex;
  vec3 n = normalize(v_normal);
  if (!gl_FrontFacing) n = -n;
  vec3 col = u_unlit != 0 ? base.rgb : shade(base.rgb, n, v_world, u_roughness);
  col += u_emission * tex.rgb;  // a texture also shapes what glows (the lamp heads)
  frag_color = vec4(apply_fog(col, v_world), base.a);
}
