// The generated footballer, read back through the engine's loader.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/data_path.hpp"
#include "engine/skel/gltf.hpp"
#include "pitch/math/back_print_rules.hpp"
#include "pitch/math/kit_regions.hpp"

namespace zp {
namespace {

using eng::GltfScene;
using eng::MeshData;

// Loaded once and shared: the function-local static keeps the result for the whole run, while the
// EXPECT runs on each call, so a load failure shows up in every test that asks for the model. The
// reference is returned even then, because EXPECT records a failure and carries on.
const GltfScene& model() {
  static const eng::GltfLoadResult r = eng::load_glb(data_path("assets/players/footballer.glb"));
  EXPECT_TRUE(r.ok) << r.error;
  return r.scene;
}

const GltfScene& anims() {
  static const eng::GltfLoadResult r = eng::load_glb(data_path("assets/players/footballer_anims.glb"));
  EXPECT_TRUE(r.ok) << r.error;
  return r.scene;
}

// Non-fatal on a missing mesh: a function that returns a value can use EXPECT but not ASSERT, so
// the static empty mesh gives callers a reference that stays valid and has no vertices.
const MeshData& body() {
  const MeshData* m = model().find_mesh("Body");
  EXPECT_NE(m, nullptr);
  static const MeshData empty;
  return m ? *m : empty;
}

bool is_finger(const std::string& n) {
  // rfind starting at position 0 can match only at the very start, which makes it a prefix test.
  for (const char* p : {"index", "middle", "ring", "pinky", "thumb"})
    if (n.rfind(p, 0) == 0) return true;
  return false;
}

TEST(FootballerAsset, HasEveryBoneThePosesUse) {
  const eng::Skeleton& sk = model().skeleton;
  // Six bones on the middle line plus seven on each side make 20. With the 30 finger joints
  // counted below that is 50, which leaves room for two more under the limit of 52.
  std::vector<std::string> names = {"pelvis", "spine_01", "spine_02", "spine_03", "neck_01", "Head"};
  for (const char* side : {"_l", "_r"})
    for (const char* b : {"thigh", "calf", "foot", "ball", "upperarm", "lowerarm", "hand"})
      names.push_back(std::string(b) + side);
  for (const std::string& n : names) EXPECT_GE(sk.find_bone(n), 0) << n;
  int fingers = 0;
  // Names must be unique because clips and poses address bones by name. Each bone is compared with
  // those before it, so each pair is checked once.
  for (int i = 0; i < sk.bone_count(); ++i) {
    fingers += is_finger(sk.bone_name(i));
    for (int j = 0; j < i; ++j) EXPECT_NE(sk.bone_name(i), sk.bone_name(j));
  }
  EXPECT_EQ(fingers, 30);          // three joints per finger and thumb, both hands
  EXPECT_LE(sk.bone_count(), 52);  // the shaders' joint array
  // The calf's origin is the knee: leg segments as the kick pose assumes.
  auto at = [&](const char* n) { return glm::vec3(sk.bone_global_rest(sk.find_bone(n))[3]); };
  // Distances between joint origins, each taken from the translation column of the bone's global
  // rest matrix. Changing a segment's length in the model has to go together with the pose code
  // that assumes it.
  EXPECT_NEAR(glm::distance(at("thigh_l"), at("calf_l")), 0.429f, 1e-4f);
  EXPECT_NEAR(glm::distance(at("calf_l"), at("foot_l")), 0.457f, 1e-4f);
  EXPECT_NEAR(glm::distance(at("foot_l"), at("ball_l")), 0.159f, 1e-4f);
}

TEST(FootballerAsset, SkeletonAndMeshNodesHangFromTheModelRoot) {
  const GltfScene& s = model();
  const int root = s.find_node("Footballer");
  ASSERT_GE(root, 0);
  EXPECT_EQ(s.nodes[root].parent, -1);
  // The pelvis has the root as its parent node but no parent bone: the root is a plain node, not
  // part of the skeleton, so it takes no slot in the joint array.
  EXPECT_EQ(s.nodes[s.find_node("pelvis")].parent, root);
  EXPECT_EQ(s.skeleton.bone_parent(s.skeleton.find_bone("pelvis")), -1);
  for (const char* n : {"Body", "BodyFar", "HairParted", "HairBuzzed", "Eyebrows", "Eyes", "HairPartedFar",
                        "HairBuzzedFar", "EyebrowsFar", "EyesFar"}) {
    const int i = s.find_node(n);
    // Fatal, because a negative index would be used on the node list in the next check.
    ASSERT_GE(i, 0) << n;
    EXPECT_EQ(s.nodes[i].parent, root) << n;
    ASSERT_NE(s.find_mesh(n), nullptr) << n;
    EXPECT_TRUE(s.find_mesh(n)->skinned) << n;
  }
}

TEST(FootballerAsset, WeightsSumToOneOverRealBones) {
  for (const MeshData& m : model().meshes) {
    // These size checks come first and are fatal, since the loop below indexes weights and joints
    // by position index.
    ASSERT_EQ(m.weights.size(), m.positions.size()) << m.name;
    ASSERT_EQ(m.normals.size(), m.positions.size()) << m.name;
    ASSERT_EQ(m.uv0.size(), m.positions.size()) << m.name;
    for (std::size_t i = 0; i < m.positions.size(); ++i) {
      const glm::vec4 w = m.weights[i];
      ASSERT_NEAR(w.x + w.y + w.z + w.w, 1.0f, 1e-5f) << m.name << " vertex " << i;
      for (int k = 0; k < 4; ++k) {
        ASSERT_GE(w[k], 0.0f);
        // Checked for all four slots, even those with zero weight, because skinning reads the
        // palette at every slot and multiplies afterwards.
        ASSERT_LT(m.joints[i][k], model().skeleton.bone_count());
      }
    }
  }
}

// Every edge of a closed, consistently wound surface is used once in each direction.
TEST(FootballerAsset, BodyAndHairAreClosedAndWoundOutwards) {
  for (const char* name : {"Body", "BodyFar", "HairParted", "HairBuzzed", "HairPartedFar", "HairBuzzedFar"}) {
    const MeshData& m = *model().find_mesh(name);
    // Counts directed edges by vertex index. Triangle (0, 1, 2) adds 0-1, 1-2 and 2-0, and its
    // neighbour across the first edge must add 1-0. A count of two means a neighbour is wound the
    // other way or an edge is shared by too many triangles; a missing reverse means a hole.
    // Vertices duplicated along a seam would count as open too, even at equal positions.
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> edges;
    for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3)
      for (int k = 0; k < 3; ++k) ++edges[{m.indices[t + k], m.indices[t + (k + 1) % 3]}];
    int open = 0;
    for (const auto& [e, n] : edges) open += n != 1 || !edges.count({e.second, e.first});
    EXPECT_EQ(open, 0) << name;
  }
  // Outwards: the signed volume of the body is positive and about a person's (60-90 litres).
  const MeshData& b = body();
  // Sums the signed volumes of the tetrahedra between the origin and each triangle, dot(a,
  // cross(b, c)) / 6. Over a closed surface the parts outside the body cancel, so the origin's
  // place doesn't matter, and inward winding would turn the total negative. In metres, 0.06 is 60
  // litres.
  double vol = 0;
  for (std::size_t t = 0; t + 2 < b.indices.size(); t += 3)
    vol += glm::dot(glm::dvec3(b.positions[b.indices[t]]),
                    glm::cross(glm::dvec3(b.positions[b.indices[t + 1]]), glm::dvec3(b.positions[b.indices[t + 2]]))) /
           6.0;
  EXPECT_GT(vol, 0.06);
  EXPECT_LT(vol, 0.09);
}

TEST(FootballerAsset, BodyIsWithinBudgetAndStands1_8mTall) {
  const MeshData& b = body();
  EXPECT_GE(b.triangle_count(), 6000u);
  EXPECT_LE(b.triangle_count(), 10000u);
  // Taken over every mesh, hair and far versions included, so the top is that of the hair where it
  // rises above the skull. The soles may be 5 mm off the ground and the top must lie between 1.77
  // and 1.83.
  float lo = 1e9f, hi = -1e9f;
  for (const MeshData& m : model().meshes)
    for (const glm::vec3& p : m.positions) {
      lo = std::min(lo, p.y);
      hi = std::max(hi, p.y);
    }
  EXPECT_NEAR(lo, 0.0f, 0.005f);
  EXPECT_NEAR(hi, 1.8f, 0.03f);
}

TEST(FootballerAsset, FacesPlusZWithTheLeftSideOnPlusX) {
  const eng::Skeleton& sk = model().skeleton;
  auto at = [&](const char* n) { return glm::vec3(sk.bone_global_rest(sk.find_bone(n))[3]); };
  EXPECT_GT(at("ball_l").z, at("foot_l").z + 0.1f);  // toes forwards
  // The rest pose holds the arms out sideways, so each hand is more than half a metre from the
  // middle line.
  EXPECT_GT(at("hand_l").x, 0.5f);
  EXPECT_LT(at("hand_r").x, -0.5f);
  glm::vec3 eyes(0);
  const MeshData* e = model().find_mesh("Eyes");
  // The mean eye position; each vertex is divided by the count before it is added.
  for (const glm::vec3& p : e->positions) eyes += p / static_cast<float>(e->positions.size());
  EXPECT_GT(eyes.z, at("Head").z + 0.07f);
  // The frontmost point of the head is the nose, on the middle line.
  glm::vec3 front(0, 0, -1);
  // The height limit keeps the search on the head; without it the toes, which also point along +z,
  // could win.
  for (const glm::vec3& p : body().positions)
    if (p.y > 1.55f && p.z > front.z) front = p;
  EXPECT_NEAR(front.x, 0.0f, 0.02f);
}

// The Body vertex nearest to p.
std::size_t nearest(const glm::vec3& p) {
  const MeshData& b = body();
  // A linear scan in which a tie keeps the lower index. An empty body also gives 0, so the caller
  // has to know that there are vertices.
  std::size_t best = 0;
  for (std::size_t i = 1; i < b.positions.size(); ++i)
    if (glm::distance(b.positions[i], p) < glm::distance(b.positions[best], p)) best = i;
  return best;
}

TEST(FootballerAsset, KitRegionsLandOnTheRightPartsOfTheBody) {
  const MeshData& b = body();
  ASSERT_EQ(b.kit_mask_a.size(), b.positions.size());
  ASSERT_EQ(b.kit_mask_b.size(), b.positions.size());
  // A probe point need not lie on the surface, as it is moved to the nearest vertex. Points should
  // therefore stay well inside a region, away from its borders, or a small change of the mesh
  // could pick a vertex on the other side.
  struct Probe {
    glm::vec3 p;
    const char* shooter;
    const char* keeper;
  } probes[] = {
      {{0.0f, 1.30f, 0.12f}, "shirt", "shirt"},                                              // chest
      {{0.0f, 1.30f, -0.2f}, "shirt", "shirt"},                                              // back
      {{0.12f, 0.92f, 0.1f}, "shorts", "shorts"},                                            // hip
      {{0.1f, 0.30f, 0.06f}, "socks", "socks"},                                              // shin
      {{0.1f, 0.03f, 0.22f}, "boots", "boots"},                                              // toe
      {{0.1f, 0.58f, 0.07f}, "skin", "skin"},                                                // knee
      {{0.0f, 1.65f, 0.12f}, "skin", "skin"},                                                // face
      {{0.6f, 1.36f, 0.0f}, "skin", "shirt"},                                                // forearm
      {{-0.6f, 1.36f, 0.0f}, "skin", "shirt"},    {{0.85f, 1.31f, 0.0f}, "skin", "gloves"},  // fingers
      {{0.25f, 1.47f, -0.04f}, "shirt", "shirt"},                                            // top of the upper arm
  };
  for (const Probe& pr : probes) {
    const std::size_t i = nearest(pr.p);
    // The six masks are packed as xyz of two vectors, and their order here must match the field
    // order of RegionMasks.
    const RegionMasks m{b.kit_mask_a[i].x, b.kit_mask_a[i].y, b.kit_mask_a[i].z,
                        b.kit_mask_b[i].x, b.kit_mask_b[i].y, b.kit_mask_b[i].z};
    // The same masks are named twice, once per role. The forearm shows why: one vertex reads as
    // skin on a shooter and as shirt on a keeper, so the role is applied when the region is named
    // and isn't stored in the mesh.
    EXPECT_EQ(KitRegions::region_name(m, false), pr.shooter) << pr.p.x << "," << pr.p.y << "," << pr.p.z;
    EXPECT_EQ(KitRegions::region_name(m, true), pr.keeper) << pr.p.x << "," << pr.p.y << "," << pr.p.z;
  }
}

// The shirt-back print is laid out in rest-pose coordinates: the back must sit just under it,
// neither swallowing the letters nor leaving them floating.
TEST(FootballerAsset, BackCarriesTheShirtPrint) {
  const MeshData& b = body();
  // Where a ray from behind along +z first meets the body.
  auto back_z = [&](float x, float y) {
    // Stays at 1e9 when the ray misses the body, which makes the gap enormous and fails the upper
    // bound below.
    float best = 1e9f;
    for (std::size_t t = 0; t + 2 < b.indices.size(); t += 3) {
      const glm::vec2 p(x, y);
      const glm::vec3 &a = b.positions[b.indices[t]], &c = b.positions[b.indices[t + 1]],
                      &d = b.positions[b.indices[t + 2]];
      // Works in the xy plane, since the ray runs along z: two edges from the first corner, and
      // the ray's point relative to that corner.
      const glm::vec2 e1 = glm::vec2(c) - glm::vec2(a), e2 = glm::vec2(d) - glm::vec2(a), q = p - glm::vec2(a);
      const float den = e1.x * e2.y - e1.y * e2.x;
      // A triangle seen edge-on has no area in this projection, and dividing by it would blow up.
      if (std::abs(den) < 1e-12f) continue;
      // Solves q = u * e1 + v * e2 by Cramer's rule. With e1 = (2, 0), e2 = (0, 2) and q = (0.5,
      // 1), den is 4, u is 0.25 and v is 0.5; their sum of 0.75 is within 1, so the ray hits.
      // Dividing by the signed den makes the result independent of the winding.
      const float u = (q.x * e2.y - q.y * e2.x) / den, v = (e1.x * q.y - e1.y * q.x) / den;
      if (u < 0 || v < 0 || u + v > 1) continue;
      // Depth at the hit point, interpolated from the corners. The smallest z wins because the ray
      // comes from behind, so the front of the body, hit by the same ray, is ignored.
      best = std::min(best, a.z + u * (c.z - a.z) + v * (d.z - a.z));
    }
    return best;
  };
  // A flat rectangle in rest-pose space, with its tilt in radians and its size given as half
  // extents.
  struct Print {
    Vec3 centre;
    double tilt, half_w, half_h;
  } prints[] = {{BackPrintRules::NUMBER_CENTER, BackPrintRules::NUMBER_TILT, 0.06, 0.07},
                {BackPrintRules::NAME_CENTER, 0.0, 0.1, 0.025}};
  // Nine points on each print: the centre, the corners and the middles of the sides. The edges
  // matter because the back is curved and the print is flat.
  for (const Print& pr : prints)
    for (double a : {-pr.half_w, 0.0, pr.half_w})
      for (double h : {-pr.half_h, 0.0, pr.half_h}) {
        const float x = static_cast<float>(pr.centre.x + a);
        // Going up the tilted print by h raises y by h * cos(tilt) and moves z by -h * sin(tilt).
        // For the name the tilt is 0, so all its points share one z.
        const float y = static_cast<float>(pr.centre.y + h * std::cos(pr.tilt));
        const float z = static_cast<float>(pr.centre.z - h * std::sin(pr.tilt));
        const float gap = back_z(x, y) - z;  // > 0: the print lies outside the back
        // The print may sink up to 4 mm into the back or stand off by less than 20 mm.
        EXPECT_GT(gap, -0.004f) << x << "," << y;
        EXPECT_LT(gap, 0.02f) << x << "," << y;
      }
}

TEST(FootballerAsset, ClipsArePresentLoopingAndAddressTheModelsBones) {
  const GltfScene& a = anims();
  for (const char* n : {"Idle_Loop", "Jog_Fwd_Loop", "Jump_Loop"}) {
    const eng::Clip* c = a.find_clip(n);
    ASSERT_NE(c, nullptr) << n;
    EXPECT_TRUE(c->loop) << n;
    EXPECT_GT(c->length, 0.3f) << n;
    EXPECT_GE(c->position_track("pelvis"), 0) << n;
    // Rotations are compared through the absolute dot product because a quaternion and its
    // negative are the same rotation; 1 means equal.
    for (const eng::RotationTrack& t : c->rotations) {
      EXPECT_GE(model().skeleton.find_bone(t.bone), 0) << t.bone;
      // Closed loop: the last key repeats the first.
      EXPECT_NEAR(std::abs(glm::dot(t.values.front(), t.values.back())), 1.0f, 1e-5f) << n << " " << t.bone;
      // The last key sits exactly at the clip's end, so no stretch without keys is left before the
      // wrap.
      EXPECT_FLOAT_EQ(t.times.back(), c->length);
    }
    for (const char* b : {"thigh_l", "calf_r", "upperarm_l", "spine_02", "Head"})
      EXPECT_GE(c->rotation_track(b), 0) << n << " " << b;
  }
  // Relaxed fingers come from the idle clip's first frame.
  const eng::Clip& idle = *a.find_clip("Idle_Loop");
  // Counts finger joints turned by more than 0.1 radians, about 6 degrees, in their first key.
  // Reaching 30 needs a track for every finger joint, not just for some of them.
  int curled = 0;
  for (const eng::RotationTrack& t : idle.rotations)
    if (is_finger(t.bone)) curled += glm::angle(t.values.front()) > 0.1f;
  EXPECT_EQ(curled, 30);
}

// Skins the Body on the CPU the way the shader does.
std::vector<glm::vec3> posed_body(const char* clip, float t) {
  // A separate skeleton to pose, as model() is shared by all tests. Bones without a track keep the
  // transform they come with.
  eng::Skeleton sk = model().skeleton;
  // The clip name must exist, since the result is dereferenced unchecked.
  const eng::Clip& c = *anims().find_clip(clip);
  for (const eng::RotationTrack& tr : c.rotations) sk.set_bone_rotation(sk.find_bone(tr.bone), eng::sample(tr, t));
  for (const eng::PositionTrack& tr : c.positions) sk.set_bone_position(sk.find_bone(tr.bone), eng::sample(tr, t));
  std::vector<glm::mat4> pal;
  // Built after all rotations and positions are set; a bone changed later would not be in the
  // palette.
  sk.skinning_palette_into(pal);
  const MeshData& b = body();
  std::vector<glm::vec3> out;
  for (std::size_t i = 0; i < b.positions.size(); ++i) {
    // Starts from the zero matrix, not the identity, because the weighted matrices are added up.
    // With weights 0.75 and 0.25 the sum is three quarters of one bone's matrix and a quarter of
    // the other's; an identity start would add the unposed vertex on top.
    glm::mat4 m(0.0f);
    for (int k = 0; k < 4; ++k) m += b.weights[i][k] * pal[b.joints[i][k]];
    out.push_back(glm::vec3(m * glm::vec4(b.positions[i], 1.0f)));
  }
  return out;
}

float lowest(const char* clip, float t) {
  float lo = 1e9f;
  for (const glm::vec3& p : posed_body(clip, t)) {
    // Needed beside the minimum: a comparison with NaN is false, so std::min would keep the old
    // value and a broken vertex would go unnoticed.
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    lo = std::min(lo, p.y);
  }
  return lo;
}

TEST(FootballerAsset, ClipPosesStayOnTheGroundAndTheJumpLeavesIt) {
  struct Case {
    const char* clip;
    float lo_min, lo_max;  // lowest point of the body over the whole cycle
  } cases[] = {{"Idle_Loop", -0.02f, 0.02f}, {"Jog_Fwd_Loop", -0.03f, 0.12f}, {"Jump_Loop", -0.03f, 0.4f}};
  for (const Case& c : cases) {
    const float len = anims().find_clip(c.clip)->length;
    // Twelve even steps from 0 to 11/12 of the clip. The end is left out because a closed loop has
    // the same pose there as at the start.
    for (int k = 0; k < 12; ++k) {
      const float t = len * k / 12.0f, lo = lowest(c.clip, t);
      EXPECT_GE(lo, c.lo_min) << c.clip << " at " << t;
      EXPECT_LE(lo, c.lo_max) << c.clip << " at " << t;
    }
  }
  // The loop above would also accept a jump that never leaves the ground, so this asks for 8 cm of
  // air at 0.6 seconds.
  EXPECT_GT(lowest("Jump_Loop", 0.6f), 0.08f);  // airborne
}

// Binary mode keeps the bytes unchanged, which the comparison of generated files relies on. A file
// that can't be opened gives an empty string, so the shader searches fail with the text they
// looked for.
std::string read(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

TEST(FootballerAsset, ShadersNameTheMaterialParameters) {
  // The declarations are searched for as literal text, spacing included, so reformatting a shader
  // or renaming a uniform fails here.
  const std::string body_src = read(data_path("shaders/footballer.frag"));
  // Colours arrive decoded from sRGB, as NAME_linear.
  for (const char* p :
       {"uniform sampler2D skin_tex;", "uniform sampler2D normal_tex;", "uniform bool keeper;",
        "uniform vec3 skin_tint_linear;", "uniform vec3 kit_color_linear;", "uniform vec3 glove_color_linear;"})
    EXPECT_NE(body_src.find(p), std::string::npos) << p;
  const std::string hair_src = read(data_path("shaders/footballer_hair.frag"));
  for (const char* p : {"uniform sampler2D tex;", "uniform vec3 tint_linear;", "uniform float roughness;"})
    EXPECT_NE(hair_src.find(p), std::string::npos) << p;
  for (const char* f : {"shaders/footballer.vert", "shaders/footballer_hair.vert"})
    EXPECT_NE(read(data_path(f)).find("uniform mat4 u_joints[MAX_JOINTS];"), std::string::npos) << f;
}

TEST(FootballerAsset, GeneratorIsDeterministic) {
  // The process id in the name keeps test processes running at the same time out of each other's
  // directory.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("zp_footballer_" + std::to_string(::getpid()));
  // Both paths are quoted so that spaces survive the shell. Only standard output is dropped;
  // errors from the generator still appear.
  const std::string cmd = std::string("\"") + ZP_FOOTBALLER_GEN + "\" \"" + dir.string() + "\" > /dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // Byte-for-byte against the stored assets, so a change to the generator needs the assets
  // regenerated with it. The strings are compared inside EXPECT_TRUE because EXPECT_EQ would print
  // whole binary files on a mismatch.
  for (const char* f : {"footballer.glb", "footballer_anims.glb", "skin_albedo.png", "skin_normal.png",
                        "hair_albedo.png", "eye_albedo.png"})
    EXPECT_TRUE(read(dir / f) == read(data_path(std::string("assets/players/") + f))) << f;
  // Reached even when a comparison fails, as those checks are not fatal.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zp
