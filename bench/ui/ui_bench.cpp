// CPU cost of a UI frame of the widget gallery (layout when dirty, drawing
// into the draw list, the headless backend's bookkeeping without
// rasterising), its draw calls, and heap allocations per steady frame.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/app/app.hpp"
#include "engine/backend/headless/headless_backend.hpp"
#include "engine/text/font.hpp"
#include "ui/kit/gallery.hpp"

namespace {
std::atomic<long> g_allocs{0};
}

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace zp::eng;

namespace {

struct Gallery {
  HeadlessBackend backend{540, 960};
  FontCache fonts{backend};
  FontCacheSource source{fonts};
  App app{backend, &source};
  Control* root;
  Gallery() {
    backend.set_rasterise(false);
    auto g = std::make_unique<Control>("gallery");
    g->set_preset(Preset::FullRect);
    zp::build_gallery(*g);
    root = g.get();
    app.tree().change_scene(std::move(g));
    app.run(5);  // atlases filled, layout settled
  }
};

void BM_GalleryFrame(benchmark::State& state) {
  setenv("ZANTO_DATA_DIR", ZP_GAMEDATA, 0);
  Gallery g;
  long allocs = 0, frames = 0;
  for (auto _ : state) {
    const long before = g_allocs.load();
    g.app.step();
    allocs += g_allocs.load() - before;
    ++frames;
  }
  state.counters["draw_calls"] = g.backend.draw_calls_last_frame();
  state.counters["vertices"] = static_cast<double>(g.app.draw_list().vertices.size());
  state.counters["allocs_per_frame"] = static_cast<double>(allocs) / static_cast<double>(frames);
}
BENCHMARK(BM_GalleryFrame)->Unit(benchmark::kMicrosecond);

// The same with a full relayout every frame (a screen whose texts change).
void BM_GalleryRelayout(benchmark::State& state) {
  setenv("ZANTO_DATA_DIR", ZP_GAMEDATA, 0);
  Gallery g;
  for (auto _ : state) {
    g.app.ui().queue_layout();
    g.app.step();
  }
}
BENCHMARK(BM_GalleryRelayout)->Unit(benchmark::kMicrosecond);

// Building the gallery and its first frame from cold fonts: glyph atlases.
void BM_GalleryFirstFrame(benchmark::State& state) {
  setenv("ZANTO_DATA_DIR", ZP_GAMEDATA, 0);
  for (auto _ : state) {
    Gallery g;
    benchmark::DoNotOptimize(g.root);
  }
}
BENCHMARK(BM_GalleryFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
