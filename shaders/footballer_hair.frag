#version 330 core
// Footballer hair, eyebrows and eyes.
// GLES 3.0: replace the first line by "#version 300 es" + "precision highp float;".
//
// Material parameters:
//   tex        sampler2D  colour (sRGB texture, sampled as linear)
//   tint       vec3       multiplies the colour (sRGB)
//   roughness  float      0 glossy .. 1 matte
// Scene uniforms as for the body.
#include "scene_out.glsl"

in vec3 v_world;
in vec3 v_normal;
in vec2 v_uv;
in float v_fog;

uniform sampler2D tex;
uniform vec3 tint_linear;  // tint decoded from sRGB by the renderer
uniform float roughness;

uniform vec3 u_camera_pos;
uniform vec3 u_light_dir;
uniform vec3 u_light_color;
uniform vec3 u_sky_color;
uniform vec3 u_ground_color;
// The stadium's fog, as the rest of the stage takes it (common.glsl); its share comes
// from the vertices.
uniform vec3 u_fog_color;

layout(location = 0) out vec4 frag_color;

vec3 apply_fog(vec3 col) { return mix(col, u_fog_color, v_fog); }

void main() {
  vec3 n = normalize(v_normal);
  if (!gl_FrontFacing) n = -n;
  vec3 albedo = texture(tex, v_uv).rgb * tint_linear;
  vec3 l = normalize(u_light_dir);
  vec3 v = normalize(u_camera_pos - v_world);
  vec3 h = normalize(l + v);
  float diff = max(dot(n, l), 0.0);
  float r = clamp(roughness, 0.05, 1.0);
  float shin = 2.0 / (r * r * r * r) - 2.0;
  float specular = pow(max(dot(n, h), 0.0), shin) * (shin + 8.0) / 25.0 * 0.04 * step(0.0, dot(n, l));
  vec3 amb = mix(u_ground_color, u_sky_color, n.y * 0.5 + 0.5);
  frag_color = scene_out(apply_fog(albedo * (amb + u_light_color * diff) + u_light_color * specular), 1.0);
}
