/*
 * Samples a distance field on a regular grid and turns its sign changes into triangles.
 * surface_nets fills the sample array in parallel, then gives each cell of mixed sign one vertex,
 * and finally links the four cells around each crossing grid edge with a quad. cell_vertex carries
 * the result of the second pass into the third. adjacency works on any triangle list and needs
 * only the indices and the vertex count.
 */
#include "mesher.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

namespace zp::footballer {

// Central differences, at six field evaluations per call. The division by 2e is left out because
// the result is normalised anyway; a zero gradient falls back to straight up.
glm::vec3 sdf_normal(const Sdf& f, const glm::vec3& p, float e) {
  const glm::vec3 g(f(p + glm::vec3(e, 0, 0)) - f(p - glm::vec3(e, 0, 0)),
                    f(p + glm::vec3(0, e, 0)) - f(p - glm::vec3(0, e, 0)),
                    f(p + glm::vec3(0, 0, e)) - f(p - glm::vec3(0, 0, e)));
  const float l = glm::length(g);
  return l > 0 ? g / l : glm::vec3(0, 1, 0);
}

TriMesh surface_nets(const Sdf& f, glm::vec3 lo, glm::vec3 hi, float h) {
  // Counts sample points, one more than cells: a side of 1.0 at h = 0.25 gives 5 points and 4
  // cells. Rounding up lets the grid reach past `hi` by less than one cell.
  const int nx = static_cast<int>(std::ceil((hi.x - lo.x) / h)) + 1;
  const int ny = static_cast<int>(std::ceil((hi.y - lo.y) / h)) + 1;
  const int nz = static_cast<int>(std::ceil((hi.z - lo.z) / h)) + 1;
  auto at = [&](int i, int j, int k) { return (static_cast<std::size_t>(k) * ny + j) * nx + i; };
  auto point = [&](int i, int j, int k) { return lo + glm::vec3(i, j, k) * h; };

  // Field samples, slices spread over a few threads (order-independent, so deterministic).
  std::vector<float> v(static_cast<std::size_t>(nx) * ny * nz);
  {
    // hardware_concurrency() may return 0, hence the lower bound of 1. `f` is called from several
    // threads at once and must tolerate that; each worker writes only its own slices.
    const int workers = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (int w = 0; w < workers; ++w)
      pool.emplace_back([&, w] {
        for (int k = w; k < nz; k += workers)
          for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) v[at(i, j, k)] = f(point(i, j, k));
      });
    for (auto& t : pool) t.join();
  }

  TriMesh m;
  // Indexed by a cell's lowest corner; -1 means the surface does not pass through that cell.
  std::vector<std::int32_t> cell_vertex(static_cast<std::size_t>(nx) * ny * nz, -1);
  static const int corner[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                   {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
  // Pairs of indices into `corner`, four edges each along x, y and z.
  static const int edges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                   {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  for (int k = 0; k + 1 < nz; ++k)
    for (int j = 0; j + 1 < ny; ++j)
      for (int i = 0; i + 1 < nx; ++i) {
        float c[8];
        int inside = 0;
        for (int q = 0; q < 8; ++q) {
          c[q] = v[at(i + corner[q][0], j + corner[q][1], k + corner[q][2])];
          inside += c[q] < 0;
        }
        // A cell of one sign has no surface. Skipping it also ensures n > 0 in the division below.
        // A sample of exactly 0 counts as outside.
        if (inside == 0 || inside == 8) continue;
        glm::vec3 sum(0);
        int n = 0;
        for (auto& e : edges) {
          const float a = c[e[0]], b = c[e[1]];
          if ((a < 0) == (b < 0)) continue;
          // Linear zero crossing: a = -1 and b = 3 give t = 0.25. The signs differ, so a - b
          // cannot be zero.
          const float t = a / (a - b);
          const glm::vec3 pa = point(i + corner[e[0]][0], j + corner[e[0]][1], k + corner[e[0]][2]);
          const glm::vec3 pb = point(i + corner[e[1]][0], j + corner[e[1]][1], k + corner[e[1]][2]);
          sum += pa + t * (pb - pa);
          ++n;
        }
        glm::vec3 p = sum / static_cast<float>(n);
        // Onto the surface, staying within reach of the cell.
        const glm::vec3 c0 = point(i, j, k);
        // Each step moves by the field value along the normal, which a true distance field would
        // finish in about one step; blended fields need more. The clamp allows half a cell of
        // overshoot on each side.
        for (int it = 0; it < 4; ++it) {
          const float d = f(p);
          p -= d * sdf_normal(f, p);
          p = glm::clamp(p, c0 - 0.5f * h, c0 + 1.5f * h);
        }
        cell_vertex[at(i, j, k)] = static_cast<std::int32_t>(m.positions.size());
        m.positions.push_back(p);
        m.normals.push_back(sdf_normal(f, p));
      }

  // Quads are wound from the sign of their edge, so the surface is consistently oriented
  // (outwards) even where thin parts make the field's gradient unreliable.
  auto quad = [&](std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, bool flip) {
    // Edges on the border of the grid lack some of their four cells and yield no quad, so the box
    // must enclose the shape with a margin or the mesh stays open there.
    if (a < 0 || b < 0 || c < 0 || d < 0) return;
    // Exchanging b and d reverses the loop while a and c stay put.
    if (flip) std::swap(b, d);
    // Split along the shorter diagonal.
    const glm::vec3 &pa = m.positions[a], &pb = m.positions[b], &pc = m.positions[c], &pd = m.positions[d];
    const std::uint32_t t[6] = {static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b),
                                static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(a),
                                static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(d)};
    const std::uint32_t s[6] = {static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b),
                                static_cast<std::uint32_t>(d), static_cast<std::uint32_t>(b),
                                static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(d)};
    const std::uint32_t* use = glm::distance(pa, pc) <= glm::distance(pb, pd) ? t : s;
    m.indices.insert(m.indices.end(), use, use + 6);
  };
  auto cv = [&](int i, int j, int k) {
    if (i < 0 || j < 0 || k < 0 || i + 1 >= nx || j + 1 >= ny || k + 1 >= nz) return -1;
    return cell_vertex[at(i, j, k)];
  };
  for (int k = 0; k < nz; ++k)
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) {
        const bool in = v[at(i, j, k)] < 0;
        // Each loop below runs counter-clockwise about its axis; it is turned round when the
        // outside lies towards the lower end.
        if (i + 1 < nx && in != (v[at(i + 1, j, k)] < 0))
          quad(cv(i, j - 1, k - 1), cv(i, j, k - 1), cv(i, j, k), cv(i, j - 1, k), !in);
        // This loop goes from x to z, which turns about -y, so its flip test is the opposite of
        // the other two.
        if (j + 1 < ny && in != (v[at(i, j + 1, k)] < 0))
          quad(cv(i - 1, j, k - 1), cv(i, j, k - 1), cv(i, j, k), cv(i - 1, j, k), in);
        if (k + 1 < nz && in != (v[at(i, j, k + 1)] < 0))
          quad(cv(i - 1, j - 1, k), cv(i, j - 1, k), cv(i, j, k), cv(i - 1, j, k), !in);
      }
  return m;
}

std::vector<std::vector<std::uint32_t>> adjacency(const TriMesh& m) {
  std::vector<std::vector<std::uint32_t>> adj(m.positions.size());
  for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3)
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b)
        if (a != b) adj[m.indices[t + a]].push_back(m.indices[t + b]);
  // An edge shared by two triangles enters each neighbour twice; sorting brings the duplicates
  // together for unique().
  for (auto& l : adj) {
    std::sort(l.begin(), l.end());
    l.erase(std::unique(l.begin(), l.end()), l.end());
  }
  return adj;
}

}  // namespace zp::footballer
