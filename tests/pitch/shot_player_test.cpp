/*
 * Checks where ShotPlayer puts the ball and the keeper at a given moment of a kick. Ball tests
 * build a ShotResult with shot() and ask ball_position for a time, first inside flightTime and
 * then in the stretch after it, where the outcome decides where the ball goes. Keeper tests follow
 * the two steps of a dive: keeper_hand_target picks the point the hands reach for, and keeper_pose
 * turns that point and a progress from 0 to 1 into feet, hands, head and tilt. Positions are
 * metres, with the goal line at z = 0.
 */
#include "pitch/math/shot_player.hpp"

#include "pitch_test_util.hpp"

namespace zp {
namespace {

using test::near3;
using test::shot;

TEST(ShotPlayer, FlightStartsOnSpotAndEndsOnEndPointForEveryOutcome) {
  for (Outcome o :
       {Outcome::Goal, Outcome::Miss, Outcome::Post, Outcome::SaveCatch, Outcome::SaveParry, Outcome::Blocked}) {
    ShotResult r = shot(o, -1.7, 2.1, -0.8, 0.62);
    // The curve is -0.8 here, so the tight tolerance also shows that the sideways bend has died
    // out at both ends of the flight.
    EXPECT_TRUE(near3(ShotPlayer::ball_position(r, 0.0), ShotPlayer::SPOT, 1e-12));
    EXPECT_TRUE(near3(ShotPlayer::ball_position(r, 0.62), {-1.7, 2.1, 0.0}, 1e-12)) << to_string(o);
  }
}

TEST(ShotPlayer, WorkedFlightAndAfterFlightPositions) {
  ShotResult r = shot(Outcome::Goal, 2.0, 1.0, 0.5, 0.5);
  EXPECT_TRUE(near3(ShotPlayer::ball_position(r, 0.25), {1.3, 0.855, 5.5}));
  // Here 0.4 s of the 0.8 s after the flight have passed, so k = 0.5 and the ease 1 - (1 - k)^2
  // gives 0.75. That carries x from 2.0 to 1.925 and z from 0 to -0.9. Height follows another
  // rule: the same ease towards 0.11 would give 0.3325, not 0.625.
  EXPECT_TRUE(near3(ShotPlayer::ball_position(r, 0.9), {1.925, 0.625, -0.9}));
  struct Case {
    Outcome outcome;
    Vec3 rest;
  };
  for (const Case& c : {Case{Outcome::Goal, {1.9, 0.11, -1.2}}, Case{Outcome::SaveParry, {3.2, 0.11, 3.0}},
                        Case{Outcome::Post, {2.3, 0.11, 4.0}}, Case{Outcome::Miss, {2.2, 1.0, -8.0}},
                        Case{Outcome::SaveCatch, {2.0, 1.0, 0.0}}}) {
    // The flight data stay the same and the outcome alone changes, so differing rest points come
    // from the after-flight rule.
    r.outcome = c.outcome;
    // Fixed from flightTime + AFTER_TIME on.
    for (double t : {1.3, 1.7, 25.0})
      EXPECT_TRUE(near3(ShotPlayer::ball_position(r, t), c.rest)) << to_string(c.outcome) << " t=" << t;
  }
}

TEST(ShotPlayer, ParryAndPostLiftMidway) {
  ShotResult r = shot(Outcome::SaveParry, 2.0, 1.0, 0.5, 0.5);
  // k = 0.5: q = 0.75, lift 0.8.
  Vec3 p = ShotPlayer::ball_position(r, 0.9);
  // The path is the eased line from end point to rest point plus a lift, which has to be gone
  // again by the time the ball rests at 0.11.
  EXPECT_TRUE(near3(p, {2.0 + 0.75 * 1.2, 1.0 + 0.75 * (0.11 - 1.0) + 0.8, 0.75 * 3.0}));
  r.outcome = Outcome::Post;
  p = ShotPlayer::ball_position(r, 0.9);
  EXPECT_TRUE(near3(p, {2.0 + 0.75 * 0.3, 1.0 + 0.75 * (0.11 - 1.0) + 0.6, 0.75 * 4.0}));
}

TEST(ShotPlayer, WideParryRestsWithinSixMetres) {
  ShotResult r = shot(Outcome::SaveParry, -5.0, 0.5, 0.0, 0.4);
  // At x = 2.0 a parry travels outwards to 3.2; from -5.0 the same push would pass 6, so the rest
  // point is held at -6.0.
  EXPECT_TRUE(near3(ShotPlayer::ball_position(r, 2.0), {-6.0, 0.11, 3.0}));
}

TEST(ShotPlayer, BlockedFlightEndsAtDummyAndRebounds) {
  ShotResult r = shot(Outcome::Blocked, 0.05, 0.8, 0.0, 0.3);
  // A blocked ball stops short of the goal line, so its flight ends at endZ and the rebound is
  // measured from there: 4.8 + 3.5 = 8.3.
  r.endZ = 4.8;
  EXPECT_TRUE(near3(ShotPlayer::end_point(r), {0.05, 0.8, 4.8}, 1e-12));
  EXPECT_TRUE(near3(ShotPlayer::ball_position(r, 0.3), {0.05, 0.8, 4.8}));
  EXPECT_TRUE(near3(ShotPlayer::ball_position(r, 1.1), {0.07, 0.11, 8.3}));
  EXPECT_TRUE(near3(ShotPlayer::ball_position(r, 0.7),
                    {0.05 + 0.75 * 0.02, 0.8 + 0.75 * (0.11 - 0.8) + 0.5, 4.8 + 0.75 * 3.5}));
}

TEST(ShotPlayer, BrokenFlightTimeDoesNotProduceNaN) {
  ShotResult r = shot(Outcome::Goal, 1.0, 1.0, 0.0, 0.5);
  r.flightTime = 0.0;
  // With a flight of zero length, 0.2 s is already past its end. Finite numbers are all that is
  // asked, not a particular place.
  Vec3 p = ShotPlayer::ball_position(r, 0.2);
  EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
}

TEST(ShotPlayer, HandTarget) {
  struct Case {
    Outcome outcome;
    double kx, ky;
    Point2 want;
  };
  for (const Case& c : {
           Case{Outcome::Goal, -1.5, 0.5, {-2.75, 0.5}},
           Case{Outcome::Post, 2.0, 1.7, {3.25, 1.7}},
           Case{Outcome::Miss, 0.0, 2.1, {0.0, 2.4}},
           Case{Outcome::Goal, 0.009, 1.0, {0.0, 1.3}},
           Case{Outcome::SaveCatch, -3.0, 0.5, {2.0, 1.0}},
           Case{Outcome::SaveParry, 0.0, 1.0, {2.0, 1.0}},
       }) {
    // On a save the hands go to the ball's end point (2.0, 1.0), whatever kx and ky say. Otherwise
    // they follow the keeper's own choice: 1.25 further out sideways, so -1.5 becomes -2.75, or
    // 0.3 higher when kx is about zero. A kx of 0.009 counts as central and gives x = 0.
    Point2 h = ShotPlayer::keeper_hand_target(shot(c.outcome, 2.0, 1.0, 0.0, 0.5, c.kx, c.ky));
    EXPECT_NEAR(h.x, c.want.x, 1e-9) << to_string(c.outcome);
    EXPECT_NEAR(h.y, c.want.y, 1e-9) << to_string(c.outcome);
  }
}

TEST(ShotPlayer, LateralDivePose) {
  const Point2 h{-2.75, 0.5};
  KeeperPose p = ShotPlayer::keeper_pose(h, 1.0);
  // The feet are found backwards from the hands, 2 m along the tilted body: -2.75 + 2 * sin 1.36
  // is about -0.794, and 0.5 - 2 * cos 1.36 is about 0.082.
  EXPECT_TRUE(near3(p.feet, {-0.794, 0.082, 0.3}));
  EXPECT_NEAR(p.rot_z, -1.36, 1e-9);
  EXPECT_TRUE(near3(p.hands, {-2.75, 0.5, 0.3}));
  EXPECT_TRUE(near3(p.head, p.feet + Vec3{std::sin(p.rot_z), std::cos(p.rot_z), 0.0} * 1.8, 1e-12));
  EXPECT_DOUBLE_EQ(p.arms_up, 1.0);
  // Progress is eased as 1 - (1 - p)^3, so halfway through the dive the arms are at 0.875.
  EXPECT_NEAR(ShotPlayer::keeper_pose(h, 0.5).arms_up, 0.875, 1e-12);
}

TEST(ShotPlayer, CentralHighTargetJumps) {
  KeeperPose p = ShotPlayer::keeper_pose({0.0, 2.4}, 1.0);
  // The hands are 2 m above the feet, so a target at 2.4 lifts the feet by 0.4.
  EXPECT_TRUE(near3(p.feet, {0.0, 0.4, 0.3}));
  EXPECT_DOUBLE_EQ(p.rot_z, 0.0);
  EXPECT_TRUE(near3(p.hands, {0.0, 2.4, 0.3}));
  // Lower than 2 m: hands straight above the feet at 2 m, feet on the ground.
  p = ShotPlayer::keeper_pose({0.0, 1.3}, 1.0);
  EXPECT_TRUE(near3(p.feet, {0.0, 0.0, 0.3}));
  EXPECT_TRUE(near3(p.hands, {0.0, 2.0, 0.3}));
}

TEST(ShotPlayer, ProgressOutsideRangeIsClamped) {
  const Point2 h{1.8, 1.2};
  EXPECT_EQ(ShotPlayer::keeper_pose(h, -0.3), ShotPlayer::keeper_pose(h, 0.0));
  EXPECT_EQ(ShotPlayer::keeper_pose(h, 7.0), ShotPlayer::keeper_pose(h, 1.0));
  KeeperPose rest = ShotPlayer::keeper_pose(h, 0.0);
  EXPECT_TRUE(near3(rest.feet, {0.0, 0.0, 0.3}, 1e-12));
  EXPECT_DOUBLE_EQ(rest.arms_up, 0.0);
  EXPECT_DOUBLE_EQ(rest.rot_z, 0.0);
}

TEST(ShotPlayer, IntoFormMatchesAndOverwritesEveryKey) {
  KeeperPose out;
  // The odd 9s would show up in the comparison below if keeper_pose_into left a field as it found
  // it.
  out.feet = {9, 9, 9};
  out.head = out.hands = {9, 9, 9};
  out.rot_z = out.arms_up = 9;
  ShotPlayer::keeper_pose_into({-1.0, 1.5}, 0.4, out);
  EXPECT_EQ(out, ShotPlayer::keeper_pose({-1.0, 1.5}, 0.4));
}

}  // namespace
}  // namespace zp
