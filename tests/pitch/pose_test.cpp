/*
 * Checks the kick and celebration curves as plain functions of time, with no skeleton or assets
 * involved. The kick tests sample joint angles and blend weight at the keys, between them and
 * outside the kick, then check the leg geometry derived from those angles. The celebration tests
 * select a pose by string id and compare arm directions, body angles and root offsets at chosen
 * seconds. The last one reuses a single frame record to check that nothing carries over.
 */
#include "pitch/math/celebration_pose.hpp"
#include "pitch/math/kick_pose.hpp"

#include "pitch_test_util.hpp"

namespace zp {
namespace {

using test::near3;

// Leaves out the weight, which callers check separately.
bool all_joints(const KickFrame& f, double v) {
  for (double j : {f.hip_r, f.knee_r, f.ankle_r, f.hip_l, f.knee_l, f.lean, f.arm_l, f.arm_r})
    if (std::abs(j - v) > 1e-12) return false;
  return true;
}

TEST(KickPose, RestBeforeAndAfterTheKick) {
  // -0.45 and 0.62 are the exact ends of the kick, so the boundaries themselves must already be at
  // rest.
  for (double t : {-10.0, -0.45, 0.62, 0.7, 5.0}) {
    KickFrame f = KickPose::at(t);
    EXPECT_NEAR(f.weight, 0.0, 1e-12) << t;
    EXPECT_TRUE(all_joints(f, 0.0)) << t;
  }
}

TEST(KickPose, WorkedValues) {
  KickFrame f = KickPose::at(-0.35);
  EXPECT_NEAR(f.weight, 0.5, 1e-12);
  EXPECT_NEAR(f.hip_r, 0.085, 1e-3);
  EXPECT_NEAR(f.knee_r, 0.435, 1e-3);
  f = KickPose::at(0.5);
  // 0.5 lies 0.15/0.27 = 0.556 of the way from 0.35 to 0.62; smoothstep gives 0.583, leaving
  // 0.417, where a linear fade would leave 0.444.
  EXPECT_NEAR(f.weight, 0.417, 1e-3);
  EXPECT_NEAR(f.hip_r, -0.187, 1e-3);
  // Full weight from -0.25 to 0.35.
  EXPECT_NEAR(KickPose::at(-0.25).weight, 1.0, 1e-12);
  EXPECT_NEAR(KickPose::at(0.35).weight, 1.0, 1e-12);
}

TEST(KickPose, KeyTimesGiveTheirKeysExactly) {
  // Rows of the table: hip_r, knee_r, ankle_r, hip_l, knee_l, lean, arm_l, arm_r.
  const double keys[8][8] = {
      {0.0, 0.2, 0.55, -0.7, -1.1, -1.3, -0.5, 0.0}, {0.0, 0.9, 1.75, 0.75, 0.3, 0.35, 0.5, 0.0},
      {0.0, 0.2, 0.45, 0.5, 0.45, 0.2, 0.1, 0.0},    {0.0, -0.45, -0.4, -0.3, -0.1, 0.05, 0.05, 0.0},
      {0.0, 0.25, 0.35, 0.4, 0.4, 0.3, 0.15, 0.0},   {0.0, 0.05, 0.12, 0.2, 0.22, 0.15, 0.05, 0.0},
      {0.0, 0.5, 0.85, 1.0, 1.0, 0.8, 0.4, 0.0},     {0.0, 0.3, 0.6, 0.8, 0.6, 0.4, 0.2, 0.0}};
  // The table is indexed joint first, then key, so another key time needs another column in every
  // row.
  for (int i = 0; i < KickPose::KEY_COUNT; ++i) {
    KickFrame f = KickPose::at(KickPose::KEY_TIMES[i]);
    const double got[8] = {f.hip_r, f.knee_r, f.ankle_r, f.hip_l, f.knee_l, f.lean, f.arm_l, f.arm_r};
    for (int j = 0; j < 8; ++j) EXPECT_NEAR(got[j], keys[j][i], 1e-12) << "key " << i << " joint " << j;
  }
}

TEST(KickPose, CurveIsContinuousAcrossKeys) {
  for (int i = 1; i + 1 < KickPose::KEY_COUNT; ++i) {
    const double t = KickPose::KEY_TIMES[i];
    // The samples are 2e-7 apart, so the tolerance allows slopes up to 50 per unit of time and
    // only a real jump fails.
    EXPECT_NEAR(KickPose::at(t - 1e-7).knee_r, KickPose::at(t + 1e-7).knee_r, 1e-5);
  }
}

TEST(KickPose, LegGeometry) {
  Point2 straight = KickPose::ankle_offset(0.0, 0.0);
  EXPECT_NEAR(straight.x, 0.0, 1e-12);
  // Straight leg: 0.429 + 0.457 = 0.886, with y measured downwards from the hip.
  EXPECT_NEAR(straight.y, 0.886, 1e-12);
  // A backward thigh swing puts the ankle behind the hip (negative forward).
  Point2 back = KickPose::ankle_offset(0.5, 0.0);
  EXPECT_NEAR(back.x, -0.886 * std::sin(0.5), 1e-12);
  EXPECT_NEAR(KickPose::toe_drop(0.0), 0.159 * std::sin(0.464), 1e-12);
  EXPECT_NEAR(KickPose::plant_drop(KickPose::at(-10.0)), 0.0, 1e-12);
  KickFrame f = KickPose::at(0.0);  // hip_l -0.3, knee_l 0.4
  // The calf's angle is hip plus knee, -0.3 + 0.4 = 0.1, so the bent leg is about 0.021 shorter
  // than the straight one.
  EXPECT_NEAR(KickPose::plant_drop(f), 0.886 - (0.429 * std::cos(-0.3) + 0.457 * std::cos(0.1)), 1e-12);
}

TEST(CelebrationPose, FistPumpStaysUpAfterThirdPump) {
  // 2.0 s is 4.4 cycles at 2.2 per second, which is off a peak, so matching the raised direction
  // exactly shows that the fist is held.
  CelebrationFrame f = CelebrationPose::at("fist_pump", 2.0);
  EXPECT_TRUE(near3(f.ua_r, normalized({-0.35, 0.75, 0.45}), 1e-12));
  EXPECT_TRUE(near3(f.la_r, normalized({-0.1, 1.0, 0.15}), 1e-12));
  EXPECT_DOUBLE_EQ(f.legs, 1.0);
  EXPECT_DOUBLE_EQ(f.head, -0.3);
  // Fist up at each pump's peak, down between them.
  EXPECT_TRUE(near3(CelebrationPose::at("fist_pump", 0.5 / 2.2).ua_r, normalized({-0.35, 0.75, 0.45}), 1e-9));
  EXPECT_TRUE(near3(CelebrationPose::at("fist_pump", 1.0 / 2.2).ua_r, normalized({-0.55, -0.35, 0.55}), 1e-9));
}

TEST(CelebrationPose, KneeSlide) {
  CelebrationFrame f = CelebrationPose::at("knee_slide", 0.0);
  EXPECT_TRUE(near3(f.ua_l, normalized({0.3, -0.92, 0.05}), 1e-12));
  EXPECT_NEAR(f.hip, -0.35, 1e-12);
  EXPECT_NEAR(f.knee, 0.4, 1e-12);
  f = CelebrationPose::at("knee_slide", 1.0);
  EXPECT_TRUE(near3(f.ua_l, normalized({0.85, 0.5, 0.0}), 1e-12));
  // The right arm mirrors the left by negating x.
  EXPECT_TRUE(near3(f.ua_r, {-f.ua_l.x, f.ua_l.y, f.ua_l.z}, 1e-12));
  EXPECT_NEAR(f.knee, 1.65, 1e-12);
  EXPECT_NEAR(f.ankle, 0.45, 1e-12);
  EXPECT_NEAR(f.kneel, 1.0, 1e-12);
  EXPECT_NEAR(f.lean, -0.38, 1e-12);
  EXPECT_NEAR(f.head, -0.4, 1e-12);
  // Mid-blend directions stay unit length.
  EXPECT_NEAR(length(CelebrationPose::at("knee_slide", 0.17).la_l), 1.0, 1e-12);
  EXPECT_NEAR(CelebrationPose::slide("knee_slide", 0.9), 1.6, 1e-12);
  // Same distance as at 0.9 s: the slide has stopped.
  EXPECT_NEAR(CelebrationPose::slide("knee_slide", 3.0), 1.6, 1e-12);
}

TEST(CelebrationPose, AirplaneRunsAndSwervesBack) {
  EXPECT_NEAR(CelebrationPose::slide("airplane", 0.9), 1.27, 1e-2);
  EXPECT_NEAR(CelebrationPose::slide("airplane", 0.9), 2.4 * (1 - std::exp(-0.75)), 1e-12);
  EXPECT_NEAR(CelebrationPose::side("airplane", 1.2), 0.7, 1e-12);
  EXPECT_NEAR(CelebrationPose::side("airplane", 2.4), 0.0, 1e-12);
  EXPECT_EQ(CelebrationPose::jog("airplane", 0.0), 1.0);
  // A quarter period of a 0.6 Hz sine, about 0.417 s.
  CelebrationFrame f = CelebrationPose::at("airplane", 1.0 / (4 * 0.6));  // peak of the rock
  EXPECT_NEAR(f.roll, 0.32, 1e-12);
  EXPECT_NEAR(CelebrationPose::at("airplane", 0.0).roll, 0.0, 1e-12);
}

TEST(CelebrationPose, UnknownIdIsArmsUp) {
  for (double t : {0.0, 0.4, 1.3}) {
    // Ids are case-sensitive, so this spelling misses fist_pump and falls back.
    EXPECT_EQ(CelebrationPose::at("Fist_Pump", t), CelebrationPose::at("arms_up", t));
    EXPECT_EQ(CelebrationPose::hop("", t), CelebrationPose::hop("arms_up", t));
  }
  CelebrationFrame f = CelebrationPose::at("arms_up", 0.0);
  EXPECT_TRUE(near3(f.ua_l, normalized({0.5, 1.0, 0.15}), 1e-12));
  EXPECT_TRUE(near3(f.la_r, normalized({-0.4, 1.0, 0.05}), 1e-12));
  EXPECT_DOUBLE_EQ(f.head, -0.25);
  EXPECT_NEAR(CelebrationPose::hop("arms_up", 1.0 / 3.2), 0.07, 1e-12);
  // 0.3125 s is 1/3.2, the peak of the arms_up hop, so a zero here cannot come from sampling
  // between hops.
  for (const char* id : {"fist_pump", "knee_slide", "airplane"}) EXPECT_EQ(CelebrationPose::hop(id, 0.3125), 0.0);
}

TEST(CelebrationPose, IntoResetsLegsBetweenCelebrations) {
  CelebrationFrame f;
  CelebrationPose::at_into("knee_slide", 1.0, f);
  // The knee slide left kneel at 1 in this record, so the airplane must overwrite even the fields
  // it does not use.
  CelebrationPose::at_into("airplane", 0.5, f);
  EXPECT_EQ(f, CelebrationPose::at("airplane", 0.5));
  EXPECT_EQ(f.legs, 0.0);
  EXPECT_EQ(f.kneel, 0.0);
}

}  // namespace
}  // namespace zp
