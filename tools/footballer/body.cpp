/*
 * Models a footballer as signed distance fields and turns them into skinned meshes. The body is a
 * list of cones, ellipsoids and boxes, each tied to a bone; they are blended into one field,
 * meshed, decimated and pulled back onto the surface, and the same primitives then give the skin
 * weights. The strongest bone of each vertex in turn picks its texture region and feeds the kit
 * masks. Hair and eyebrows are also meshed from fields but hang rigidly on the head, and the eyes
 * are plain spheres. All of them are placed from the same skull centre and radii.
 */
#include "body.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "decimate.hpp"
#include "kit_bake.hpp"
#include "rig.hpp"

namespace zp::footballer {
namespace {

// The kind decides which fields count: a cone uses a, b and both radii, the other two use a, basis
// and size. bound() must fill centre and reach before body_field() sees the primitive; sd() reads
// neither, so one measured directly can do without.
struct Prim {
  enum Kind { Cone, Ellipsoid, Box } kind;
  glm::vec3 a{0}, b{0};   // cone ends / centre (a)
  float r1 = 0, r2 = 0;   // cone radii
  glm::mat3 basis{1.0f};  // local axes for ellipsoid / box (columns)
  glm::vec3 size{0};      // ellipsoid radii / box half extents
  float round = 0;        // box rounding
  int bone = 0;
  float k = 0.03f;      // blend into the union
  bool shape = true;    // part of the surface
  bool skin = true;     // pulls skin weights
  glm::vec3 centre{0};  // bounding sphere, for skipping far primitives
  float reach = 0;
};

// Finds a sphere that holds the whole primitive. The neck cone is about 0.181 long with a larger
// radius of 0.053, so its reach is about 0.091 + 0.053 = 0.144.
void bound(Prim& q) {
  switch (q.kind) {
    case Prim::Cone:
      q.centre = 0.5f * (q.a + q.b);
      q.reach = 0.5f * glm::length(q.b - q.a) + std::max(q.r1, q.r2);
      break;
    case Prim::Ellipsoid:
      q.centre = q.a;
      q.reach = std::max(q.size.x, std::max(q.size.y, q.size.z));
      break;
    case Prim::Box:
      q.centre = q.a;
      q.reach = glm::length(q.size);
      break;
  }
}

// Signed distance from p to the primitive: negative inside, zero on the surface, positive outside.
float sd(const Prim& q, const glm::vec3& p) {
  switch (q.kind) {
    case Prim::Cone: {
      const glm::vec3 ba = q.b - q.a, pa = p - q.a;
      // Clamping t gives the cone round caps, since beyond an end the distance is taken to that
      // end. The two ends must differ, or this divides by zero.
      const float t = glm::clamp(glm::dot(pa, ba) / glm::dot(ba, ba), 0.0f, 1.0f);
      return glm::length(pa - t * ba) - glm::mix(q.r1, q.r2, t);
    }
    case Prim::Ellipsoid: {
      // The transpose undoes the rotation only because the basis is orthonormal; a scaled or
      // skewed basis would distort the shape.
      const glm::vec3 l = glm::transpose(q.basis) * (p - q.a);
      // An estimate that is exact on the surface, where k0 is 1, and for a sphere, where it comes
      // to length minus radius. Elsewhere it can be off, which is one reason refine() takes
      // several steps.
      const float k0 = glm::length(l / q.size), k1 = glm::length(l / (q.size * q.size));
      // At the very centre k1 is 0, so the smallest radius is used instead of dividing.
      return k1 > 0 ? k0 * (k0 - 1.0f) / k1 : -glm::min(q.size.x, glm::min(q.size.y, q.size.z));
    }
    case Prim::Box: {
      // The box is shrunk by the rounding here and grown by it below, so size stays the outer
      // extent: the palm's half thickness of 0.0145 is a core of 0.0025 plus 0.012 of rounding.
      const glm::vec3 l = glm::abs(glm::transpose(q.basis) * (p - q.a)) - (q.size - q.round);
      return glm::length(glm::max(l, 0.0f)) + glm::min(glm::max(l.x, glm::max(l.y, l.z)), 0.0f) - q.round;
    }
  }
  return 1e9f;
}

// A minimum with a rounded joint. Values at least k apart give the plain minimum; equal ones give
// k / 4 less, so with k = 0.04 the surface swells by 0.01 where two shapes meet evenly.
float smin(float a, float b, float k) {
  if (k <= 0) return std::min(a, b);
  const float h = std::max(k - std::abs(a - b), 0.0f) / k;
  return std::min(a, b) - h * h * k * 0.25f;
}

// The smooth maximum intersects two shapes, or cuts one out of the other when its distance is
// negated.
float smax(float a, float b, float k) { return -smin(-a, -b, k); }

// An unknown name gives the origin, and bone_index() gives bone 0, so a misspelt bone shows up as
// misplaced geometry and not as an error.
glm::vec3 head_of(const std::string& n) {
  for (const RigBone& b : rig_bones())
    if (b.name == n) return b.head;
  return glm::vec3(0);
}

int bone_index(const std::string& n) {
  const auto& bs = rig_bones();
  for (std::size_t i = 0; i < bs.size(); ++i)
    if (bs[i].name == n) return static_cast<int>(i);
  return 0;
}

// Local frame whose x axis runs along d.
glm::mat3 along(glm::vec3 d) {
  d = glm::normalize(d);
  // The helper axis switches for steep directions, because the cross product of two nearly
  // parallel vectors is close to zero and cannot be normalized.
  glm::vec3 up = std::abs(d.y) < 0.9f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
  glm::vec3 z = glm::normalize(glm::cross(d, up));
  glm::vec3 y = glm::cross(z, d);
  return glm::mat3(d, y, z);
}

// This and the next two helpers leave centre and reach unset; body_prims() fills them for the
// whole list at its end.
Prim cone(glm::vec3 a, glm::vec3 b, float r1, float r2, const std::string& bone, float k = 0.03f) {
  Prim p{Prim::Cone};
  p.a = a;
  p.b = b;
  p.r1 = r1;
  p.r2 = r2;
  p.bone = bone_index(bone);
  p.k = k;
  return p;
}
Prim ellipsoid(glm::vec3 c, glm::vec3 r, const std::string& bone, float k = 0.03f, glm::mat3 basis = glm::mat3(1.0f)) {
  Prim p{Prim::Ellipsoid};
  p.a = c;
  p.size = r;
  p.bone = bone_index(bone);
  p.k = k;
  p.basis = basis;
  return p;
}
Prim box(glm::vec3 c, glm::vec3 half, float round, const std::string& bone, float k,
         glm::mat3 basis = glm::mat3(1.0f)) {
  Prim p{Prim::Box};
  p.a = c;
  p.size = half;
  p.round = round;
  p.bone = bone_index(bone);
  p.k = k;
  p.basis = basis;
  return p;
}

// Head shape shared by the body, the hair and the eyes.
const glm::vec3 SKULL_C(0, 1.695f, 0.0f);
const glm::vec3 SKULL_R(0.079f, 0.104f, 0.097f);

// Solves the skull ellipsoid for its front surface. At the eye, x = 0.031 and y = 1.676, it gives
// about 0.087. Outside the outline the root is held at 0 and the result is the centre's z.
float skull_front_z(float x, float y) {
  const float dx = x / SKULL_R.x, dy = (y - SKULL_C.y) / SKULL_R.y;
  return SKULL_C.z + SKULL_R.z * std::sqrt(std::max(0.0f, 1 - dx * dx - dy * dy));
}

// The order of the list is part of the shape: body_field() folds the primitives in one by one,
// each with its own k, so moving one can change the blends.
std::vector<Prim> body_prims() {
  std::vector<Prim> v;
  // Torso.
  v.push_back(ellipsoid({0, 0.965f, -0.02f}, {0.158f, 0.115f, 0.11f}, "pelvis", 0.0f));
  for (float s : {1.0f, -1.0f})
    v.push_back(ellipsoid({s * 0.065f, 0.925f, -0.065f}, {0.075f, 0.09f, 0.07f}, "pelvis", 0.04f));
  v.push_back(ellipsoid({0, 1.13f, -0.015f}, {0.135f, 0.13f, 0.1f}, "spine_01", 0.05f));
  v.push_back(ellipsoid({0, 1.24f, -0.015f}, {0.148f, 0.12f, 0.104f}, "spine_02", 0.05f));
  v.push_back(ellipsoid({0, 1.34f, -0.037f}, {0.16f, 0.14f, 0.111f}, "spine_03", 0.05f));
  v.push_back(ellipsoid({0, 1.37f, -0.005f}, {0.148f, 0.082f, 0.082f}, "spine_03", 0.04f));
  v.push_back(ellipsoid({0, 1.41f, -0.074f}, {0.165f, 0.085f, 0.093f}, "spine_03", 0.04f));
  // A flat plate under the shirt number, leaning back like the print does.
  {
    // In radians, about 17 degrees.
    const float tilt = 0.3f;
    // The columns are the plate's own axes; the third points out of its front face and is used
    // below to push the plate into the body.
    const glm::mat3 lean(glm::vec3(1, 0, 0), glm::vec3(0, std::cos(tilt), -std::sin(tilt)),
                         glm::vec3(0, std::sin(tilt), std::cos(tilt)));
    // The plate's centre lies 0.07 in front of this point and its half thickness is 0.05, so its
    // back face ends 0.02 short of it.
    const glm::vec3 print(0, 1.285f, -0.15f);
    v.push_back(box(print + 0.07f * lean[2], {0.11f, 0.105f, 0.05f}, 0.045f, "spine_03", 0.05f, lean));
    // And a broad upper back under the name.
    v.push_back(box({0, 1.432f, -0.114f}, {0.125f, 0.048f, 0.046f}, 0.035f, "spine_03", 0.05f));
  }
  v.push_back(cone({-0.15f, 1.44f, -0.05f}, {0.15f, 1.44f, -0.05f}, 0.045f, 0.045f, "spine_03", 0.04f));
  for (float s : {1.0f, -1.0f}) {
    v.push_back(cone({0, 1.485f, -0.045f}, {s * 0.16f, 1.44f, -0.05f}, 0.042f, 0.038f, "spine_03", 0.03f));
  }
  // Neck and head.
  v.push_back(cone({0, 1.46f, -0.035f}, {0, 1.64f, -0.015f}, 0.053f, 0.047f, "neck_01", 0.03f));
  v.push_back(ellipsoid(SKULL_C, SKULL_R, "Head", 0.03f));
  v.push_back(ellipsoid({0, 1.638f, 0.03f}, {0.062f, 0.062f, 0.07f}, "Head", 0.015f));
  v.push_back(ellipsoid({0, 1.603f, 0.058f}, {0.03f, 0.026f, 0.03f}, "Head", 0.015f));
  v.push_back(cone({0, 1.692f, 0.09f}, {0, 1.664f, 0.106f}, 0.013f, 0.0175f, "Head", 0.018f));
  for (float s : {1.0f, -1.0f})
    v.push_back(ellipsoid({s * 0.078f, 1.675f, -0.008f}, {0.012f, 0.027f, 0.018f}, "Head", 0.01f));
  // Arms.
  const glm::vec3 dl = arm_dir_left();
  // Side 0 is the left, at positive x; the right arm mirrors the left one's direction by flipping
  // x.
  for (int side = 0; side < 2; ++side) {
    const float s = side == 0 ? 1.0f : -1.0f;
    const std::string sf = side == 0 ? "_l" : "_r";
    const glm::vec3 d = dl * glm::vec3(s, 1, 1);
    const glm::vec3 sh = head_of("upperarm" + sf), el = head_of("lowerarm" + sf), wr = head_of("hand" + sf);
    v.push_back(ellipsoid(sh + glm::vec3(s * 0.008f, 0.0f, 0.0f), {0.066f, 0.058f, 0.06f}, "upperarm" + sf, 0.04f));
    v.push_back(cone(sh, el, 0.049f, 0.037f, "upperarm" + sf, 0.03f));
    v.push_back(ellipsoid(glm::mix(sh, el, 0.48f) + glm::vec3(0, 0.004f, 0.006f), {0.085f, 0.041f, 0.043f},
                          "upperarm" + sf, 0.03f, along(d)));
    v.push_back(cone(el, wr, 0.038f, 0.027f, "lowerarm" + sf, 0.025f));
    v.push_back(ellipsoid(glm::mix(el, wr, 0.3f), {0.085f, 0.036f, 0.039f}, "lowerarm" + sf, 0.03f, along(d)));
    // Hand: palm slab, then the fingers and thumb as chains of small cones.
    v.push_back(box(wr + 0.05f * d, {0.047f, 0.0145f, 0.04f}, 0.012f, "hand" + sf, 0.02f, along(d)));
    for (const char* f : {"index", "middle", "ring", "pinky", "thumb"}) {
      const bool thumb = std::string(f) == "thumb";
      for (int k = 1; k <= 3; ++k) {
        const std::string n = std::string(f) + "_0" + std::to_string(k) + sf;
        const glm::vec3 a = head_of(n);
        glm::vec3 b;
        if (k < 3) {
          b = head_of(std::string(f) + "_0" + std::to_string(k + 1) + sf);
        } else {
          // The last joint has no next one to aim at, so the tip continues the previous segment at
          // 0.9 of its length.
          b = a + (a - head_of(std::string(f) + "_02" + sf)) * 0.9f;
        }
        // Each joint is thinner than the one before: a finger goes from 0.0092 at the first to
        // 0.008 at the third.
        const float r = thumb ? 0.0115f - 0.001f * k : 0.0098f - 0.0006f * k;
        // The blend is kept small so that neighbouring fingers do not melt together; only the
        // thumb's first joint gets a wide one, to grow out of the palm.
        v.push_back(thumb ? cone(a, b, 0.0125f - 0.001f * k, 0.0105f - 0.001f * k, n, k == 1 ? 0.02f : 0.008f)
                          : cone(a, b, r, r * 0.92f, n, 0.005f));
      }
    }
  }
  // Legs and boots.
  for (int side = 0; side < 2; ++side) {
    const float s = side == 0 ? 1.0f : -1.0f;
    const std::string sf = side == 0 ? "_l" : "_r";
    // Hip, knee and ankle come from the rig, but the thigh, calf and boot shapes below use fixed
    // positions, so a changed rig needs those adjusted too.
    const glm::vec3 hip = head_of("thigh" + sf), knee = head_of("calf" + sf), ankle = head_of("foot" + sf);
    v.push_back(cone(hip + glm::vec3(0, -0.01f, -0.01f), knee, 0.088f, 0.054f, "thigh" + sf, 0.04f));
    v.push_back(ellipsoid({s * 0.1f, 0.76f, 0.02f}, {0.068f, 0.16f, 0.068f}, "thigh" + sf, 0.04f));
    v.push_back(ellipsoid(knee + glm::vec3(0, 0, 0.012f), {0.05f, 0.055f, 0.05f}, "calf" + sf, 0.03f));
    v.push_back(cone(knee, ankle + glm::vec3(0, 0.02f, 0), 0.049f, 0.034f, "calf" + sf, 0.03f));
    v.push_back(ellipsoid({s * 0.098f, 0.405f, -0.028f}, {0.05f, 0.105f, 0.05f}, "calf" + sf, 0.03f));
    v.push_back(ellipsoid(ankle + glm::vec3(0, 0, -0.005f), {0.043f, 0.045f, 0.045f}, "foot" + sf, 0.03f));
    // Boot: one smooth last from heel to toe, flattened into a sole by the ground plane; the
    // toe half follows the ball bone.
    v.push_back(ellipsoid({s * 0.095f, 0.042f, 0.02f}, {0.046f, 0.05f, 0.095f}, "foot" + sf, 0.03f));
    v.push_back(ellipsoid({s * 0.096f, 0.026f, 0.13f}, {0.042f, 0.034f, 0.088f}, "ball" + sf, 0.035f));
  }
  // Has to come after the last push_back, as body_field() skips primitives by these spheres and an
  // unset one would drop visible parts.
  for (Prim& q : v) bound(q);
  return v;
}

// Blends the shape primitives into a single distance. The start value is so large that the first
// one is taken as it is.
float body_field(const std::vector<Prim>& prims, const glm::vec3& p) {
  float d = 1e9f;
  for (const Prim& q : prims) {
    if (!q.shape) continue;
    // A primitive farther than d + k cannot change the blend.
    if (glm::length(p - q.centre) - q.reach > d + q.k + 0.01f) continue;
    d = smin(d, sd(q, p), q.k);
  }
  // Cuts away all below y = 0: the heel ellipsoid reaches down to 0.042 - 0.05 = -0.008 and is
  // trimmed flat.
  return std::max(d, -p.y);  // flat soles on the ground
}

// Per-vertex influences: each bone's nearest primitive distance, softened over a few
// centimetres and smoothed over the mesh so joints bend without creases.
void skin_from_prims(const std::vector<Prim>& prims, const TriMesh& m, SkinnedMesh& out) {
  const std::size_t nb = rig_bones().size();
  const std::size_t n = m.positions.size();
  // One flat table with a row per vertex and a column per bone.
  std::vector<float> w(n * nb, 0.0f);
  constexpr float sigma = 0.014f;
  for (std::size_t i = 0; i < n; ++i) {
    // A bone without a primitive keeps the huge distance and so ends up with no weight of its own.
    std::vector<float> bd(nb, 1e9f);
    for (const Prim& q : prims)
      if (q.skin) bd[q.bone] = std::min(bd[q.bone], sd(q, m.positions[i]));
    const float dmin = *std::min_element(bd.begin(), bd.end());
    for (std::size_t b = 0; b < nb; ++b) {
      // Measured from the nearest bone, which therefore gets 1 before smoothing, even for a vertex
      // off every primitive. A bone 0.014 farther gets about 0.61, one 0.028 farther about 0.14,
      // and from 0.112 on it is 0.
      const float x = (bd[b] - dmin) / sigma;
      w[i * nb + b] = x < 8 ? std::exp(-x * x * 0.5f) : 0.0f;
    }
  }
  const auto adj = adjacency(m);
  for (int it = 0; it < 2; ++it) {
    // Written to a second table so that every vertex averages its neighbours' values from the
    // previous pass, whatever the vertex order.
    std::vector<float> next(w.size());
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t b = 0; b < nb; ++b) next[i * nb + b] = w[i * nb + b];
      for (std::uint32_t j : adj[i])
        for (std::size_t b = 0; b < nb; ++b) next[i * nb + b] += w[j * nb + b];
      const float c = 1.0f + static_cast<float>(adj[i].size());
      for (std::size_t b = 0; b < nb; ++b) next[i * nb + b] /= c;
    }
    w.swap(next);
  }
  out.joints.resize(n);
  out.weights.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<int> order(nb);
    std::iota(order.begin(), order.end(), 0);
    // Only the four strongest bones are kept, so the rig needs at least four. Ties go to the lower
    // index, which makes the result repeatable.
    std::partial_sort(order.begin(), order.begin() + 4, order.end(), [&](int a, int b) {
      return w[i * nb + a] > w[i * nb + b] || (w[i * nb + a] == w[i * nb + b] && a < b);
    });
    float sum = 0;
    for (int k = 0; k < 4; ++k) sum += w[i * nb + order[k]];
    for (int k = 0; k < 4; ++k) {
      out.joints[i][k] = static_cast<std::uint16_t>(order[k]);
      out.weights[i][k] = sum > 0 ? w[i * nb + order[k]] / sum : (k == 0 ? 1.0f : 0.0f);
    }
    // Drop negligible influences; the first weight absorbs rounding so the sum is 1.
    float kept = 0;
    for (int k = 1; k < 4; ++k) {
      if (out.weights[i][k] < 0.01f) {
        out.weights[i][k] = 0;
        out.joints[i][k] = 0;
      }
      kept += out.weights[i][k];
    }
    // Weights of 0.6, 0.3, 0.095 and 0.005 become 0.605, 0.3, 0.095 and 0. Slot 0 only ever gains
    // here, so it stays the dominant bone that build_body() reads.
    out.weights[i][0] = 1.0f - kept;
  }
}

// Ties every vertex fully to one bone. It sizes its arrays by the positions, so the geometry has
// to be in place first.
void rigid(SkinnedMesh& m, const std::string& bone) {
  const auto b = static_cast<std::uint16_t>(bone_index(bone));
  m.joints.assign(m.positions.size(), glm::u16vec4(b, 0, 0, 0));
  m.weights.assign(m.positions.size(), glm::vec4(1, 0, 0, 0));
}

// Joints, weights and UVs are not touched; each builder fills them afterwards.
void copy_geometry(const TriMesh& t, SkinnedMesh& m) {
  m.positions = t.positions;
  m.normals = t.normals;
  m.indices = t.indices;
}

// Skin UVs: a mirrored wrap around the vertical axis (no seam), the body in the lower half
// of the texture and the head, wrapped around its own axis, in the upper half.
enum class UvPart { Head, Torso, Leg, Arm };

// The first coordinate runs from 0 at the front to 1 at the back on both sides, so left and right
// share the same pixels.
glm::vec2 skin_uv(const glm::vec3& p, UvPart part) {
  if (part == UvPart::Leg) {
    // Measured around the leg's own axis at 0.095 from the middle, and mirrored there too, so the
    // inside and outside of a leg match.
    const float a = std::atan2(std::abs(std::abs(p.x) - 0.095f), p.z) / PI_F;
    return {a, 0.5f * glm::clamp(p.y / 1.5f, 0.0f, 1.0f)};
  }
  if (part == UvPart::Arm) {
    const float ax = std::abs(p.x);
    // The arm's axis falls by 10 degrees going outwards: 0.5 beyond the shoulder it is about 0.088
    // lower, at 1.342.
    const float axis_y = 1.43f - (ax - 0.185f) * std::tan(10.0f * PI_F / 180.0f);
    const float a = std::abs(std::atan2(p.y - axis_y, p.z + 0.04f)) / PI_F;
    return {a, 0.5f * glm::clamp(ax / 0.95f, 0.0f, 1.0f)};
  }
  if (part == UvPart::Head) {
    const float a = std::atan2(std::abs(p.x), p.z - 0.0f) / PI_F;  // 0 front .. 1 back
    // Heights from 1.5 to 1.82 fill the upper half: 1.66 gives 0.75.
    return {a, 0.5f + 0.5f * glm::clamp((p.y - 1.5f) / 0.32f, 0.0f, 1.0f)};
  }
  const float a = std::atan2(std::abs(p.x), p.z + 0.03f) / PI_F;
  return {a, 0.5f * glm::clamp(p.y / 1.5f, 0.0f, 1.0f)};
}

// After decimation: back onto the surface, normals from the field.
TriMesh refine(const Sdf& f, TriMesh t) {
  t.normals.resize(t.positions.size());
  for (std::size_t i = 0; i < t.positions.size(); ++i) {
    glm::vec3 p = t.positions[i];
    // Each step moves the vertex along the normal by the field's value. Several are needed because
    // blends and ellipsoids give only approximate distances.
    for (int it = 0; it < 3; ++it) p -= f(p) * sdf_normal(f, p);
    t.positions[i] = p;
    // Taken after the vertex has settled, so the shading follows the field and not the coarser
    // triangles.
    t.normals[i] = sdf_normal(f, p);
  }
  return t;
}

}  // namespace

SkinnedMesh build_body(const BodyOptions& opt) {
  const std::vector<Prim> prims = body_prims();
  // Holds prims by reference, so it must not outlive this function.
  const Sdf f = [&](const glm::vec3& p) { return body_field(prims, p); };
  // The grid begins a little below y = 0 so that the cut soles lie inside it and are closed.
  TriMesh t = refine(f, decimate(surface_nets(f, {-0.9612f, -0.0207f, -0.2618f}, {0.96f, 1.83f, 0.3f}, opt.cell),
                                 opt.triangles, opt.max_edge));
  SkinnedMesh m;
  m.name = opt.name;
  copy_geometry(t, m);
  // Comes before the loop below, which picks the texture region from the joints set here.
  skin_from_prims(prims, t, m);
  const int head = bone_index("Head"), neck = bone_index("neck_01");
  m.uv.resize(m.positions.size());
  std::vector<std::string> dominant(m.positions.size());
  for (std::size_t i = 0; i < m.positions.size(); ++i) {
    // The first slot holds the strongest influence.
    const int b = m.joints[i][0];
    dominant[i] = rig_bones()[b].name;
    const std::string& n = dominant[i];
    UvPart part = UvPart::Torso;
    // The height limit is where the head's half of the texture begins in skin_uv(); the neck below
    // it is mapped as torso.
    if ((b == head || b == neck) && m.positions[i].y > 1.5f) part = UvPart::Head;
    else if (n.rfind("thigh", 0) == 0 || n.rfind("calf", 0) == 0 || n.rfind("foot", 0) == 0 || n.rfind("ball", 0) == 0)
      part = UvPart::Leg;
    else if (std::abs(m.positions[i].x) > 0.2f && m.positions[i].y > 1.2f) part = UvPart::Arm;
    m.uv[i] = skin_uv(m.positions[i], part);
  }
  // Works from the final positions and bone names, so it comes after refining and skinning.
  m.kit_masks = bake_kit_masks(m.positions, dominant);
  return m;
}

SkinnedMesh build_hair(bool parted, bool far) {
  // Hairline: high over the forehead, lower over the ears and the nape.
  auto below_hairline = [parted](const glm::vec3& p) {
    // The cosine of the angle round the vertical axis: 1 at the front, 0 at the side, -1 at the
    // back. The small floor avoids dividing by zero on the axis itself.
    const float c = (p.z - SKULL_C.z) / std::max(1e-4f, std::sqrt(p.x * p.x + (p.z - SKULL_C.z) * (p.z - SKULL_C.z)));
    const float front = parted ? 1.742f : 1.752f, side = parted ? 1.705f : 1.712f, back = parted ? 1.615f : 1.625f;
    // Halfway to the front, c = 0.5, the buzzed hairline is at the mean of 1.712 and 1.752, that
    // is 1.732.
    const float y = c >= 0 ? glm::mix(side, front, c) : glm::mix(side, back, -c);
    // Clear of the ears.
    const float ear = std::sqrt((std::abs(p.x) - 0.08f) * (std::abs(p.x) - 0.08f) + (p.y - 1.68f) * (p.y - 1.68f) +
                                (p.z + 0.008f) * (p.z + 0.008f)) -
                      0.032f;
    // Positive below the hairline or within 0.032 of an ear's centre; either is enough to cut the
    // hair away.
    return std::max(y - p.y, -ear);  // positive outside the hair
  };
  const Sdf f = [=](const glm::vec3& p) {
    Prim skull{Prim::Ellipsoid};
    skull.a = SKULL_C;
    skull.size = SKULL_R;
    // Subtracting from the distance grows the skull evenly, which keeps the hair just above the
    // skin.
    float d = sd(skull, p) - (parted ? 0.008f : 0.0045f);
    if (parted) {
      Prim top{Prim::Ellipsoid};
      top.a = {-0.006f, 1.742f, 0.0f};
      top.size = {0.088f, 0.078f, 0.108f};
      d = smin(d, sd(top, p), 0.02f);
      Prim fringe{Prim::Ellipsoid};
      fringe.a = {-0.012f, 1.77f, 0.062f};
      fringe.size = {0.075f, 0.036f, 0.045f};
      d = smin(d, sd(fringe, p), 0.015f);
      // Side parting: a shallow groove front to back on the player's left.
      Prim groove{Prim::Cone};
      groove.a = {0.03f, 1.82f, 0.08f};
      groove.b = {0.035f, 1.83f, -0.06f};
      groove.r1 = groove.r2 = 0.006f;
      // Joining with the negated groove carves it out, with a slightly softened edge.
      d = smax(d, -sd(groove, p), 0.006f);
    }
    // Keeps only the part of the shell above the hairline.
    return smax(d, below_hairline(p), 0.006f);
  };
  const TriMesh t = refine(f, decimate(surface_nets(f, {-0.1113f, 1.5607f, -0.1309f}, {0.11f, 1.86f, 0.14f}, 0.0046f),
                                       far ? (parted ? 1200 : 800) : (parted ? 3600 : 2400), far ? 0.06f : 0.03f));
  SkinnedMesh m;
  m.name = std::string(parted ? "HairParted" : "HairBuzzed") + (far ? "Far" : "");
  copy_geometry(t, m);
  rigid(m, "Head");
  m.uv.resize(m.positions.size());
  for (std::size_t i = 0; i < m.positions.size(); ++i) {
    const glm::vec3& p = m.positions[i];
    // The front of the head is at 0.5 across and the wrap closes at the back; heights from 1.56 to
    // 1.86 fill the texture upwards.
    m.uv[i] = {std::atan2(p.x, p.z) / (2 * PI_F) + 0.5f, (p.y - 1.56f) / 0.3f};
  }
  return m;
}

SkinnedMesh build_eyebrows(bool far) {
  const Sdf f = [](const glm::vec3& p) {
    float d = 1e9f;
    for (float s : {1.0f, -1.0f}) {
      Prim c{Prim::Cone};
      const float x0 = 0.016f, x1 = 0.05f, y0 = 1.706f, y1 = 1.709f;
      // Both ends follow the skull's front and are raised by less than their radius, so the brow
      // stays partly sunk in the head and leaves no gap.
      c.a = {s * x0, y0, skull_front_z(x0, y0) + 0.0035f};
      c.b = {s * x1, y1, skull_front_z(x1, y1) + 0.001f};
      c.r1 = 0.0052f;
      c.r2 = 0.0036f;
      // A plain minimum, as the two brows are separate shapes.
      d = std::min(d, sd(c, p));
    }
    return d;
  };
  const TriMesh fine = surface_nets(f, {-0.065f, 1.69f, 0.05f}, {0.065f, 1.725f, 0.11f}, 0.0028f);
  // The near version keeps the mesh as extracted; only the far one is thinned and therefore needs
  // refining.
  const TriMesh t = far ? refine(f, decimate(fine, 240)) : fine;
  SkinnedMesh m;
  m.name = far ? "EyebrowsFar" : "Eyebrows";
  copy_geometry(t, m);
  rigid(m, "Head");
  m.uv.assign(m.positions.size(), glm::vec2(0.5f, 0.5f));
  return m;
}

SkinnedMesh build_eyes(bool far) {
  SkinnedMesh m;
  m.name = far ? "EyesFar" : "Eyes";
  const int seg = far ? 8 : 16, rings = far ? 6 : 12;
  constexpr float r = 0.0125f;
  for (float s : {1.0f, -1.0f}) {
    const float x = 0.031f, y = 1.676f;
    // The radius is taken off so that the eye's front pole stands 0.0035 proud of the skull,
    // whatever the radius.
    const glm::vec3 c(s * x, y, skull_front_z(x, y) + 0.0035f - r);
    // The second eye's indices start after the first one's vertices.
    const auto base = static_cast<std::uint32_t>(m.positions.size());
    for (int i = 0; i <= rings; ++i) {
      const float th = PI_F * i / rings;  // from the front pole (+z)
      // The last column repeats the first to close the ring, so each eye has (rings + 1) * (seg +
      // 1) vertices, 221 in the near version.
      for (int j = 0; j <= seg; ++j) {
        const float ph = 2 * PI_F * j / seg;
        const glm::vec3 n(std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph), std::cos(th));
        m.positions.push_back(c + r * n);
        m.normals.push_back(n);
        // Projected flat from the front, with the pupil's pole at the middle; the 1.05 keeps the
        // rim at 0.476 from it, inside the texture.
        m.uv.push_back(glm::vec2(0.5f) + 0.5f * glm::vec2(n.x, -n.y) / 1.05f);
      }
    }
    for (int i = 0; i < rings; ++i)
      for (int j = 0; j < seg; ++j) {
        // Here b is the vertex right behind a on the next ring; with the extra column, a + 1 stays
        // on the same ring.
        const std::uint32_t a = base + std::uint32_t(i * (seg + 1) + j), b = a + std::uint32_t(seg + 1);
        // The rings at the poles collapse to a point: one triangle per quad there.
        if (i > 0)
          for (std::uint32_t q : {a, b, a + 1}) m.indices.push_back(q);
        if (i + 1 < rings)
          for (std::uint32_t q : {a + 1, b, b + 1}) m.indices.push_back(q);
      }
  }
  // Wind outwards.
  for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
    const glm::vec3 &p0 = m.positions[m.indices[t]], &p1 = m.positions[m.indices[t + 1]],
                    &p2 = m.positions[m.indices[t + 2]];
    // A triangle whose own normal points against those of its corners has two corners swapped, so
    // the loops above need not care about winding.
    if (glm::dot(glm::cross(p1 - p0, p2 - p0),
                 m.normals[m.indices[t]] + m.normals[m.indices[t + 1]] + m.normals[m.indices[t + 2]]) < 0)
      std::swap(m.indices[t + 1], m.indices[t + 2]);
  }
  rigid(m, "Head");
  return m;
}

}  // namespace zp::footballer
