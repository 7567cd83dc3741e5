// Goal net: a grid of cords that bulges back and ripples after an impact.
// "impact_time": seconds since the impact (negative: none); "impact_pos": where the
// ball met the back net (world). The cords' light and fog are taken at the vertices: the
// panels are flat and finely cut, so neither changes within a cell.
#include "common.glsl"

layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;

uniform mat4 u_model;
uniform mat4 u_view_proj;
uniform mat3 u_normal_mat;
uniform float impact_time;
uniform vec3 impact_pos;

out vec2 v_grid;
out vec2 v_lit;   // the lamp's share on the front face and on the back face
out float v_fog;  // how much of the fog's colour covers the net here
out float v_motion;  // how far the cords moved: they catch the light as they swing

void main() {
  vec4 world = u_model * vec4(a_position, 1.0);
  vec3 n = normalize(u_normal_mat * a_normal);
  // Cord coordinates from the undisplaced surface, by the panel's facing.
  vec3 an = abs(n);
  v_motion = 0.0;
  v_grid = an.z > 0.5 ? world.xy : (an.y > 0.5 ? world.xz : world.zy);
  if (impact_time >= 0.0) {
    float t = impact_time;
    float d = distance(world.xyz, impact_pos);
    // The ball pushes a pocket back, which springs out and then rings down as waves.
    float pocket = 0.42 * exp(-d * d / 0.55) * (1.0 - exp(-t * 40.0)) * exp(-t * 3.2);
    float wave = 0.07 * sin(d * 9.0 - t * 22.0) * exp(-t * 2.2) * exp(-d * 0.45) * smoothstep(0.0, 0.25, t * 9.0 - d);
    vec3 back = vec3(0.0, 0.0, -1.0);
    // Panels are held at their frame: nothing moves on the posts, bar or ground line.
    float held = smoothstep(0.0, 0.35, world.y) * smoothstep(0.0, 0.35, 2.44 - world.y + 0.02) *
                 smoothstep(0.0, 0.35, 3.66 - abs(world.x) + 0.02);
    // The cords also sway down and sideways a little as the pocket springs.
    vec3 sway = vec3(sign(world.x - impact_pos.x) * 0.3, -0.45, 0.0) * pocket * 0.35;
    world.xyz += (back * (pocket + wave) + sway) * held;
    v_motion = clamp(abs(pocket + wave) * held * 4.0, 0.0, 1.0);
  }
  float ndl = dot(n, normalize(u_light_dirs[0]));
  v_lit = 0.55 + 0.45 * vec2(max(ndl, 0.0), max(-ndl, 0.0));
  float f = 1.0 - exp(-u_fog_density * length(world.xyz - u_camera_pos));
  v_fog = (u_fog_on == 0 || u_fog_density <= 0.0) ? 0.0 : clamp(f, 0.0, 1.0);
  gl_Position = u_view_proj * world;
}
