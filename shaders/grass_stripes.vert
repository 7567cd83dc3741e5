// The ground: a flat plane in cells of a few metres. What varies slowly over it is taken
// at the vertices: the fog, the light of both lamps with the pool where they overlap, the
// sheen towards the viewer and the fading of the blade noise; the pixel keeps the stripes
// and the noise. Within a cell these are smooth to well under an 8-bit step, and the pixel
// is spared a dozen normalisations, an exponential and the lights' loop.
#include "common.glsl"

layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;

uniform mat4 u_model;
uniform mat4 u_view_proj;
uniform vec3 pool_center;  // where the lights are brightest

out vec3 v_world;
out vec3 v_light;  // multiplies the grass's colour: ambient and both lamps, in the pool
out vec3 v_spec;   // added: the lamps' highlight lobe, in the pool
out float v_graze;  // the blades' sheen towards the viewer, before the stripe's share
out float v_fine;   // how much of the blade noise shows (it fades with distance)
out float v_fog;    // how much of the fog's colour covers the ground here

void main() {
  vec4 world = u_model * vec4(a_position, 1.0);
  v_world = world.xyz;
  vec3 to_eye = u_camera_pos - world.xyz;
  float d = length(to_eye);
  vec3 v = to_eye / max(d, 1e-4);
  // The ground is flat and faces up, and rough: the lighting of shade() for an up normal,
  // its highlight lobe (an exponent of 1.05 at this roughness) taken as linear, within a
  // thousandth of the grass's light.
  const float SHIN = 2.0 / (0.9 * 0.9 * 0.9 * 0.9) - 2.0;
  const float SHEEN = (SHIN + 8.0) / 25.0 * 0.04;
  vec3 diffuse = u_ambient, specular = vec3(0.0);
  for (int i = 0; i < 2; ++i) {
    vec3 l = normalize(u_light_dirs[i]);
    diffuse += u_light_colors[i] * max(l.y, 0.0);
    specular += u_light_colors[i] * (max(normalize(l + v).y, 0.0) * SHEEN * step(0.0, l.y));
  }
  // The floodlights overlap over the penalty area and fall off towards the stands.
  vec2 r = world.xz - pool_center.xz;
  float pool = 0.62 + 0.55 * exp(-dot(r, r) / 900.0);
  v_light = diffuse * pool;
  v_spec = specular * pool;
  float graze = 1.0 - max(v.y, 0.0);
  v_graze = graze * graze * graze * 0.35;
  v_fine = clamp(1.4 - d / 25.0, 0.0, 1.0);
  float f = 1.0 - exp(-u_fog_density * d);
  v_fog = (u_fog_on == 0 || u_fog_density <= 0.0) ? 0.0 : clamp(f, 0.0, 1.0);
  gl_Position = u_view_proj * world;
}
