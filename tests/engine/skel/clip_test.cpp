/*
 * Samples hand-written keyframe tracks at chosen times and checks the interpolated values, then
 * the loop-name test and the lookup of tracks by bone name. Empty tracks must give a zero position
 * or the identity rotation.
 */
#include "engine/skel/clip.hpp"

#include <gtest/gtest.h>

namespace zp::eng {
namespace {

TEST(Clip, PositionTrackSampling) {
  // Times outside the keys hold the end values. At 2.0, halfway from 1 to 3, y is halfway from 0
  // to 4.
  PositionTrack t{"pelvis", Interpolation::Linear, {0.0f, 1.0f, 3.0f}, {{0, 0, 0}, {2, 0, 0}, {2, 4, 0}}};
  struct Case {
    float t;
    glm::vec3 want;
  } cases[] = {{-1.0f, {0, 0, 0}}, {0.0f, {0, 0, 0}}, {0.25f, {0.5f, 0, 0}}, {1.0f, {2, 0, 0}},
               {2.0f, {2, 2, 0}},  {3.0f, {2, 4, 0}}, {9.0f, {2, 4, 0}}};
  for (const Case& c : cases) {
    const glm::vec3 v = sample(t, c.t);
    EXPECT_NEAR(v.x, c.want.x, 1e-6f) << c.t;
    EXPECT_NEAR(v.y, c.want.y, 1e-6f) << c.t;
  }
  t.interpolation = Interpolation::Step;
  EXPECT_EQ(sample(t, 0.9f), glm::vec3(0, 0, 0));
  EXPECT_EQ(sample(PositionTrack{}, 1.0f), glm::vec3(0));
}

TEST(Clip, RotationTrackSlerpsTheShortWay) {
  const glm::quat a = glm::angleAxis(0.0f, glm::vec3(0, 1, 0));
  // Without a sign flip, slerp would take the long arc and the midpoint angle would be about 2.64,
  // not 0.5.
  const glm::quat b = -glm::angleAxis(1.0f, glm::vec3(0, 1, 0));  // same turn, other hemisphere
  RotationTrack t{"Head", Interpolation::Linear, {0.0f, 2.0f}, {a, b}};
  const glm::quat mid = sample(t, 1.0f);
  EXPECT_NEAR(glm::angle(mid), 0.5f, 1e-4f);
  EXPECT_NEAR(glm::length(mid), 1.0f, 1e-6f);
  EXPECT_EQ(sample(RotationTrack{}, 0.0f), glm::quat(1, 0, 0, 0));
}

TEST(Clip, LoopNamesAndTrackLookup) {
  EXPECT_TRUE(is_loop_name("Idle_Loop"));
  EXPECT_FALSE(is_loop_name("Kick"));
  // Shorter than the suffix itself.
  EXPECT_FALSE(is_loop_name("_Lo"));
  Clip c;
  c.rotations.push_back({"Head", Interpolation::Linear, {}, {}});
  c.positions.push_back({"pelvis", Interpolation::Linear, {}, {}});
  EXPECT_EQ(c.rotation_track("Head"), 0);
  EXPECT_EQ(c.rotation_track("pelvis"), -1);
  EXPECT_EQ(c.position_track("pelvis"), 0);
}

}  // namespace
}  // namespace zp::eng
