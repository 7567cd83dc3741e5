// Surface nets over a signed-distance field: one vertex per boundary cell, projected onto
// the surface, quads across every crossing edge. Smooth and even, with no decimation pass.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <glm/glm.hpp>

namespace zp::footballer {

using Sdf = std::function<float(const glm::vec3&)>;

struct TriMesh {
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> normals;
  std::vector<std::uint32_t> indices;
};

// Polygonises the zero set of `f` (negative inside) in the box [lo, hi] at cell size h.
TriMesh surface_nets(const Sdf& f, glm::vec3 lo, glm::vec3 hi, float h);

glm::vec3 sdf_normal(const Sdf& f, const glm::vec3& p, float eps = 1e-3f);

// Vertex neighbours from the triangle list.
std::vector<std::vector<std::uint32_t>> adjacency(const TriMesh& m);

}  // namespace zp::footballer
