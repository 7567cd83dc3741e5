// Sampling clips and blends onto the skeleton.
#include "pitch/players/clip_poser.hpp"

#include <vector>

#include "players_fixture.hpp"

namespace zp {
namespace {

using test::same_rotation;

// Gives each test its own copy of the shared model's skeleton and a ClipPoser bound to that copy.
// A test calls pose on the poser and then reads the result from sk, comparing it with values that
// the helpers sample straight from the clips.
class Poser : public ::testing::Test {
 protected:
  void SetUp() override {
    a = test::assets();
    // A fatal failure in SetUp keeps the test body from running, so the tests can use the assets
    // without checking them.
    ASSERT_TRUE(a);
    sk = a->model.skeleton;
    // Built after sk is filled, since the poser writes its poses into this very object.
    poser = std::make_unique<ClipPoser>(sk, a->clips);
  }
  // Gives null for an unknown name. The two samplers below dereference the result at once, so they
  // need a clip that exists.
  const eng::Clip* find(const char* name) const {
    for (const eng::Clip& c : a->clips)
      if (c.name == name) return &c;
    return nullptr;
  }
  // The clip's own value for a bone, rest where it has no track.
  glm::quat sample_rot(const char* clip_name, const std::string& bone, double t) const {
    const eng::Clip& c = *find(clip_name);
    const int tr = c.rotation_track(bone);
    const float ct = float(ClipPoser::clip_time(c, t));
    // A negative index means the clip has no track for this bone.
    return tr >= 0 ? eng::sample(c.rotations[tr], ct) : sk.bone_rest(sk.find_bone(bone)).rotation;
  }
  // Has no rest fallback, so the bone must have a position track in the clip, as the pelvis does.
  glm::vec3 sample_pos(const char* clip_name, const std::string& bone, double t) const {
    const eng::Clip& c = *find(clip_name);
    const int tr = c.position_track(bone);
    return eng::sample(c.positions[tr], float(ClipPoser::clip_time(c, t)));
  }

  std::shared_ptr<const FootballerAssets> a;
  eng::Skeleton sk;
  // Declared last and so destroyed first, before the skeleton it poses.
  std::unique_ptr<ClipPoser> poser;
};

TEST_F(Poser, QueriesAndTheFingersLeftOut) {
  EXPECT_EQ(poser->posed_bone_count(), 20);  // 50 bones less 30 finger bones
  for (int b : poser->posed_bones()) EXPECT_FALSE(ClipPoser::is_finger(sk.bone_name(b)));
  EXPECT_TRUE(poser->has_clip("Jump_Loop"));
  EXPECT_FALSE(poser->has_clip("Dance_Loop"));
  EXPECT_NEAR(*poser->clip_length("Jog_Fwd_Loop"), 0.72, 1e-6);
  EXPECT_FALSE(poser->clip_length("Dance_Loop"));
  struct Case {
    const char* name;
    bool finger;
  } cases[] = {{"index_01_l", true}, {"middle_03_r", true}, {"ring_02_l", true}, {"pinky_01_r", true},
               {"thumb_01_l", true}, {"hand_l", false},     {"Head", false},     {"", false},
               {"rin", false},       {"spine_03", false}};
  // The empty name and rin, shorter than the finger name it begins, must be turned down without
  // reading past their end.
  for (const Case& c : cases) EXPECT_EQ(ClipPoser::is_finger(c.name), c.finger) << c.name;
}

// A loop adds or removes whole lengths: 2.6 - 2 * 1.25 = 0.1 and -2.6 + 3 * 1.25 = 1.15. Other
// clips stop at 0 and at their length.
TEST_F(Poser, ClipTimeWrapsLoopsAndClampsTheRest) {
  eng::Clip loop;
  loop.length = 1.25f;
  loop.loop = true;
  eng::Clip once = loop;
  once.loop = false;
  struct Case {
    const eng::Clip* c;
    double t, want;
  } cases[] = {{&loop, -0.1, 1.15}, {&loop, 0.5, 0.5}, {&loop, 1.25, 0.0},  {&loop, 2.6, 0.1}, {&loop, -2.6, 1.15},
               {&once, -0.1, 0.0},  {&once, 0.5, 0.5}, {&once, 1.25, 1.25}, {&once, 9.0, 1.25}};
  for (const Case& c : cases) EXPECT_NEAR(ClipPoser::clip_time(*c.c, c.t), c.want, 1e-6) << c.t;
  // Adding 1.25 to so small a negative rounds to exactly 1.25, so a plain wrap would return the
  // length and break the half-open range.
  EXPECT_LT(ClipPoser::clip_time(loop, -1e-17), 1.25);  // never the length itself
  eng::Clip empty;
  EXPECT_EQ(ClipPoser::clip_time(empty, 3.0), 0.0);
}

TEST_F(Poser, BlendWeightsGiveClipAClipBOrTheHalfway) {
  const double ta = 1.7, tb = 0.3;
  poser->pose("Idle_Loop", ta, "Jog_Fwd_Loop", tb, 0.0);
  // Exact equality: at weight 0, and at weight 1 below, the clip's own value must come through
  // without rounding from a blend.
  for (int b : poser->posed_bones())
    EXPECT_EQ(sk.bone_pose(b).rotation, sample_rot("Idle_Loop", sk.bone_name(b), ta)) << sk.bone_name(b);

  poser->pose("Idle_Loop", 99.0, "Jog_Fwd_Loop", tb, 1.0);  // clip a's time plays no part
  for (int b : poser->posed_bones())
    EXPECT_EQ(sk.bone_pose(b).rotation, sample_rot("Jog_Fwd_Loop", sk.bone_name(b), tb)) << sk.bone_name(b);
  const int pelvis = sk.find_bone("pelvis");
  EXPECT_EQ(sk.bone_pose(pelvis).position, sample_pos("Jog_Fwd_Loop", "pelvis", tb));

  poser->pose("Idle_Loop", ta, "Jog_Fwd_Loop", tb, 0.5);
  for (int b : poser->posed_bones()) {
    const std::string& n = sk.bone_name(b);
    EXPECT_TRUE(same_rotation(sk.bone_pose(b).rotation,
                              glm::slerp(sample_rot("Idle_Loop", n, ta), sample_rot("Jog_Fwd_Loop", n, tb), 0.5f)))
        << n;
  }
  const glm::vec3 mid = glm::mix(sample_pos("Idle_Loop", "pelvis", ta), sample_pos("Jog_Fwd_Loop", "pelvis", tb), 0.5f);
  EXPECT_TRUE(test::near_vec(sk.bone_pose(pelvis).position, mid, 1e-6f));

  // A looping clip before its start plays its end.
  poser->pose("Jog_Fwd_Loop", -0.1);
  const int thigh = sk.find_bone("thigh_r");
  EXPECT_TRUE(same_rotation(sk.bone_pose(thigh).rotation, sample_rot("Jog_Fwd_Loop", "thigh_r", 0.72 - 0.1)));
}

TEST_F(Poser, MissingTracksPoseTheRestAndUnknownClipsAreReported) {
  // A library of one clip with a track for the head only.
  eng::Clip nod;
  nod.name = "Nod";
  nod.length = 1.0f;
  eng::RotationTrack head;
  head.bone = "Head";
  head.times = {0.0f, 1.0f};
  // Both keys hold the same rotation, so the expected value does not depend on the sample time.
  head.values = {glm::angleAxis(0.4f, glm::vec3(1, 0, 0)), glm::angleAxis(0.4f, glm::vec3(1, 0, 0))};
  nod.rotations.push_back(head);
  const std::vector<eng::Clip> lib{nod};
  eng::Skeleton s = a->model.skeleton;
  ClipPoser p(s, lib);
  // Turns the posed bones away from rest first; otherwise a pose that skipped the bones without a
  // track would pass unnoticed.
  for (int b : p.posed_bones()) s.set_bone_rotation(b, glm::angleAxis(0.2f, glm::vec3(0, 1, 0)));
  const int hand = s.find_bone("hand_l");
  s.set_bone_position(hand, {1, 2, 3});  // no clip moves it, so it stays
  EXPECT_TRUE(p.pose("Nod", 0.5));
  for (int b : p.posed_bones()) {
    const glm::quat want = s.bone_name(b) == "Head" ? head.values[0] : s.bone_rest(b).rotation;
    EXPECT_EQ(s.bone_pose(b).rotation, want) << s.bone_name(b);
  }
  EXPECT_EQ(s.bone_pose(hand).position, glm::vec3(1, 2, 3));

  EXPECT_FALSE(p.pose("Missing", 0.2));  // the rest pose
  EXPECT_EQ(s.bone_pose(s.find_bone("Head")).rotation, s.bone_rest(s.find_bone("Head")).rotation);
  // At weight 0.5 the missing clip takes part in the blend, so it is reported.
  EXPECT_FALSE(p.pose("Nod", 0.2, "Missing", 0.0, 0.5));
  EXPECT_TRUE(p.pose("Nod", 0.2, "Missing", 0.0, 0.0));  // an unused clip b is no fault
}

TEST_F(Poser, FingersHoldTheRelaxedHandOfIdleAtTimeZero) {
  const eng::Clip& idle = *find("Idle_Loop");
  int fingers = 0;
  // Compares the finger bones with the first moment of Idle_Loop and adds to the count on each
  // call.
  auto check = [&] {
    for (const eng::RotationTrack& tr : idle.rotations) {
      if (!ClipPoser::is_finger(tr.bone)) continue;
      EXPECT_EQ(sk.bone_pose(sk.find_bone(tr.bone)).rotation, eng::sample(tr, 0.0f)) << tr.bone;
      ++fingers;
    }
  };
  check();
  // Shows that the check really visited the fingers. It has to come before the second call, which
  // would raise the count to 60.
  EXPECT_EQ(fingers, 30);
  // Poses from two other clips leave the fingers alone, as they are not among the posed bones.
  poser->pose("Jump_Loop", 0.4, "Jog_Fwd_Loop", 0.1, 0.3);
  check();
}

}  // namespace
}  // namespace zp
