// The ground: a flat plane in cells of a few metres. Its fog is taken at the vertices,
// which is exact to well under an 8-bit step at that size and saves a pixel's exponential.
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;

uniform mat4 u_model;
uniform mat4 u_view_proj;
uniform mat3 u_normal_mat;
uniform vec3 u_camera_pos;
uniform vec3 u_fog_color;
uniform float u_fog_density;  // 0: no fog
uniform int u_fog_on;

out vec3 v_world;
out vec3 v_normal;
out vec2 v_uv;
out float v_fog;  // how much of the fog's colour covers the ground here

void main() {
  vec4 world = u_model * vec4(a_position, 1.0);
  v_world = world.xyz;
  v_normal = normalize(u_normal_mat * a_normal);
  v_uv = a_uv;
  float f = 1.0 - exp(-u_fog_density * length(world.xyz - u_camera_pos));
  v_fog = (u_fog_on == 0 || u_fog_density <= 0.0) ? 0.0 : clamp(f, 0.0, 1.0);
  gl_Position = u_view_proj * world;
}
