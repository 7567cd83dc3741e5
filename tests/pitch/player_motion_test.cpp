/*
 * Checks the shooter and keeper frames that PlayerMotion derives from a shot record and a time in
 * seconds. The expected numbers follow one timeline: the strike falls at 0.45 s, the ball arrives
 * one flight time later, and the reactions to the outcome come after that. The keeper starts to
 * dive 0.15 of the flight time after the strike and takes 0.5 s over it. Most tests build a shot,
 * sample it at chosen moments and compare single fields.
 */
#include "pitch/math/player_motion.hpp"

#include "pitch_test_util.hpp"

namespace zp {
namespace {

using test::near3;
using test::shot;

// Left is the side the keeper dives to, towards -x. Here the ball goes to +x, so he is beaten; in
// the parry below both go left.
ShotResult goal_left() { return shot(Outcome::Goal, 2.0, 1.0, 0.3, 0.5, -1.5, 0.5); }
ShotResult parry_left() { return shot(Outcome::SaveParry, -2.0, 0.8, 0.0, 0.5, -1.5, 0.5); }

// The unit vector from the start (-0.45, 13.2) to the strike position (-0.19, 11.24): (0.26,
// -1.96) divided by its length of about 1.977.
TEST(PlayerMotion, RunDirection) { EXPECT_TRUE(near3(PlayerMotion::run_dir(), {0.1315, 0.0, -0.9913}, 1e-4)); }

TEST(PlayerMotion, ShooterRunUpAndFollowThrough) {
  const ShotResult r = goal_left();
  ShooterFrame f = PlayerMotion::shooter(r, 0.0);
  EXPECT_TRUE(near3(f.pos, {-0.45, 0.0, 13.2}));
  EXPECT_NEAR(f.jog, 0.0, 1e-12);
  EXPECT_NEAR(f.jog_time, 0.3, 1e-12);
  // The phase is time relative to the strike: 0 - 0.45.
  EXPECT_NEAR(f.kick_phase, -0.45, 1e-12);

  f = PlayerMotion::shooter(r, 0.45);
  EXPECT_TRUE(near3(f.pos, {-0.19, 0.0, 11.24}));
  EXPECT_NEAR(f.jog, 1.0, 1e-12);
  // The follow-through carries him 0.35 further along the run, from z 11.24 to 10.893, and there
  // he stays.
  for (double t : {1.05, 1.5, 3.0}) {
    f = PlayerMotion::shooter(r, t);
    EXPECT_TRUE(near3(f.pos, {-0.144, 0.0, 10.893})) << t;
    EXPECT_NEAR(f.jog, 0.0, 1e-12) << t;
  }
}

TEST(PlayerMotion, ShooterCelebrationsAfterGoal) {
  const ShotResult r = goal_left();
  ShooterFrame f = PlayerMotion::shooter(r, 2.0);
  EXPECT_NEAR(f.arms_v, 1.0, 1e-12);
  EXPECT_NEAR(f.celeb, 0.0, 1e-12);
  // The ball arrives at 0.45 + 0.5 = 0.95 and the celebration starts 0.15 s later, at 1.1, so 0.9
  // s have passed at 2.0.
  EXPECT_NEAR(f.celeb_t, 0.9, 1e-12);
  EXPECT_NEAR(f.hop, 0.0675, 1e-3);
  EXPECT_NEAR(f.head_down, 0.0, 1e-12);

  f = PlayerMotion::shooter(r, 2.0, "knee_slide");
  // The slide goes on along the run direction, 1.6 beyond the follow-through's end.
  EXPECT_TRUE(near3(f.pos, {0.066, 0.0, 9.307}));
  EXPECT_NEAR(f.celeb, 1.0, 1e-12);
  EXPECT_NEAR(f.arms_v, 0.0, 1e-12);
  EXPECT_NEAR(f.hop, 0.0, 1e-12);

  f = PlayerMotion::shooter(r, 2.0, "airplane");
  EXPECT_TRUE(near3(f.pos, {-0.619, 0.0, 9.553}));
  EXPECT_NEAR(f.jog, 1.0, 1e-12);

  // Unknown ids play as arms_up, frame for frame.
  for (double t : {0.3, 1.2, 2.0})
    EXPECT_EQ(PlayerMotion::shooter(r, t, "moonwalk"), PlayerMotion::shooter(r, t, "arms_up"));
}

TEST(PlayerMotion, ShooterWithoutGoalNeverCelebrates) {
  for (Outcome o : {Outcome::Miss, Outcome::Post, Outcome::SaveCatch, Outcome::SaveParry}) {
    ShotResult r = goal_left();
    r.outcome = o;
    for (const char* celebration : {"arms_up", "airplane", "knee_slide"}) {
      // 0.25 is exact in binary, so the steps do not drift.
      for (double t = 0.0; t < 4.0; t += 0.25) {
        ShooterFrame f = PlayerMotion::shooter(r, t, celebration);
        EXPECT_EQ(f.celeb, 0.0);
        EXPECT_EQ(f.arms_v, 0.0);
        EXPECT_EQ(f.hop, 0.0);
      }
    }
    // The head drops from 0.25 s after the ball arrives, over 0.5 s.
    EXPECT_NEAR(PlayerMotion::shooter(r, 1.2).head_down, 0.0, 1e-12);
    EXPECT_NEAR(PlayerMotion::shooter(r, 1.45).head_down, 0.5, 1e-12);
    EXPECT_NEAR(PlayerMotion::shooter(r, 1.7).head_down, 1.0, 1e-12);
  }
}

TEST(PlayerMotion, KeeperConcedingLeftDive) {
  const ShotResult r = goal_left();
  KeeperFrame k = PlayerMotion::keeper(r, 0.0);
  EXPECT_TRUE(near3(k.feet, {0.0, 0.0, 0.3}));
  EXPECT_NEAR(k.ready, 1.0, 1e-12);
  EXPECT_NEAR(k.set, 0.0, 1e-12);

  // The dive starts here: 0.45 + 0.15 * 0.5 = 0.525. The keeper is fully set but has not begun to
  // reach.
  k = PlayerMotion::keeper(r, 0.525);
  EXPECT_NEAR(k.set, 1.0, 1e-12);
  EXPECT_NEAR(k.ready, 1.0, 1e-12);
  EXPECT_NEAR(k.reach, 0.0, 1e-12);

  // Halfway through the dive the reach is already 1 - 0.5^3 = 0.875, so it is fast at first and
  // slows towards the end.
  k = PlayerMotion::keeper(r, 0.775);
  EXPECT_TRUE(k.lying);
  EXPECT_NEAR(k.rot_z, -1.19, 1e-3);
  EXPECT_NEAR(k.reach, 0.875, 1e-12);

  k = PlayerMotion::keeper(r, 2.0);
  EXPECT_TRUE(near3(k.feet, {-0.794, 0.15, 0.3}));
  // A negative angle tips him towards -x.
  EXPECT_NEAR(k.rot_z, -1.5, 1e-12);
  EXPECT_NEAR(k.reach, 0.0, 1e-12);
  EXPECT_NEAR(k.head_down, 1.0, 1e-12);
  EXPECT_NEAR(k.arms_v, 0.0, 1e-12);  // a beaten keeper stays down
  EXPECT_NEAR(k.spread, 0.0, 1e-12);
}

TEST(PlayerMotion, KeeperParryLiesThenGetsUp) {
  const ShotResult r = parry_left();
  KeeperFrame k = PlayerMotion::keeper(r, 1.6);
  EXPECT_TRUE(k.lying);
  EXPECT_NEAR(k.rot_z, -1.5, 1e-9);
  EXPECT_NEAR(k.feet.y, 0.15, 1e-9);
  for (double t : {2.175, 2.3, 3.0}) {
    k = PlayerMotion::keeper(r, t);
    EXPECT_TRUE(near3(k.feet, {-1.119, 0.0, 0.3})) << t;
    EXPECT_NEAR(k.rot_z, 0.0, 1e-9) << t;
    EXPECT_NEAR(k.head_down, 0.0, 1e-12);
  }
  // The arms go up after he is back on his feet at 2.175, and are fully raised 0.3 s later.
  EXPECT_LT(PlayerMotion::keeper(r, 2.4).arms_v, 1.0);
  EXPECT_NEAR(PlayerMotion::keeper(r, 2.475).arms_v, 1.0, 1e-12);
  EXPECT_NEAR(PlayerMotion::keeper(r, 2.475).reach, 0.0, 1e-12);
}

TEST(PlayerMotion, KeeperSpreadOnlyForCentralNonSaves) {
  for (Outcome o : {Outcome::Goal, Outcome::Miss, Outcome::Post}) {
    ShotResult r = shot(o, 2.0, 1.0, 0.0, 0.5, 0.0, 1.0);
    EXPECT_NEAR(PlayerMotion::keeper(r, 0.9).spread, 1.0, 1e-12) << to_string(o);
  }
  for (Outcome o : {Outcome::SaveCatch, Outcome::SaveParry}) {
    // Same central keeper as above, so the outcome is what keeps the spread at zero.
    ShotResult r = shot(o, 0.0, 1.0, 0.0, 0.5, 0.0, 1.0);
    EXPECT_EQ(PlayerMotion::keeper(r, 0.9).spread, 0.0) << to_string(o);
  }
}

TEST(PlayerMotion, KeeperCentralHighJumpTucksAndLands) {
  // Hand target (0, 2.2): high = 1, so the jump peaks 0.42 m above the pose's own lift.
  ShotResult r = shot(Outcome::Goal, 2.0, 1.0, 0.0, 0.6, 0.0, 1.9);
  const double react = 0.6 * 0.15;
  const double mid = 0.45 + react + 0.25;  // kt = 0.5
  KeeperFrame k = PlayerMotion::keeper(r, mid);
  const KeeperPose pose = ShotPlayer::keeper_pose({0.0, 2.2}, 0.5);
  // Adding the jump to the pose at the same dive progress keeps the pose's own lift out of the
  // 0.42.
  EXPECT_NEAR(k.feet.y, pose.feet.y + 0.42, 1e-9);
  EXPECT_NEAR(k.tuck, 1.0, 1e-9);
  EXPECT_FALSE(k.lying);
  k = PlayerMotion::keeper(r, 3.0);
  EXPECT_NEAR(k.feet.y, 0.0, 1e-9);
  EXPECT_NEAR(k.tuck, 0.0, 1e-9);
}

TEST(PlayerMotion, IntoFormsMatchReturningForms) {
  const ShotResult r = parry_left();
  ShooterFrame s;
  KeeperFrame k;
  KeeperPose scratch;
  // The same output objects are reused on each pass, so a field left over from an earlier time
  // would show up as a difference. The start at -0.1 also covers a time before the run-up.
  for (double t = -0.1; t < 3.5; t += 0.173) {
    PlayerMotion::shooter_into(r, t, s, "fist_pump");
    EXPECT_EQ(s, PlayerMotion::shooter(r, t, "fist_pump"));
    PlayerMotion::keeper_into(r, t, k, scratch);
    EXPECT_EQ(k, PlayerMotion::keeper(r, t));
  }
}

}  // namespace
}  // namespace zp
