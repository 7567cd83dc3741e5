// The three pose modifiers and their shared skeleton operations, on the real footballer rig.
#include "pitch/players/pose_modifiers.hpp"

#include <glm/gtc/matrix_transform.hpp>

#include "players_fixture.hpp"
#include "pitch/players/clip_poser.hpp"

namespace zp {
namespace {

using test::dir_of;
using test::near_vec;
using test::pos_of;
using test::rest_pos;
using test::rot_of;
using test::same_rotation;

// Exposes nothing new: a modifier that only offers the shared operations to the tests.
struct Probe : PoseModifier {
  Probe() : PoseModifier("Probe") {}
  void process(eng::Skeleton&) override {}
};

class Modifiers : public ::testing::Test {
 protected:
  void SetUp() override {
    a = test::assets();
    ASSERT_TRUE(a);
    sk = a->model.skeleton;
    poser = std::make_unique<ClipPoser>(sk, a->clips);
    sk.add_modifier(&kick);
    sk.add_modifier(&reach);
    sk.add_modifier(&celebration);
  }
  // One frame: the idle clip, then the modifiers.
  void frame(double idle_t = 1.3) {
    poser->pose("Idle_Loop", idle_t);
    sk.finish_pose();
  }
  int bone(const char* n) const { return sk.find_bone(n); }
  float lower_foot() const { return std::min(pos_of(sk, "foot_l").y, pos_of(sk, "foot_r").y); }

  std::shared_ptr<const FootballerAssets> a;
  eng::Skeleton sk;
  std::unique_ptr<ClipPoser> poser;
  KickModifier kick;
  ReachModifier reach;
  CelebrationModifier celebration;
};

TEST_F(Modifiers, IdleWeightsLeaveTheClipPoseBoneForBone) {
  eng::Skeleton plain = a->model.skeleton;
  ClipPoser plain_poser(plain, a->clips);
  plain_poser.pose("Idle_Loop", 1.3);
  frame(1.3);
  for (int i = 0; i < sk.bone_count(); ++i) {
    EXPECT_EQ(sk.bone_pose(i).rotation, plain.bone_pose(i).rotation) << sk.bone_name(i);
    EXPECT_EQ(sk.bone_pose(i).position, plain.bone_pose(i).position) << sk.bone_name(i);
  }
}

TEST_F(Modifiers, SetGlobalQBlendsByAClampedWeight) {
  Probe p;
  p.use(sk);
  frame();
  const int b = p.bone("lowerarm_l");
  const int child = bone("hand_l");
  const glm::quat before = p.global_q(b);
  const glm::quat target = glm::angleAxis(1.1f, glm::normalize(glm::vec3(0.3f, 1.0f, -0.2f)));
  struct Case {
    float w;
    glm::quat want;
  } cases[] = {
      {1.0f, target}, {0.5f, glm::slerp(before, target, 0.5f)}, {0.0f, before}, {-0.4f, before}, {1.7f, target}};
  for (const Case& c : cases) {
    frame();
    const glm::vec3 hand_local = glm::vec3(glm::inverse(sk.bone_global_pose(b)) * sk.bone_global_pose(child)[3]);
    p.set_global_q(b, target, c.w);
    EXPECT_TRUE(same_rotation(p.global_q(b), c.want)) << "w " << c.w;
    // The child rides along: it keeps its offset in the bone's frame.
    const glm::vec3 again = glm::vec3(glm::inverse(sk.bone_global_pose(b)) * sk.bone_global_pose(child)[3]);
    EXPECT_TRUE(near_vec(again, hand_local)) << "w " << c.w;
  }
}

TEST_F(Modifiers, TurnAimShiftAndTheRoot) {
  Probe p;
  p.use(sk);
  frame();
  const int spine = p.bone("spine_02");
  const glm::quat g = p.global_q(spine);
  p.turn_global(spine, PoseModifier::rx(0.3f));
  EXPECT_TRUE(same_rotation(p.global_q(spine), PoseModifier::rx(0.3f) * g));

  // Aiming points the bone at its child along the asked direction.
  const int upper = p.bone("upperarm_r"), lower = p.bone("lowerarm_r");
  const glm::vec3 d = glm::normalize(glm::vec3(-0.2f, 0.9f, 0.4f));
  p.set_global_q(upper, p.aim_q(upper, lower, d * 3.0f));
  EXPECT_TRUE(near_vec(dir_of(sk, "upperarm_r", "lowerarm_r"), d, 1e-3f));

  // The root has no parent: its local rotation is the global one.
  const int pelvis = p.bone("pelvis");
  p.set_global_q(pelvis, PoseModifier::rx(0.35f) * p.rest_q(pelvis));
  EXPECT_TRUE(same_rotation(sk.bone_pose(pelvis).rotation, PoseModifier::rx(0.35f) * p.rest_q(pelvis)));

  const glm::vec3 hips = p.bone_pos(pelvis);
  p.shift_pelvis({0.01f, -0.2f, 0.05f});
  EXPECT_TRUE(near_vec(p.bone_pos(pelvis), hips + glm::vec3(0.01f, -0.2f, 0.05f)));
  EXPECT_TRUE(p.error().empty());
}

TEST_F(Modifiers, KickAtContactKeepsTheStandingFootOnItsRestHeight) {
  kick.phase = 0.0;
  frame();
  EXPECT_NEAR(pos_of(sk, "foot_l").y, rest_pos(sk, "foot_l").y, 1e-5);
  EXPECT_DOUBLE_EQ(kick.frame().weight, 1.0);
}

// Shape checks that catch sign slips: the kicking leg draws back, then swings through in
// front and outwards to the player's right (-x), while the chest leans back.
TEST_F(Modifiers, KickLooksLikeAKick) {
  kick.phase = -0.13;  // wound up: knee bent 1.75, thigh back
  frame();
  const glm::vec3 hip = pos_of(sk, "thigh_r");
  EXPECT_LT(pos_of(sk, "foot_r").z, hip.z - 0.25f);  // heel behind the body
  EXPECT_GT(pos_of(sk, "foot_r").y, 0.3f);           // foot lifted off the ground
  EXPECT_LT(pos_of(sk, "calf_r").z, hip.z + 0.05f);  // knee under the hip

  kick.phase = 0.22;  // follow-through: hip_r -1.3
  frame();
  const glm::vec3 hip2 = pos_of(sk, "thigh_r");
  const glm::vec3 foot = pos_of(sk, "foot_r");
  EXPECT_GT(foot.z, hip2.z + 0.5f);   // leg swung through in front
  EXPECT_GT(foot.y, hip2.y - 0.45f);  // high
  EXPECT_LT(foot.x, hip2.x);          // across, towards the right
  // Chest leaned back, left arm out to the left for balance.
  const glm::vec3 chest_up = glm::normalize(pos_of(sk, "neck_01") - pos_of(sk, "spine_02"));
  EXPECT_LT(chest_up.z, 0.0f);
  EXPECT_GT(pos_of(sk, "hand_l").x, pos_of(sk, "upperarm_l").x + 0.3f);
  EXPECT_NEAR(pos_of(sk, "foot_l").y, rest_pos(sk, "foot_l").y, 0.01f);
}

TEST_F(Modifiers, KeeperStanceCrouchesWithTheLowerFootOnItsRestHeight) {
  frame();
  const float hips_standing = pos_of(sk, "pelvis").y;
  reach.stance = 1.0;
  frame();
  EXPECT_NEAR(lower_foot(), rest_pos(sk, "foot_l").y, 1e-5);
  EXPECT_LT(pos_of(sk, "pelvis").y, hips_standing - 0.1f);             // crouched
  EXPECT_GT(pos_of(sk, "calf_l").z, pos_of(sk, "thigh_l").z + 0.15f);  // knees forward
  EXPECT_GT(pos_of(sk, "calf_l").x, pos_of(sk, "calf_r").x + 0.2f);    // legs apart
  const float crouch = pos_of(sk, "pelvis").y;
  reach.set_ = 1.0;  // deeper
  frame();
  EXPECT_LT(pos_of(sk, "pelvis").y, crouch - 0.01f);
  EXPECT_NEAR(lower_foot(), rest_pos(sk, "foot_l").y, 1e-5);

  // set alone does nothing.
  reach.clear_weights();
  reach.set_ = 1.0;
  eng::Skeleton plain = a->model.skeleton;
  ClipPoser(plain, a->clips).pose("Idle_Loop", 1.3);
  frame();
  EXPECT_TRUE(near_vec(pos_of(sk, "pelvis"), pos_of(plain, "pelvis"), 0.0f));
}

TEST_F(Modifiers, ReachAimsBothArmsAtTheWorldTarget) {
  // A keeper placed on its line, turned to face the spot, as on the pitch.
  const glm::mat4 world = glm::translate(glm::mat4(1.0f), glm::vec3(0.4f, 0.0f, 0.3f)) *
                          glm::rotate(glm::mat4(1.0f), glm::pi<float>(), glm::vec3(0, 1, 0)) *
                          glm::scale(glm::mat4(1.0f), glm::vec3(1.02f));
  sk.set_world_transform(world);
  reach.reach = 1.0;
  reach.hands_target = {-1.5f, 1.9f, 0.3f};  // high to the keeper's right... world -x
  frame();
  const glm::vec3 target = glm::vec3(glm::inverse(world) * glm::vec4(reach.hands_target, 1.0f));
  for (const char* side : {"_l", "_r"}) {
    const std::string up = std::string("upperarm") + side, lo = std::string("lowerarm") + side,
                      hand = std::string("hand") + side;
    const float s = side[1] == 'l' ? 1.0f : -1.0f;
    glm::vec3 want = glm::normalize(target - pos_of(sk, up.c_str()));
    want.x += 0.12f * s;
    want = glm::normalize(want);
    EXPECT_TRUE(near_vec(dir_of(sk, up.c_str(), lo.c_str()), want, 1e-3f)) << side;
    EXPECT_TRUE(near_vec(dir_of(sk, lo.c_str(), hand.c_str()), want, 1e-3f)) << side;
  }
  // The straightened body: spine back in its rest rotation.
  EXPECT_TRUE(same_rotation(rot_of(sk, bone("spine_02")), glm::quat(glm::mat3(sk.bone_global_rest(bone("spine_02"))))));

  reach.spread = 1.0;  // a star jump instead
  frame();
  EXPECT_TRUE(near_vec(dir_of(sk, "upperarm_l", "lowerarm_l"), glm::normalize(glm::vec3(0.75f, 0.75f, 0.25f)), 1e-3f));
  EXPECT_TRUE(near_vec(dir_of(sk, "upperarm_r", "lowerarm_r"), glm::normalize(glm::vec3(-0.75f, 0.75f, 0.25f)), 1e-3f));
}

TEST_F(Modifiers, TuckArmsUpAndHeadDown) {
  reach.tuck = 1.0;
  frame();
  // Knees pulled up to the chest.
  EXPECT_GT(pos_of(sk, "calf_l").y, pos_of(sk, "thigh_l").y - 0.2f);
  EXPECT_GT(pos_of(sk, "calf_l").z, pos_of(sk, "thigh_l").z + 0.3f);

  reach.clear_weights();
  reach.arms_v = 1.0;
  frame();
  const float head = pos_of(sk, "Head").y;
  EXPECT_GT(pos_of(sk, "hand_l").y, head + 0.2f);
  EXPECT_GT(pos_of(sk, "hand_r").y, head + 0.2f);
  EXPECT_GT(pos_of(sk, "hand_l").x, 0.2f);  // a V: hands apart
  EXPECT_LT(pos_of(sk, "hand_r").x, -0.2f);

  reach.clear_weights();
  frame();
  const glm::vec3 gaze = rot_of(sk, bone("Head")) * glm::vec3(0, 0, 1);
  reach.head_down = 1.0;
  frame();
  const glm::vec3 down = rot_of(sk, bone("Head")) * glm::vec3(0, 0, 1);
  EXPECT_LT(down.y, gaze.y - 0.5f);
}

TEST_F(Modifiers, KneeSlidePutsTheLowerKneeAtKneeHeight) {
  celebration.set_id("knee_slide");
  celebration.weight = 1.0;
  for (double t : {0.3, 0.8, 2.0}) {
    celebration.t = t;
    frame();
    EXPECT_NEAR(std::min(pos_of(sk, "calf_l").y, pos_of(sk, "calf_r").y), CelebrationModifier::KNEE_Y, 1e-5) << t;
  }
}

TEST_F(Modifiers, CelebrationsStandOnTheirFeetAndRaiseTheirArms) {
  celebration.weight = 1.0;
  celebration.set_id("fist_pump");
  celebration.t = 2.0;
  frame();
  EXPECT_NEAR(lower_foot(), rest_pos(sk, "foot_l").y, 1e-5);
  EXPECT_GT(pos_of(sk, "hand_r").y, pos_of(sk, "Head").y);  // fist up
  EXPECT_LT(pos_of(sk, "hand_l").y, pos_of(sk, "pelvis").y + 0.3f);

  celebration.set_id("airplane");
  celebration.t = 1.0;
  frame();
  EXPECT_GT(pos_of(sk, "hand_l").x, 0.6f);  // wings out
  EXPECT_LT(pos_of(sk, "hand_r").x, -0.6f);

  // An unknown id celebrates like arms_up.
  celebration.set_id("moonwalk");
  EXPECT_EQ(celebration.id, Celebration::ArmsUp);
  frame();
  EXPECT_GT(pos_of(sk, "hand_l").y, pos_of(sk, "Head").y);
}

TEST_F(Modifiers, ModifiersRunInOrderEachSeeingTheLast) {
  // The reach's arms-up overrides the kick's arm swing; the kick's leg stays.
  kick.phase = 0.0;
  reach.arms_v = 1.0;
  frame();
  EXPECT_GT(pos_of(sk, "hand_l").y, pos_of(sk, "Head").y);
  EXPECT_NEAR(pos_of(sk, "foot_l").y, rest_pos(sk, "foot_l").y, 1e-4);
}

TEST(ModifierFaults, AMissingBoneIsReportedAndTheModifierStaysIdle) {
  eng::Skeleton tiny;
  const int root = tiny.add_bone("pelvis", -1, eng::BonePose{});
  tiny.add_bone("spine_01", root, eng::BonePose{{1, 0, 0, 0}, {0, 0.1f, 0}, {1, 1, 1}});
  KickModifier kick;
  kick.phase = 0.0;
  tiny.add_modifier(&kick);
  tiny.finish_pose();
  EXPECT_EQ(kick.error(), "no bone thigh_r");
  EXPECT_EQ(tiny.bone_pose(root).position, glm::vec3(0.0f));
  CelebrationModifier c;
  c.weight = 1.0;
  c.process(tiny);
  EXPECT_EQ(c.error(), "no bone thigh_l");
}

}  // namespace
}  // namespace zp
