// CPU time of one frame of a kick's playback on the stage: both timelines, clips,
// modifiers, skinning palettes, ball, shadows, net and confetti (no drawing).
// Run with ZANTO_DATA_DIR pointing at the game data (build/gamedata).
#include <benchmark/benchmark.h>

#include "engine/scene/scene_tree.hpp"
#include "pitch/pitch3d/pitch3d.hpp"

namespace {

using namespace zp;

ShotResult goal() {
  ShotResult r;
  r.outcome = Outcome::Goal;
  r.ballX = 2.3;
  r.ballY = 1.6;
  r.curve = 0.5;
  r.flightTime = 0.55;
  r.speed = 23.0;
  r.keeperX = 1.2;
  r.keeperY = 1.1;
  return r;
}

// Frames through whole goals, run-up to celebration, one benchmark iteration a frame.
void BM_KickFrame(benchmark::State& state) {
  eng::SceneTree tree;
  auto* pitch = static_cast<Pitch3D*>(tree.change_scene(std::make_unique<Pitch3D>()));
  pitch->set_economic(state.range(0) != 0);
  if (!pitch->shooter()) {
    state.SkipWithError("no footballer model (set ZANTO_DATA_DIR)");
    return;
  }
  const ShotResult r = goal();
  int frame = 0;
  for (auto _ : state) {
    if (frame++ % 200 == 0) pitch->play_shot(r);
    tree.frame(1.0 / 60);
  }
  state.SetLabel(state.range(0) ? "economic" : "full");
}
BENCHMARK(BM_KickFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Between kicks: both players in their idle clips.
void BM_IdleFrame(benchmark::State& state) {
  eng::SceneTree tree;
  tree.change_scene(std::make_unique<Pitch3D>());
  for (auto _ : state) tree.frame(1.0 / 60);
}
BENCHMARK(BM_IdleFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
