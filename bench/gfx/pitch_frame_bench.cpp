// Frame time of what the game draws: the whole pitch (Pitch3D: stadium, both footballers
// posed, the ball) at 540x960 in the "auto" and "economic" modes, draw calls per frame,
// and the time from creating the pitch to stages_done. Run it under xvfb-run -a (SDL's
// x11 driver) or with SDL_VIDEODRIVER=offscreen.
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <chrono>
#include <cstdlib>

#include "engine/scene/scene_tree.hpp"
#include "engine/sdl/sdl_backend.hpp"
#include "pitch/pitch3d/pitch3d.hpp"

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

void frame(eng::SceneTree& tree, Pitch3D& pitch) {
  tree.frame(1.0 / 60);
  eng::SdlBackend& b = backend();
  b.begin_frame();
  pitch.draw(b.width(), b.height());
  b.end_frame();
  glFinish();  // count the GPU's work in the frame, not just the submission
}

Pitch3D* make_pitch(eng::SceneTree& tree, bool economic, bool keeper) {
  auto p = std::make_unique<Pitch3D>();
  Pitch3D* pitch = p.get();
  tree.change_scene(std::move(p));
  pitch->set_economic(economic);
  if (keeper) pitch->set_role_view("keeper", true);
  return pitch;
}

void BM_PitchFrame(benchmark::State& state) {
  const bool economic = state.range(0) == 1;
  const bool keeper = state.range(1) == 1;
  eng::SceneTree tree;
  Pitch3D* pitch = make_pitch(tree, economic, keeper);
  for (int i = 0; i < 5; ++i) frame(tree, *pitch);  // shaders compiled, buffers uploaded
  for (auto _ : state) frame(tree, *pitch);
  state.counters["draw_calls"] = pitch->draw_calls();
  state.SetLabel(std::string(economic ? "economic" : "auto") + (keeper ? ", keeper view" : ", shooter view"));
}
BENCHMARK(BM_PitchFrame)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// Both modes in one loop, frame by frame in turn, so that the load of a shared machine
// falls on both alike; counters give each mode's mean frame in milliseconds.
void BM_PitchModesInTurn(benchmark::State& state) {
  const bool keeper = state.range(0) == 1;
  struct Side {
    eng::SceneTree tree;
    Pitch3D* pitch = nullptr;
    double total = 0;
  } sides[2];
  for (int i = 0; i < 2; ++i) {
    sides[i].pitch = make_pitch(sides[i].tree, i == 1, keeper);
    for (int k = 0; k < 5; ++k) frame(sides[i].tree, *sides[i].pitch);
  }
  std::int64_t n = 0;
  for (auto _ : state) {
    for (Side& side : sides) {
      const auto t0 = std::chrono::steady_clock::now();
      frame(side.tree, *side.pitch);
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
    auto p = std::make_unique<Pitch3D>();
    Pitch3D* pitch = p.get();
    bool done = false;
    pitch->stages_done.connect([&] { done = true; });
    tree.change_scene(std::move(p));
    for (int i = 0; i < 20 && !done; ++i) frame(tree, *pitch);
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
