#pragma once
// CPU geometry of a mesh and the generated primitives. The renderer uploads a
// mesh on first use and keeps the GPU copy in `gpu` until the mesh dies.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace zp::eng {

struct Mesh {
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> normals;
  std::vector<glm::vec2> uvs;
  // Skinning and two free attributes (the footballer's kit masks); empty for plain meshes.
  std::vector<glm::vec4> joints;
  std::vector<glm::vec4> weights;
  std::vector<glm::vec3> extra_a, extra_b;
  std::vector<std::uint32_t> indices;

  std::size_t vertex_count() const { return positions.size(); }
  std::size_t triangle_count() const { return indices.size() / 3; }
  // Smallest box around the positions (zero box when empty).
  void bounds(glm::vec3& lo, glm::vec3& hi) const;

  std::shared_ptr<void> gpu;  // renderer-owned
};

using MeshPtr = std::shared_ptr<Mesh>;

// Generated primitives, centred on the origin. Quads lie in the xy plane facing
// +z (turn them -90 degrees about x to lay them on the ground); planes lie in xz facing +y.
namespace prim {
MeshPtr quad(float width, float height, int subdiv_x = 1, int subdiv_y = 1);
MeshPtr plane(float width, float depth, int subdiv_x = 1, int subdiv_z = 1);
MeshPtr box(float sx, float sy, float sz);
// Along y; top radius 0 gives a cone.
MeshPtr cylinder(float bottom_radius, float top_radius, float height, int segments = 24);
// Total height includes the two caps.
MeshPtr capsule(float radius, float height, int segments = 24, int rings = 8);
MeshPtr sphere(float radius, int segments = 32, int rings = 16);
// In xz facing +y.
MeshPtr disc(float radius, int segments = 32);
}  // namespace prim

}  // namespace zp::eng
