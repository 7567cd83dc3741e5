#pragma once
// 3-D nodes on the engine's scene tree: a transform, visibility and render
// layers; mesh instances, directional lights and the perspective camera.
// Pure CPU: the renderer walks these and draws them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "common/color.hpp"
#include "engine/gfx/material.hpp"
#include "engine/gfx/mesh.hpp"
#include "engine/scene/node.hpp"

namespace zp::eng {

constexpr int RENDER_LAYER_COUNT = 20;
constexpr std::uint32_t ALL_LAYERS = (1u << RENDER_LAYER_COUNT) - 1;
// Bit of render layer n (1-based, as layers are numbered).
constexpr std::uint32_t layer_bit(int n) { return 1u << (n - 1); }

// Rotation from Euler angles in degrees, applied as y, then x, then z (yaw, pitch, roll).
glm::quat euler_deg(glm::vec3 deg);

class Node3D : public Node {
 public:
  explicit Node3D(std::string name = {}) : Node(std::move(name)) {}

  glm::vec3 position{0.0f};
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 scale{1.0f};
  bool visible = true;

  void set_rotation_deg(glm::vec3 deg) { rotation = euler_deg(deg); }
  // Turns -z towards target (world point) with up as near +y as it goes.
  void look_at(glm::vec3 target, glm::vec3 up = {0, 1, 0});

  glm::mat4 local_matrix() const;
  glm::mat4 global_matrix() const;  // through the Node3D ancestors
  glm::vec3 global_position() const { return glm::vec3(global_matrix()[3]); }
  // Visible here and in every Node3D ancestor.
  bool visible_in_tree() const;
};

class MeshInstance3D : public Node3D {
 public:
  explicit MeshInstance3D(std::string name = {}, MeshPtr m = nullptr, MaterialPtr mat = nullptr)
      : Node3D(std::move(name)), mesh(std::move(m)), material(std::move(mat)) {}
  MeshPtr mesh;
  MaterialPtr material;
  std::uint32_t layers = layer_bit(1);
  // Skinning palette (global pose x inverse bind per bone), owned by the caller; with it the
  // mesh's positions are in the skeleton frame and this node's transform places that frame.
  const std::vector<glm::mat4>* palette = nullptr;
  // A lighter mesh (same skinning and attributes) drawn instead where the mesh's bounding
  // sphere spans fewer than far_below_px pixels across on the 3-D target; 0: never.
  MeshPtr far_mesh;
  float far_below_px = 0.0f;
};

class DirectionalLight3D : public Node3D {
 public:
  explicit DirectionalLight3D(std::string name = {}) : Node3D(std::move(name)) {}
  Color color{1, 1, 1, 1};
  float energy = 1.0f;
  // The way the light travels (the node's -z), world frame.
  glm::vec3 direction() const;
};

class Camera3D : public Node3D {
 public:
  explicit Camera3D(std::string name = "Camera") : Node3D(std::move(name)) {}
  float fov_deg = 70.0f;  // horizontal: fixed for the width, taller screens see more above and below
  float near_plane = 0.05f;
  float far_plane = 300.0f;
  std::uint32_t cull_mask = ALL_LAYERS;
  float h_offset = 0.0f;  // along the camera's right axis, without turning

  float vertical_fov_rad(float aspect) const;
  glm::mat4 view() const;
  glm::mat4 projection(float aspect) const;
  glm::mat4 view_projection(int width, int height) const;
  glm::vec3 eye() const;  // world position, offset included
  bool draws(std::uint32_t layers) const { return (layers & cull_mask) != 0; }
  // Pixel position (x right, y down) of a world point in a width x height view; nullopt
  // when the point is behind the camera.
  std::optional<glm::vec2> project(glm::vec3 world, int width, int height) const;
  // Whether the point lies in front of the camera.
  bool is_in_front(glm::vec3 world) const;
};

enum class ToneMap { Linear, Filmic };

struct Environment {
  Color background{0, 0, 0, 1};  // sRGB
  Color ambient{0, 0, 0, 1};
  float ambient_energy = 1.0f;
  ToneMap tonemap = ToneMap::Filmic;
  float exposure = 1.0f;
  bool glow = false;
  float glow_intensity = 0.8f;
  float glow_bloom = 0.0f;
  float glow_hdr_threshold = 1.0f;
  bool fog = false;
  Color fog_color{0.5f, 0.6f, 0.7f, 1};
  float fog_density = 0.01f;
};

}  // namespace zp::eng
