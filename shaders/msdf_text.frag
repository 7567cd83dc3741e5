// Text from a multichannel distance field: the edge sits where the median of
// the channels is 0.5, anti-aliased over about a pixel.
#include "common.glsl"
#include "scene_out.glsl"

in vec3 v_world;
in vec3 v_normal;
in vec2 v_uv;

uniform sampler2D u_tex;
uniform vec3 color_linear;  // the sRGB parameter "color", decoded by the renderer
uniform vec4 u_albedo;

layout(location = 0) out vec4 frag_color;

void main() {
  vec3 s = texture(u_tex, v_uv).rgb;
  // The median of the three channels keeps the corners the outline has.
  float d = max(min(s.r, s.g), min(max(s.r, s.g), s.b));
  float w = max(fwidth(d) * 0.75, 1e-3);
  float a = smoothstep(0.5 - w, 0.5 + w, d);
  if (a < 0.01) discard;
  vec3 n = normalize(v_normal);
  if (!gl_FrontFacing) n = -n;
  vec3 col = shade(color_linear, n, v_world, 0.8);
  frag_color = scene_out(apply_fog(col, v_world), a * u_albedo.a);
}
