// Counts heap allocations around the per-frame calls of a kick's playback.

#include <gtest/gtest.h>

#include "support/counting_alloc.hpp"

#include "pitch/math/celebration_pose.hpp"
#include "pitch/math/kick_pose.hpp"
#include "pitch/math/player_motion.hpp"
#include "pitch/math/shot_player.hpp"

namespace zp {
namespace {

// Shows that the counter counts, without which the zero in the next test would mean nothing. The
// vector object is one allocation and its 100 ints another, hence at least 2.
TEST(PitchAllocations, CounterSeesAllocations) {
  const long before = test::allocations();
  auto* p = new std::vector<int>(100);
  delete p;
  EXPECT_GE(test::allocations() - before, 2);
}

TEST(PitchAllocations, PerFrameCallsAllocateNothing) {
  ShotResult results[3];
  results[0].outcome = Outcome::Goal;
  results[0].ballX = 2.0;
  results[0].ballY = 1.0;
  results[0].curve = 0.4;
  results[0].flightTime = 0.5;
  results[0].keeperX = -1.5;
  results[0].keeperY = 0.5;
  results[1] = results[0];
  results[1].outcome = Outcome::SaveParry;
  results[2] = results[0];
  results[2].outcome = Outcome::Blocked;
  results[2].endZ = 4.8;

  // The output records are built before counting starts and reused in every frame, as the calls
  // write into them.
  ShooterFrame shooter;
  KeeperFrame keeper;
  KeeperPose scratch;
  KickFrame kick;
  CelebrationFrame celeb;
  const std::string_view celebrations[] = {"arms_up", "fist_pump", "knee_slide", "airplane", "unknown"};
  double sink = 0.0;

  const long before = test::allocations();
  for (int frame = 0; frame < 600; ++frame) {
    // 600 steps of 1/120 s cover 0 to just under 5 s of playback.
    const double t = frame / 120.0;
    for (const ShotResult& r : results) {
      for (auto id : celebrations) {
        PlayerMotion::shooter_into(r, t, shooter, id);
        // Summing the results makes them used, so the calls cannot be optimised away, and a NaN or
        // infinity in the sum fails the last check.
        sink += shooter.pos.z;
        CelebrationPose::at_into(id, t, celeb);
        sink += celeb.roll;
      }
      PlayerMotion::keeper_into(r, t, keeper, scratch);
      ShotPlayer::keeper_pose_into(ShotPlayer::keeper_hand_target(r), t, scratch);
      sink += keeper.feet.x + ShotPlayer::ball_position(r, t).x;
    }
    KickPose::at_into(t - 0.45, kick);
    sink += kick.hip_r;
  }
  // Read before the checks, as those may allocate themselves.
  const long allocated = test::allocations() - before;
  EXPECT_EQ(allocated, 0);
  EXPECT_TRUE(std::isfinite(sink));
}

}  // namespace
}  // namespace zp
