// Per-frame costs of a kick's playback: both players' timelines and the poses.
#include <benchmark/benchmark.h>

#include "pitch/math/celebration_pose.hpp"
#include "pitch/math/kick_pose.hpp"
#include "pitch/math/player_motion.hpp"
#include "pitch/math/shot_player.hpp"

namespace {

using namespace zp;

// Samples the playback maths one call per iteration, with fixed inputs. Each benchmark owns a
// Clock that moves on a sixtieth of a second per call, so the reported time is an average over a
// whole sweep, not the cost of one instant. Result frames live outside the loops and are refilled,
// which keeps their construction out of the timing.
ShotResult sample_goal() {
  ShotResult r;
  r.outcome = Outcome::Goal;
  r.ballX = 2.0;
  r.ballY = 1.0;
  r.curve = 0.4;
  r.flightTime = 0.5;
  r.speed = 22.0;
  r.keeperX = -1.5;
  r.keeperY = 0.5;
  return r;
}

// Steps through a whole playback so every branch of the timelines is met.
struct Clock {
  double t = 0.0;
  double next() {
    t += 1.0 / 60.0;
    // The wrap returns 0 itself, so times stay within 0 to 3 s however many iterations run.
    if (t > 3.0) t = 0.0;
    return t;
  }
};

void BM_shooter_into(benchmark::State& state) {
  const ShotResult r = sample_goal();
  ShooterFrame f;
  Clock clock;
  for (auto _ : state) {
    PlayerMotion::shooter_into(r, clock.next(), f, "knee_slide");
    benchmark::DoNotOptimize(f);
  }
}
BENCHMARK(BM_shooter_into);

void BM_keeper_into(benchmark::State& state) {
  ShotResult r = sample_goal();
  r.outcome = Outcome::SaveParry;
  KeeperFrame f;
  KeeperPose scratch;
  Clock clock;
  for (auto _ : state) {
    PlayerMotion::keeper_into(r, clock.next(), f, scratch);
    benchmark::DoNotOptimize(f);
  }
}
BENCHMARK(BM_keeper_into);

void BM_ball_position(benchmark::State& state) {
  const ShotResult r = sample_goal();
  Clock clock;
  // Scaling turns the 0 to 3 s sweep into 0 to 1.35 s, which covers the 0.5 s flight and time
  // after it.
  for (auto _ : state) benchmark::DoNotOptimize(ShotPlayer::ball_position(r, clock.next() * 0.45));
}
BENCHMARK(BM_ball_position);

void BM_kick_pose_at_into(benchmark::State& state) {
  KickFrame f;
  Clock clock;
  for (auto _ : state) {
    // Shifted to run from -1 to 2, so negative times are sampled too.
    KickPose::at_into(clock.next() - 1.0, f);
    benchmark::DoNotOptimize(f);
  }
}
BENCHMARK(BM_kick_pose_at_into);

void BM_celebration_pose_at_into(benchmark::State& state) {
  const std::string_view ids[] = {"arms_up", "fist_pump", "knee_slide", "airplane"};
  CelebrationFrame f;
  Clock clock;
  std::size_t i = 0;
  for (auto _ : state) {
    // The mask works as modulo 4 and must change if the number of ids does.
    CelebrationPose::at_into(ids[i++ & 3], clock.next(), f);
    benchmark::DoNotOptimize(f);
  }
}
BENCHMARK(BM_celebration_pose_at_into);

}  // namespace

BENCHMARK_MAIN();
