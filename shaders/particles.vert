// Camera-facing pieces built on the CPU, already in world space.
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec4 a_color;
uniform mat4 u_view_proj;
out vec3 v_world;
out vec4 v_color;
void main() {
  v_world = a_position;
  v_color = a_color;
  gl_Position = u_view_proj * vec4(a_position, 1.0);
}
