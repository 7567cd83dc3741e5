#version 330 core
// Footballer hair, eyebrows and eyes: the body's skinning without the kit masks.
// GLES 3.0: replace the first line by "#version 300 es" + "precision highp float;".
//
// Attributes (locations fixed so meshes can be bound once for both shaders):
//   0 a_position  vec3   rest-pose position, skeleton frame
//   1 a_normal    vec3
//   2 a_uv        vec2   texture coordinates
//   3 a_joints    vec4   four bone indices (sent as unsigned bytes, not normalised)
//   4 a_weights   vec4   their weights, summing to 1
// Uniforms:
//   u_model       mat4   skeleton frame -> world
//   u_view_proj   mat4   world -> clip
//   u_joints[]    mat4   skinning palette: global pose x inverse bind, per bone

#define MAX_JOINTS 52

layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec4 a_joints;
layout(location = 4) in vec4 a_weights;

uniform mat4 u_model;
uniform mat4 u_view_proj;
uniform mat4 u_joints[MAX_JOINTS];
// The stadium's fog (common.glsl), taken at the vertices: a figure's triangles are a few
// centimetres across, far too small for the fog to change within one.
uniform vec3 u_camera_pos;
uniform float u_fog_density;  // 0: no fog
uniform int u_fog_on;

out vec3 v_world;
out vec3 v_normal;
out vec2 v_uv;
out float v_fog;  // how much of the fog's colour covers the figure here

void main() {
  mat4 skin = a_weights.x * u_joints[int(a_joints.x)]
            + a_weights.y * u_joints[int(a_joints.y)]
            + a_weights.z * u_joints[int(a_joints.z)]
            + a_weights.w * u_joints[int(a_joints.w)];
  // Vector by vector: a matrix product per vertex costs four times as much.
  vec4 world = u_model * (skin * vec4(a_position, 1.0));
  v_world = world.xyz;
  v_normal = normalize(mat3(u_model) * (mat3(skin) * a_normal));
  v_uv = a_uv;
  float f = 1.0 - exp(-u_fog_density * length(world.xyz - u_camera_pos));
  v_fog = (u_fog_on == 0 || u_fog_density <= 0.0) ? 0.0 : clamp(f, 0.0, 1.0);
  gl_Position = u_view_proj * world;
}
