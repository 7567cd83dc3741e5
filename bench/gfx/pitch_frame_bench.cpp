// Frame time of the whole pitch at 540x960 in the "auto" and "economic" modes, draw
// calls per frame, and the time from creating the pitch to stages_done. Run it under
// xvfb-run -a (SDL's x11 driver) or with SDL_VIDEODRIVER=offscreen.
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <chrono>
#include <cstdlib>

#include "engine/gfx/renderer3d.hpp"
#include "engine/scene/scene_tree.hpp"
#include "engine/sdl/sdl_backend.hpp"
#include "pitch/stage.hpp"

namespace {

using namespace zp;

eng::SdlBackend& backend() {
  static std::unique_ptr<eng::SdlBackend> b = [] {
    eng::SdlBackendOptions o;
    o.width = 540;
    o.height = 960;
    o.hidden = true;
    o.vsync = false;
    return eng::SdlBackend::create(o);
  }();
  return *b;
}

void frame(eng::SceneTree& tree, eng::Renderer3D& r, Stage& stage) {
  tree.frame(1.0 / 60);
  eng::SdlBackend& b = backend();
  b.begin_frame();
  r.settings.resolution_scale = stage.resolution_scale();
  r.render(stage, *stage.camera, stage.environment, b.width(), b.height(), tree.game_time());
  b.end_frame();
  glFinish();  // count the GPU's work in the frame, not just the submission
}

void BM_PitchFrame(benchmark::State& state) {
  const bool economic = state.range(0) == 1;
  const bool keeper = state.range(1) == 1;
  eng::SceneTree tree;
  auto s = std::make_unique<Stage>();
  Stage* stage = s.get();
  tree.change_scene(std::move(s));
  stage->apply_graphics(economic);
  if (keeper) stage->show_view(CameraRig::KEEPER_VIEW);
  eng::Renderer3D r;
  if (const char* m = std::getenv("ZP_BENCH_MSAA")) r.settings.msaa = std::atoi(m);
  for (int i = 0; i < 5; ++i) frame(tree, r, *stage);  // shaders compiled, buffers uploaded
  for (auto _ : state) frame(tree, r, *stage);
  state.counters["draw_calls"] = r.stats().draw_calls;
  state.counters["triangles"] = r.stats().triangles;
  state.SetLabel(std::string(economic ? "economic" : "auto") + (keeper ? ", keeper view" : ", shooter view"));
}
BENCHMARK(BM_PitchFrame)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// Both modes in one loop, frame by frame in turn, so that the load of a shared machine
// falls on both alike; counters give each mode's mean frame in milliseconds.
void BM_PitchModesInTurn(benchmark::State& state) {
  const bool keeper = state.range(0) == 1;
  struct Side {
    eng::SceneTree tree;
    Stage* stage = nullptr;
    std::unique_ptr<eng::Renderer3D> r;
    double total = 0;
  } sides[2];
  for (int i = 0; i < 2; ++i) {
    auto s = std::make_unique<Stage>();
    sides[i].stage = s.get();
    sides[i].tree.change_scene(std::move(s));
    sides[i].stage->apply_graphics(i == 1);
    if (keeper) sides[i].stage->show_view(CameraRig::KEEPER_VIEW);
    sides[i].r = std::make_unique<eng::Renderer3D>();
    for (int k = 0; k < 5; ++k) frame(sides[i].tree, *sides[i].r, *sides[i].stage);
  }
  std::int64_t n = 0;
  for (auto _ : state) {
    for (Side& side : sides) {
      const auto t0 = std::chrono::steady_clock::now();
      frame(side.tree, *side.r, *side.stage);
      side.total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    ++n;
  }
  state.counters["auto_ms"] = sides[0].total / double(n);
  state.counters["economic_ms"] = sides[1].total / double(n);
  state.SetLabel(keeper ? "keeper view" : "shooter view");
}
BENCHMARK(BM_PitchModesInTurn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// From creating the pitch to its stages_done, drawing every frame in between. The
// renderer (and so the shader programs) is made with the pitch, as a screen would.
void BM_PitchToStagesDone(benchmark::State& state) {
  for (auto _ : state) {
    eng::SceneTree tree;
    auto s = std::make_unique<Stage>();
    Stage* stage = s.get();
    bool done = false;
    stage->stages_done.connect([&] { done = true; });
    tree.change_scene(std::move(s));
    eng::Renderer3D r;
    for (int i = 0; i < 20 && !done; ++i) frame(tree, r, *stage);
    if (!done) state.SkipWithError("no stages_done");
  }
}
BENCHMARK(BM_PitchToStagesDone)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) setenv("SDL_VIDEODRIVER", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  std::printf("renderer: %s\n", backend().gl_renderer().c_str());
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
