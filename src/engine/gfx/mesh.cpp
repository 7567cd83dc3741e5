/*
 * Builds triangle meshes for simple shapes centred on the origin, and measures a mesh's
 * axis-aligned bounds. Each public builder makes a fresh mesh and passes it to the file-local
 * helpers, which append vertices and indices to it. Flat faces go through grid, round walls
 * through lathe, and flat round ends through cap. Each helper offsets its indices by the vertex
 * count at entry, so several calls can fill one mesh. Triangles wind counter-clockwise seen from
 * the side their normals point to.
 */
#include "engine/gfx/mesh.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zp::eng {

// An empty mesh gives a zero-size box at the origin, the same result as a single point there.
void Mesh::bounds(glm::vec3& lo, glm::vec3& hi) const {
  if (positions.empty()) {
    lo = hi = glm::vec3(0.0f);
    return;
  }
  lo = hi = positions[0];
  for (const glm::vec3& p : positions) {
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }
}

namespace prim {
namespace {

constexpr float PI = std::numbers::pi_v<float>;

// Grows the three arrays together, so one index addresses position, normal and uv alike.
void add_vertex(Mesh& m, glm::vec3 p, glm::vec3 n, glm::vec2 uv) {
  m.positions.push_back(p);
  m.normals.push_back(n);
  m.uvs.push_back(uv);
}

// A grid of (nu+1) x (nv+1) vertices at origin + u*du + v*dv, wound counter-clockwise seen from n.
void grid(Mesh& m, glm::vec3 origin, glm::vec3 du, glm::vec3 dv, glm::vec3 n, int nu, int nv) {
  // At least one cell per axis, which also keeps the divisions below away from zero.
  nu = std::max(nu, 1);
  nv = std::max(nv, 1);
  const auto base = static_cast<std::uint32_t>(m.positions.size());
  for (int j = 0; j <= nv; ++j)
    for (int i = 0; i <= nu; ++i) {
      const float u = float(i) / float(nu), v = float(j) / float(nv);
      // v is flipped: the row at the origin corner gets 1 and the far row along dv gets 0.
      add_vertex(m, origin + du * u + dv * v, n, {u, 1.0f - v});
    }
  const auto row = static_cast<std::uint32_t>(nu + 1);
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      // With nu = 2 a row holds 3 vertices, so cell i = 1, j = 0 of an empty mesh has a = 1, b =
      // 2, c = 4, d = 5.
      const std::uint32_t a = base + std::uint32_t(j) * row + std::uint32_t(i), b = a + 1, c = a + row, d = c + 1;
      m.indices.insert(m.indices.end(), {a, b, d, a, d, c});
    }
}

// A surface of revolution about y from a profile of (radius, y) points, with the normals given.
void lathe(Mesh& m, const std::vector<glm::vec2>& profile, const std::vector<glm::vec2>& normals, int segments) {
  const auto base = static_cast<std::uint32_t>(m.positions.size());
  // Needs at least two profile rows, since v divides by rows - 1, and one normal per row. The
  // column at s = segments repeats the first position so that u can reach 1 at the seam instead of
  // wrapping back to 0.
  const int rows = static_cast<int>(profile.size());
  for (int r = 0; r < rows; ++r)
    for (int s = 0; s <= segments; ++s) {
      const float a = 2.0f * PI * float(s) / float(segments);
      const float c = std::cos(a), sn = std::sin(a);
      add_vertex(m, {profile[r].x * sn, profile[r].y, profile[r].x * c},
                 glm::normalize(glm::vec3(normals[r].x * sn, normals[r].y, normals[r].x * c)),
                 {float(s) / float(segments), 1.0f - float(r) / float(rows - 1)});
    }
  const auto row = static_cast<std::uint32_t>(segments + 1);
  for (int r = 0; r + 1 < rows; ++r)
    for (int s = 0; s < segments; ++s) {
      // Rows go bottom to top; a,b on row r.
      const std::uint32_t a = base + std::uint32_t(r) * row + std::uint32_t(s), b = a + 1, c = a + row, d = c + 1;
      m.indices.insert(m.indices.end(), {a, b, d, a, d, c});
    }
}

// A triangle fan with its own rim vertices: a wall meeting it needs different normals there. The
// angle runs from +z towards +x, so centre, a, b faces up and the swapped order faces down.
void cap(Mesh& m, float radius, float y, bool up, int segments) {
  const auto centre = static_cast<std::uint32_t>(m.positions.size());
  const glm::vec3 n(0, up ? 1.0f : -1.0f, 0);
  add_vertex(m, {0, y, 0}, n, {0.5f, 0.5f});
  for (int s = 0; s <= segments; ++s) {
    const float a = 2.0f * PI * float(s) / float(segments);
    add_vertex(m, {radius * std::sin(a), y, radius * std::cos(a)}, n,
               {0.5f + 0.5f * std::sin(a), 0.5f + 0.5f * std::cos(a)});
  }
  for (int s = 0; s < segments; ++s) {
    const std::uint32_t a = centre + 1 + std::uint32_t(s), b = a + 1;
    if (up) m.indices.insert(m.indices.end(), {centre, a, b});
    else m.indices.insert(m.indices.end(), {centre, b, a});
  }
}

}  // namespace

MeshPtr quad(float width, float height, int subdiv_x, int subdiv_y) {
  auto m = std::make_shared<Mesh>();
  grid(*m, {-width / 2, -height / 2, 0}, {width, 0, 0}, {0, height, 0}, {0, 0, 1}, subdiv_x, subdiv_y);
  return m;
}

// dv runs towards -z because du x dv must point along +y to match the normal.
MeshPtr plane(float width, float depth, int subdiv_x, int subdiv_z) {
  auto m = std::make_shared<Mesh>();
  grid(*m, {-width / 2, 0, depth / 2}, {width, 0, 0}, {0, 0, -depth}, {0, 1, 0}, subdiv_x, subdiv_z);
  return m;
}

// Six separate grids give 24 vertices, as each corner needs three normals for hard edges.
MeshPtr box(float sx, float sy, float sz) {
  auto m = std::make_shared<Mesh>();
  const float x = sx / 2, y = sy / 2, z = sz / 2;
  grid(*m, {-x, -y, z}, {sx, 0, 0}, {0, sy, 0}, {0, 0, 1}, 1, 1);    // front
  grid(*m, {x, -y, -z}, {-sx, 0, 0}, {0, sy, 0}, {0, 0, -1}, 1, 1);  // back
  grid(*m, {x, -y, z}, {0, 0, -sz}, {0, sy, 0}, {1, 0, 0}, 1, 1);    // right
  grid(*m, {-x, -y, -z}, {0, 0, sz}, {0, sy, 0}, {-1, 0, 0}, 1, 1);  // left
  grid(*m, {-x, y, z}, {sx, 0, 0}, {0, 0, -sz}, {0, 1, 0}, 1, 1);    // top
  grid(*m, {-x, -y, -z}, {sx, 0, 0}, {0, 0, sz}, {0, -1, 0}, 1, 1);  // bottom
  return m;
}

// A radius of 0 makes a cone and drops that cap. For radii 1 and 0 with height 2 the side normal
// is (2, 1) normalised, perpendicular to the slope (-1, 2).
MeshPtr cylinder(float bottom_radius, float top_radius, float height, int segments) {
  auto m = std::make_shared<Mesh>();
  segments = std::max(segments, 3);
  const float h = height / 2;
  // The side's normal leans by the taper.
  const glm::vec2 n = glm::normalize(glm::vec2(height, bottom_radius - top_radius));
  lathe(*m, {{bottom_radius, -h}, {top_radius, h}}, {n, n}, segments);
  if (top_radius > 0) cap(*m, top_radius, h, true, segments);
  if (bottom_radius > 0) cap(*m, bottom_radius, -h, false, segments);
  return m;
}

MeshPtr capsule(float radius, float height, int segments, int rings) {
  auto m = std::make_shared<Mesh>();
  segments = std::max(segments, 3);
  rings = std::max(rings, 2);
  // height includes both round ends: radius 0.5 and height 2 leave half = 0.5, so the top is at y
  // = 1. A height below twice the radius gives a sphere.
  const float half = std::max(height / 2 - radius, 0.0f);
  std::vector<glm::vec2> prof, nor;
  for (int i = 0; i <= rings; ++i) {  // bottom hemisphere, pole first
    const float a = -PI / 2 + PI / 2 * float(i) / float(rings);
    prof.push_back({radius * std::cos(a), -half + radius * std::sin(a)});
    nor.push_back({std::cos(a), std::sin(a)});
  }
  // The equator angle is pushed again at +half; the band between the two equator rows is the
  // straight wall.
  for (int i = 0; i <= rings; ++i) {
    const float a = PI / 2 * float(i) / float(rings);
    prof.push_back({radius * std::cos(a), half + radius * std::sin(a)});
    nor.push_back({std::cos(a), std::sin(a)});
  }
  lathe(*m, prof, nor, segments);
  return m;
}

// rings counts bands from pole to pole, while capsule counts them per hemisphere. The minimum of 2
// keeps a row at the equator; with 1 both rows would be poles and the shape would collapse to a
// line.
MeshPtr sphere(float radius, int segments, int rings) {
  auto m = std::make_shared<Mesh>();
  rings = std::max(rings, 2);
  std::vector<glm::vec2> prof, nor;
  for (int i = 0; i <= rings; ++i) {
    const float a = -PI / 2 + PI * float(i) / float(rings);
    prof.push_back({radius * std::cos(a), radius * std::sin(a)});
    nor.push_back({std::cos(a), std::sin(a)});
  }
  lathe(*m, prof, nor, std::max(segments, 3));
  return m;
}

// Lies in the y = 0 plane and faces +y only, so back-face culling hides it from below.
MeshPtr disc(float radius, int segments) {
  auto m = std::make_shared<Mesh>();
  cap(*m, radius, 0.0f, true, std::max(segments, 3));
  return m;
}

}  // namespace prim
}  // namespace zp::eng
