// Surface nets and decimation on fields with known answers.
#include <cmath>
#include <map>

#include <gtest/gtest.h>

#include "decimate.hpp"
#include "mesher.hpp"

namespace zp::footballer {
namespace {

struct Topology {
  int open_edges = 0;
  long euler = 0;  // V - E + F; 2 for a closed surface without handles
};

// Halving the directed edges gives E only when the surface is closed, so euler means something
// only with open_edges at 0. A tetrahedron has 4 vertices, 12 directed edges and 4 faces: 4 - 6 +
// 4 = 2. Vertices that no triangle uses would raise the result.
Topology topology(const TriMesh& m) {
  std::map<std::pair<std::uint32_t, std::uint32_t>, int> directed;
  for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3)
    for (int k = 0; k < 3; ++k) ++directed[{m.indices[t + k], m.indices[t + (k + 1) % 3]}];
  Topology r;
  for (const auto& [e, n] : directed) r.open_edges += n != 1 || !directed.count({e.second, e.first});
  r.euler = static_cast<long>(m.positions.size()) - static_cast<long>(directed.size() / 2) +
            static_cast<long>(m.indices.size() / 3);
  return r;
}

// Signed: positive for outward winding, negative for inward, and meaningful only for a closed
// mesh.
double volume(const TriMesh& m) {
  double v = 0;
  for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3)
    v += glm::dot(glm::dvec3(m.positions[m.indices[t]]),
                  glm::cross(glm::dvec3(m.positions[m.indices[t + 1]]), glm::dvec3(m.positions[m.indices[t + 2]]))) /
         6.0;
  return v;
}

constexpr double PI = 3.141592653589793;

TEST(Mesher, SphereIsClosedOutwardAndTheRightSize) {
  const Sdf sphere = [](const glm::vec3& p) { return glm::length(p) - 0.1f; };
  // The box leaves 0.03, three cells, around the sphere, so the surface closes before it reaches
  // the border.
  const TriMesh m = surface_nets(sphere, glm::vec3(-0.13f), glm::vec3(0.13f), 0.01f);
  const Topology t = topology(m);
  EXPECT_EQ(t.open_edges, 0);
  EXPECT_EQ(t.euler, 2);
  EXPECT_NEAR(volume(m), 4.0 / 3.0 * PI * 1e-3, 4.0 / 3.0 * PI * 1e-3 * 0.03);  // outward and within 3%
  for (const glm::vec3& p : m.positions) ASSERT_NEAR(glm::length(p), 0.1f, 1e-3f);
  for (std::size_t i = 0; i < m.positions.size(); ++i)
    ASSERT_GT(glm::dot(m.normals[i], glm::normalize(m.positions[i])), 0.99f);
}

TEST(Mesher, DecimationKeepsTheShapeClosedAndMeetsTheBudget) {
  // A ball with a thin rod: fine parts must survive while flat parts thin out.
  const Sdf f = [](const glm::vec3& p) {
    const float ball = glm::length(p) - 0.1f;
    const glm::vec3 q = p - glm::vec3(0.17f, 0, 0);
    // A capped cylinder of radius 0.012 from x = 0.09 to 0.25. It starts inside the ball, so the
    // union is one body without handles.
    const float rod = std::max(glm::length(glm::vec2(q.y, q.z)) - 0.012f, std::abs(q.x) - 0.08f);
    return std::min(ball, rod);
  };
  // At this cell size the rod is six cells thick.
  const TriMesh fine = surface_nets(f, glm::vec3(-0.12f), glm::vec3(0.27f, 0.12f, 0.12f), 0.004f);
  // Makes sure that decimation has real work: at least a tenfold reduction.
  ASSERT_GT(fine.indices.size() / 3, 20000u);
  const TriMesh m = decimate(fine, 2000, 0.03f);
  EXPECT_EQ(m.indices.size() / 3, 2000u);
  const Topology t = topology(m);
  EXPECT_EQ(t.open_edges, 0);
  // With 2000 triangles a closed mesh has 3000 edges, so this holds only with exactly 1002
  // vertices.
  EXPECT_EQ(t.euler, 2);
  EXPECT_NEAR(volume(m) / volume(fine), 1.0, 0.02);
  float far = 0, longest = 0, rod_tip = 0;
  for (const glm::vec3& p : m.positions) {
    // Looks at vertices only; the volume ratio above covers triangles that cut across the curve
    // between them.
    far = std::max(far, std::abs(f(p)));
    rod_tip = std::max(rod_tip, p.x);
  }
  for (std::size_t k = 0; k + 2 < m.indices.size(); k += 3)
    for (int e = 0; e < 3; ++e)
      longest = std::max(longest,
                         glm::distance(m.positions[m.indices[k + e]], m.positions[m.indices[k + (e + 1) % 3]]));
  EXPECT_LT(far, 0.002f);  // vertices stay on the surface
  EXPECT_LE(longest, 0.03f + 1e-6f);
  EXPECT_GT(rod_tip, 0.24f);  // the rod keeps its length
}

}  // namespace
}  // namespace zp::footballer
