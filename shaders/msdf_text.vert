// The shirt print: the standard mesh path, each vertex lifted a little towards
// the camera so the flat print is not swallowed where the shirt bulges.
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;

uniform mat4 u_model;
uniform mat4 u_view_proj;
uniform mat3 u_normal_mat;
uniform vec3 u_camera_pos;

out vec3 v_world;
out vec3 v_normal;
out vec2 v_uv;

const float LIFT = 0.025;  // metres

void main() {
  vec4 world = u_model * vec4(a_position, 1.0);
  v_world = world.xyz;
  v_normal = normalize(u_normal_mat * a_normal);
  v_uv = a_uv;
  vec3 to_eye = u_camera_pos - world.xyz;
  float d = length(to_eye);
  if (d > LIFT * 2.0) world.xyz += to_eye * (LIFT / d);
  gl_Position = u_view_proj * world;
}
