// Speed of the rules: one kick's resolution, and a whole offline match frame by frame.
#include <benchmark/benchmark.h>

#include "ai/robot.hpp"
#include "core/resolve.hpp"
#include "core/rng.hpp"
#include "match/model/match_controller.hpp"

namespace {

void BM_RngNext(benchmark::State& state) {
  zp::Rng rng(1);
  for (auto _ : state) benchmark::DoNotOptimize(rng.next());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RngNext);

void BM_ResolveShot(benchmark::State& state) {
  const zp::BalanceTable bal = zp::Balance::load_default();
  const zp::ShotChoice shot{2.8, 1.6, 0.7, 0.2};
  const zp::KeeperChoice keeper{"right_high", 0.8};
  zp::ShotResult r;
  std::uint32_t seed = 0;
  for (auto _ : state) {
    zp::Resolve::resolve_shot_into(r, shot, keeper, seed++, bal);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ResolveShot);

// A robot-against-robot offline match at 60 frames a second; one item is one frame
// of tick + state_into (plus the human side's choice on the frames that need one).
void BM_MatchFrame(benchmark::State& state) {
  const zp::BalanceTable bal = zp::Balance::load_default();
  zp::MatchState s;
  s.kicks.reserve(30);
  std::int64_t frames = 0;
  std::int64_t seed = 1;
  std::vector<zp::HistoryEntry> none;
  for (auto _ : state) {
    zp::MatchController mc("hard", seed, seed % 2 == 0, 0, bal);
    zp::Robot human(zp::RobotLevel::Medium, seed * 7 + 1, bal);
    ++seed;
    while (mc.phase() != zp::MatchPhase::Finished) {
      mc.tick(1.0 / 60.0);
      mc.state_into(s);
      ++frames;
      if (s.phase == zp::MatchPhase::Choose && !s.has_choice) {
        if (s.human_role == zp::Role::Shooter) mc.submit_human_shot(human.choose_shot(none));
        else mc.submit_human_keeper(human.choose_keeper(none));
        mc.lock_human();
      } else if (s.phase == zp::MatchPhase::Anim) {
        mc.anim_done();
      }
    }
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(frames);
  state.counters["frames_per_match"] = benchmark::Counter(static_cast<double>(frames) /
                                                          static_cast<double>(state.iterations()));
}
BENCHMARK(BM_MatchFrame);

// Just the per-frame calls of a match that stands in one phase.
void BM_TickAndState(benchmark::State& state) {
  zp::MatchController mc("medium", 5, true, 0, zp::Balance::load_default());
  zp::MatchState s;
  s.kicks.reserve(30);
  while (mc.phase() != zp::MatchPhase::Anim) mc.tick(1.0 / 60.0);
  for (auto _ : state) {
    mc.tick(1.0 / 60.0);
    mc.state_into(s);
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TickAndState);

}  // namespace

BENCHMARK_MAIN();
