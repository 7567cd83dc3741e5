/*
 * Simplifies a triangle mesh by merging the two ends of an edge, cheapest merge first, where cost
 * is the squared distance to the planes of the original triangles. The constructor gathers those
 * planes per vertex, run() queues the edges and merges until the budget is met, and result() packs
 * the survivors. Queue entries are never removed early; vertex stamps reveal the outdated ones
 * when they surface. A merge that would break the topology, fold a face or stretch an edge too far
 * is refused.
 */
#include "decimate.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <queue>
#include <vector>

namespace zp::footballer {
namespace {

// Symmetric 4x4 error quadric, upper triangle.
struct Quadric {
  double a[10] = {};
  // Expects (x, y, z) to be a unit normal, so that error() gives w times the squared distance.
  // Plane y = 2 is (0, 1, 0, -2): with w = 1, a[4] = 1, a[6] = -2 and a[9] = 4, and a point at y =
  // 5 scores 25 - 20 + 4 = 9.
  static Quadric plane(double x, double y, double z, double d, double w) {
    Quadric q;
    const double p[4] = {x, y, z, d};
    int k = 0;
    for (int i = 0; i < 4; ++i)
      for (int j = i; j < 4; ++j) q.a[k++] = w * p[i] * p[j];
    return q;
  }
  Quadric& operator+=(const Quadric& o) {
    for (int i = 0; i < 10; ++i) a[i] += o.a[i];
    return *this;
  }
  double error(const glm::dvec3& v) const {
    const double x = v.x, y = v.y, z = v.z;
    return a[0] * x * x + 2 * a[1] * x * y + 2 * a[2] * x * z + 2 * a[3] * x + a[4] * y * y + 2 * a[5] * y * z +
           2 * a[6] * y + a[7] * z * z + 2 * a[8] * z + a[9];
  }
  // The point of least error, when the system is well conditioned.
  bool optimum(glm::dvec3& out) const {
    const glm::dmat3 m(a[0], a[1], a[2], a[1], a[4], a[5], a[2], a[5], a[7]);
    const double det = glm::determinant(m);
    // On flat or evenly creased surfaces the planes don't fix a single point, the matrix is near
    // singular, and the caller has to choose one itself.
    if (std::abs(det) < 1e-15) return false;
    out = glm::inverse(m) * glm::dvec3(-a[3], -a[6], -a[8]);
    return true;
  }
};

struct Candidate {
  double cost;
  int u, v;
  unsigned stamp_u, stamp_v;
  glm::dvec3 target;
  // Reversed, because priority_queue keeps the largest on top and the cheapest is wanted. Ties go
  // to the lower vertex indices, which keeps the output repeatable.
  bool operator<(const Candidate& o) const {
    return cost > o.cost || (cost == o.cost && (u > o.u || (u == o.u && v > o.v)));
  }
};

class Decimator {
 public:
  Decimator(const TriMesh& m, double max_edge) : max_edge2(max_edge * max_edge) {
    pos.assign(m.positions.begin(), m.positions.end());
    tris.resize(m.indices.size() / 3);
    for (std::size_t t = 0; t < tris.size(); ++t)
      tris[t] = {static_cast<int>(m.indices[3 * t]), static_cast<int>(m.indices[3 * t + 1]),
                 static_cast<int>(m.indices[3 * t + 2])};
    alive_tri.assign(tris.size(), 1);
    alive_vert.assign(pos.size(), 1);
    stamp.assign(pos.size(), 0);
    faces.resize(pos.size());
    q.resize(pos.size());
    for (std::size_t t = 0; t < tris.size(); ++t) {
      for (int c = 0; c < 3; ++c) faces[tris[t][c]].push_back(static_cast<int>(t));
      const glm::dvec3 n = glm::cross(pos[tris[t][1]] - pos[tris[t][0]], pos[tris[t][2]] - pos[tris[t][0]]);
      const double area2 = glm::length(n);
      // A triangle without area has no normal to normalise. It adds no plane but still counts in
      // live and in the face lists.
      if (area2 <= 0) continue;
      const glm::dvec3 u = n / area2;
      const Quadric pq = Quadric::plane(u.x, u.y, u.z, -glm::dot(u, pos[tris[t][0]]), area2 * 0.5);
      for (int c = 0; c < 3; ++c) q[tris[t][c]] += pq;
    }
    live = tris.size();
  }

  void run(std::size_t target) {
    for (std::size_t v = 0; v < pos.size(); ++v)
      for (int n : neighbours(static_cast<int>(v)))
        if (static_cast<int>(v) < n) push(static_cast<int>(v), n);
    // The queue may run dry first, leaving more triangles than the target. Each merge removes two,
    // so the count can also end one below it: 9001 becomes 8999 for a target of 9000.
    while (live > target && !heap.empty()) {
      Candidate c = heap.top();
      heap.pop();
      if (!alive_vert[c.u] || !alive_vert[c.v] || stamp[c.u] != c.stamp_u || stamp[c.v] != c.stamp_v) continue;
      // A refused edge is dropped and returns only if a later merge moves one of its ends.
      if (!collapse(c.u, c.v, c.target)) continue;
    }
  }

  TriMesh result() const {
    TriMesh out;
    std::vector<int> remap(pos.size(), -1);
    for (std::size_t t = 0; t < tris.size(); ++t) {
      if (!alive_tri[t]) continue;
      for (int c = 0; c < 3; ++c) {
        const int v = tris[t][c];
        // Vertices are numbered at first use, so those no longer referenced by a live triangle
        // drop out.
        if (remap[v] < 0) {
          remap[v] = static_cast<int>(out.positions.size());
          out.positions.push_back(glm::vec3(pos[v]));
        }
        out.indices.push_back(static_cast<std::uint32_t>(remap[v]));
      }
    }
    return out;
  }

 private:
  std::vector<int> neighbours(int v) const {
    std::vector<int> n;
    for (int t : faces[v])
      for (int c = 0; c < 3; ++c)
        if (tris[t][c] != v) n.push_back(tris[t][c]);
    // Sorted for set_intersection in collapse(), and unique because an inner edge's far end turns
    // up once per adjoining face.
    std::sort(n.begin(), n.end());
    n.erase(std::unique(n.begin(), n.end()), n.end());
    return n;
  }

  void push(int u, int v) {
    Quadric s = q[u];
    s += q[v];
    glm::dvec3 best;
    double cost;
    const glm::dvec3 mid = 0.5 * (pos[u] + pos[v]);
    // A nearly singular system can put its optimum far off the surface, so one two edge lengths or
    // more from the midpoint is rejected in favour of the best of midpoint and ends.
    if (s.optimum(best) && glm::length(best - mid) < 2.0 * glm::length(pos[u] - pos[v])) {
      cost = s.error(best);
    } else {
      best = mid;
      cost = s.error(mid);
      for (const glm::dvec3& p : {pos[u], pos[v]})
        if (s.error(p) < cost) {
          cost = s.error(p);
          best = p;
        }
    }
    // A little edge length in the cost keeps triangles even where the surface is flat.
    cost = std::max(cost, 0.0) + 1e-9 * glm::dot(pos[u] - pos[v], pos[u] - pos[v]);
    heap.push({cost, u, v, stamp[u], stamp[v], best});
  }

  bool collapse(int u, int v, const glm::dvec3& target) {
    // Link condition: u and v share exactly the two vertices opposite their edge.
    const std::vector<int> nu = neighbours(u), nv = neighbours(v);
    std::vector<int> common;
    std::set_intersection(nu.begin(), nu.end(), nv.begin(), nv.end(), std::back_inserter(common));
    int shared_faces = 0;
    for (int t : faces[u])
      if (has(t, v)) ++shared_faces;
    // An edge on an open border has one face and is refused here. All checks come before the first
    // write, so a refusal leaves the mesh unchanged.
    if (shared_faces != 2 || common.size() != 2) return false;
    // No face may fold over or become a sliver.
    for (int w : {u, v})
      for (int t : faces[w]) {
        // These two faces vanish in the merge, so their shape doesn't matter.
        if (has(t, u) && has(t, v)) continue;
        std::array<glm::dvec3, 3> p{pos[tris[t][0]], pos[tris[t][1]], pos[tris[t][2]]};
        const glm::dvec3 before = glm::cross(p[1] - p[0], p[2] - p[0]);
        for (int c = 0; c < 3; ++c)
          if (tris[t][c] == w) p[c] = target;
        const glm::dvec3 after = glm::cross(p[1] - p[0], p[2] - p[0]);
        const double la = glm::length(after), lb = glm::length(before);
        if (la <= 0) return false;
        // 0.3 is the cosine of about 73 degrees, the most a face's normal may turn in one merge.
        if (lb > 1e-12 && glm::dot(before, after) < 0.3 * la * lb) return false;  // a sliver may be collapsed away
        const double e = glm::dot(p[1] - p[0], p[1] - p[0]) + glm::dot(p[2] - p[1], p[2] - p[1]) +
                         glm::dot(p[0] - p[2], p[0] - p[2]);
        if (la / e < 0.06) return false;  // 2·area / Σ edge² (0.289 for an equilateral triangle)
        // Short edges keep the skin bending at the joints and the baked masks linear per face.
        for (int c = 0; c < 3; ++c)
          if (glm::dot(p[c] - p[(c + 1) % 3], p[c] - p[(c + 1) % 3]) > max_edge2) return false;
      }
    // Merge v into u.
    pos[u] = target;
    q[u] += q[v];
    for (int t : faces[v]) {
      if (!alive_tri[t]) continue;
      if (has(t, u)) {
        alive_tri[t] = 0;
        --live;
        for (int c = 0; c < 3; ++c) {
          auto& f = faces[tris[t][c]];
          // The list of v is being iterated, so it is left alone here and cleared after the loop.
          if (tris[t][c] != v) f.erase(std::remove(f.begin(), f.end(), t), f.end());
        }
      } else {
        for (int c = 0; c < 3; ++c)
          if (tris[t][c] == v) tris[t][c] = u;
        faces[u].push_back(t);
      }
    }
    faces[v].clear();
    alive_vert[v] = 0;
    // Only u moved and changed its quadric: its edges are re-queued, older entries go stale.
    ++stamp[u];
    for (int n : neighbours(u)) push(std::min(u, n), std::max(u, n));
    return true;
  }

  bool has(int t, int v) const { return tris[t][0] == v || tris[t][1] == v || tris[t][2] == v; }

  std::vector<glm::dvec3> pos;
  std::vector<std::array<int, 3>> tris;
  std::vector<std::uint8_t> alive_tri, alive_vert;
  // Raised whenever a vertex moves; a candidate counts only while both its stamps still match.
  std::vector<unsigned> stamp;
  std::vector<std::vector<int>> faces;
  std::vector<Quadric> q;
  std::priority_queue<Candidate> heap;
  std::size_t live = 0;
  double max_edge2;
};

}  // namespace

TriMesh decimate(const TriMesh& in, std::size_t target_triangles, float max_edge) {
  Decimator d(in, max_edge);
  d.run(target_triangles);
  return d.result();
}

}  // namespace zp::footballer
