#include "engine/skel/skeleton.hpp"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

namespace zp::eng {
namespace {

constexpr float EPS = 1e-5f;

glm::quat rz(float a) { return glm::angleAxis(a, glm::vec3(0, 0, 1)); }

void expect_near(const glm::vec3& a, const glm::vec3& b, float eps = EPS) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

glm::vec3 origin(const glm::mat4& m) { return glm::vec3(m[3]); }

// A vertical chain: root at the origin, each bone 1 m above its parent.
Skeleton chain(int n) {
  Skeleton s;
  for (int i = 0; i < n; ++i) {
    BonePose rest;
    rest.position = i == 0 ? glm::vec3(0) : glm::vec3(0, 1, 0);
    s.add_bone("b" + std::to_string(i), i - 1, rest);
  }
  return s;
}

TEST(Skeleton, ChainWrittenRootOutwardsSeesItsParentsNewGlobals) {
  Skeleton s = chain(3);
  expect_near(origin(s.bone_global_pose(2)), {0, 2, 0});
  // Turn the root a quarter to the left: the chain now points along -x.
  s.set_bone_rotation(0, rz(glm::half_pi<float>()));
  expect_near(origin(s.bone_global_pose(1)), {-1, 0, 0});
  // Written after reading the parent's new global: composes on top of it.
  s.set_bone_rotation(1, rz(glm::half_pi<float>()));
  expect_near(origin(s.bone_global_pose(2)), {-1, -1, 0});
  // Rewriting the root after the child was read still reaches the grandchild.
  s.set_bone_rotation(0, glm::quat(1, 0, 0, 0));
  expect_near(origin(s.bone_global_pose(2)), {-1, 1, 0});
  s.set_bone_position(1, {0, 2, 0});
  expect_near(origin(s.bone_global_pose(2)), {-1, 2, 0});
}

TEST(Skeleton, ResetPoseRestoresRestAndGlobalRestIsKept) {
  Skeleton s = chain(2);
  s.set_bone_rotation(0, rz(1.0f));
  s.set_bone_scale(1, glm::vec3(2));
  s.reset_pose();
  expect_near(origin(s.bone_global_pose(1)), {0, 1, 0});
  expect_near(origin(s.bone_global_rest(1)), {0, 1, 0});
  EXPECT_EQ(s.bone_pose(1).scale, glm::vec3(1));
}

TEST(Skeleton, RejectsBadBones) {
  Skeleton s = chain(2);
  EXPECT_THROW(s.add_bone("b1", 0, {}), std::invalid_argument);  // duplicate
  EXPECT_THROW(s.add_bone("x", 5, {}), std::invalid_argument);   // parent not yet added
  EXPECT_THROW(s.add_bone("", -1, {}), std::invalid_argument);
  EXPECT_EQ(s.bone_count(), 2);
  EXPECT_EQ(s.find_bone("b1"), 1);
  EXPECT_EQ(s.find_bone("nope"), -1);
  EXPECT_EQ(s.bone_children(0), std::vector<int>{1});
}

// Records its turn in a shared log and reads what the earlier modifiers wrote.
struct Recorder : SkeletonModifier {
  Recorder(std::string n, std::vector<std::string>& log, float turn)
      : SkeletonModifier(std::move(n)), log(log), turn(turn) {}
  void process(Skeleton& s) override {
    seen_x = origin(s.bone_global_pose(1)).x;
    s.set_bone_rotation(0, rz(turn) * s.bone_pose(0).rotation);
    log.push_back(name());
  }
  std::vector<std::string>& log;
  float turn;
  float seen_x = 0;
};

TEST(Skeleton, ModifiersRunInOrderAfterTheClipsThenPoseFinishedIsTold) {
  Skeleton s = chain(2);
  std::vector<std::string> log;
  Recorder kick("Kick", log, glm::half_pi<float>()), reach("Reach", log, glm::half_pi<float>()),
      celebration("Celebration", log, 0.0f);
  s.add_modifier(&kick);
  s.add_modifier(&reach);
  s.add_modifier(&celebration);
  s.add_modifier(&kick);  // already there: no second run
  glm::vec3 finished_at(99);
  s.on_pose_finished([&](const Skeleton& sk) {
    log.push_back("finished");
    finished_at = origin(sk.bone_global_pose(1));
  });
  s.finish_pose();
  EXPECT_EQ(log, (std::vector<std::string>{"Kick", "Reach", "Celebration", "finished"}));
  EXPECT_NEAR(kick.seen_x, 0.0f, EPS);    // the clip pose
  EXPECT_NEAR(reach.seen_x, -1.0f, EPS);  // after the kick's quarter turn
  expect_near(finished_at, {0, -1, 0});   // both turns applied

  log.clear();
  reach.active = false;
  s.remove_modifier(&celebration);
  s.finish_pose();
  EXPECT_EQ(log, (std::vector<std::string>{"Kick", "finished"}));
}

TEST(Skeleton, ListenersCanLeaveAndJoinWhileBeingTold) {
  Skeleton s = chain(1);
  int a = 0, b = 0, c = 0;
  int id_a = 0;
  id_a = s.on_pose_finished([&](const Skeleton&) {
    ++a;
    s.disconnect(id_a);  // once only
    s.on_pose_finished([&](const Skeleton&) { ++c; });
  });
  const int id_b = s.on_pose_finished([&](const Skeleton&) { ++b; });
  s.finish_pose();
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(c, 0);  // joined during the notice: told from the next one
  s.finish_pose();
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, 1);
  s.disconnect(id_b);
  s.finish_pose();
  EXPECT_EQ(b, 2);
  EXPECT_EQ(c, 2);
}

TEST(Skeleton, PaletteIsIdentityAtRestAndCarriesVerticesWithTheirBone) {
  Skeleton s = chain(3);
  std::vector<glm::mat4> pal;
  s.skinning_palette_into(pal);
  ASSERT_EQ(pal.size(), 3u);
  for (const glm::mat4& m : pal)
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) EXPECT_NEAR(m[c][r], c == r ? 1.0f : 0.0f, EPS);
  // A vertex half-way up bone 1 (rest y = 1.5) follows bone 1 when the root turns.
  s.set_bone_rotation(0, rz(glm::half_pi<float>()));
  const float* before = &pal[0][0][0];
  s.skinning_palette_into(pal);
  EXPECT_EQ(before, &pal[0][0][0]);  // filled in place
  expect_near(glm::vec3(pal[1] * glm::vec4(0, 1.5f, 0, 1)), {-1.5f, 0, 0});
  // Blending two palette entries as the shader does.
  s.set_bone_rotation(1, rz(glm::half_pi<float>()));
  s.skinning_palette_into(pal);
  const glm::vec4 v(0, 2, 0, 1);  // the joint between bones 1 and 2
  expect_near(glm::vec3((0.5f * pal[1] + 0.5f * pal[2]) * v), glm::vec3(pal[2] * v));
  EXPECT_EQ(s.skinning_palette().size(), 3u);
}

}  // namespace
}  // namespace zp::eng
