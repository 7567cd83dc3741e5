// One footballer's frame on the CPU as the pitch runs it: timeline, clip blend, the three
// modifiers, tracked bones and the skinning palette. Both players share the pitch's 1 ms.
#include <benchmark/benchmark.h>

#include "pitch/players/kick_driver.hpp"  // tests/: the pitch's frame, shared with the allocation test

namespace {

using namespace zp;

std::shared_ptr<const FootballerAssets> assets_or_skip(benchmark::State& state) {
  auto a = FootballerAssets::shared();
  if (!a) state.SkipWithError("no footballer assets (run from the build, or set ZANTO_DATA_DIR)");
  return a;
}

// Shot time sweeps the whole kick, 60 frames a second, so every weight gets its turn.
double shot_time(std::int64_t frame) { return double(frame % 180) / 60.0; }

void BM_ShooterFrame(benchmark::State& state) {
  auto a = assets_or_skip(state);
  if (!a) return;
  Footballer f(a, false, Color{0.78f, 1.0f, 0.24f});
  test::KickDriver drive;
  drive.celebration = Celebration::KneeSlide;
  const ShotResult r = test::goal();
  std::int64_t frame = 0;
  for (auto _ : state) {
    const double t = shot_time(frame++);
    drive.shooter_frame(f, r, t, t);
    benchmark::DoNotOptimize(f.palette().data());
  }
}
BENCHMARK(BM_ShooterFrame);

void BM_KeeperFrame(benchmark::State& state) {
  auto a = assets_or_skip(state);
  if (!a) return;
  Footballer f(a, true, Color{1.0f, 0.35f, 0.3f});
  test::KickDriver drive;
  const ShotResult r = test::parry();
  std::int64_t frame = 0;
  for (auto _ : state) {
    const double t = shot_time(frame++);
    drive.keeper_frame(f, r, t, t);
    benchmark::DoNotOptimize(f.palette().data());
  }
}
BENCHMARK(BM_KeeperFrame);

// Between kicks: idle clip, kick phase -10, the keeper only crouched.
void BM_IdlePair(benchmark::State& state) {
  auto a = assets_or_skip(state);
  if (!a) return;
  Footballer shooter(a, false, Color{0.78f, 1.0f, 0.24f});
  Footballer keeper(a, true, Color{1.0f, 0.35f, 0.3f});
  keeper.body.stance = 1.0;
  double clock = 0.0;
  for (auto _ : state) {
    clock += 1.0 / 60.0;
    shooter.pose_clips("Idle_Loop", clock);
    keeper.pose_clips("Idle_Loop", clock + 0.7);
    shooter.finish_pose();
    keeper.finish_pose();
    benchmark::DoNotOptimize(keeper.palette().data());
  }
}
BENCHMARK(BM_IdlePair);

}  // namespace

BENCHMARK_MAIN();
