// Floodlight halo: a quad turned to face the camera around its centre.
layout(location = 0) in vec3 a_position;
layout(location = 2) in vec2 a_uv;
uniform mat4 u_model;
uniform mat4 u_view_proj;
uniform vec3 u_cam_right;
uniform vec3 u_cam_up;
out vec2 v_uv;
out vec3 v_world;
void main() {
  vec3 centre = (u_model * vec4(0.0, 0.0, 0.0, 1.0)).xyz;
  float sx = length(u_model[0].xyz), sy = length(u_model[1].xyz);
  vec3 world = centre + u_cam_right * a_position.x * sx + u_cam_up * a_position.y * sy;
  v_uv = a_uv;
  v_world = world;
  gl_Position = u_view_proj * vec4(world, 1.0);
}
