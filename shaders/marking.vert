// Pitch markings: thin flat boxes that would break up into dashes far away, where
// they are thinner than a pixel. Each box grows across to about a pixel's footprint
// on the ground and hands the lost coverage to alpha, so far lines stay whole and faint.
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;

uniform mat4 u_model;
uniform mat4 u_view_proj;
uniform mat3 u_normal_mat;
uniform vec3 u_camera_pos;
uniform float u_pixel_angle;  // radians a pixel spans

out vec3 v_world;
out vec3 v_normal;
out vec2 v_uv;
out float v_cover;

void main() {
  vec3 centre = (u_model * vec4(0.0, 0.0, 0.0, 1.0)).xyz;
  float d = max(distance(u_camera_pos, centre), 0.1);
  // Seen at a grazing angle a pixel covers more ground than it is wide.
  float sin_elev = clamp((u_camera_pos.y - centre.y) / d, 0.05, 1.0);
  float foot = u_pixel_angle * d / sin_elev * 0.6;
  vec3 p = a_position;
  vec2 half_size = abs(p.xz);
  vec2 grown = max(half_size, vec2(foot));
  p.xz = sign(p.xz) * grown;
  v_cover = (half_size.x / max(grown.x, 1e-5)) * (half_size.y / max(grown.y, 1e-5));
  vec4 world = u_model * vec4(p, 1.0);
  v_world = world.xyz;
  v_normal = normalize(u_normal_mat * a_normal);
  v_uv = a_uv;
  gl_Position = u_view_proj * world;
}
