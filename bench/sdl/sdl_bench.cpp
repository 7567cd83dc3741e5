// Frames of the real renderer (SDL offscreen, Mesa llvmpipe here): a whole
// UI frame of the widget gallery, and the draw-list upload and draw alone.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "engine/app/app.hpp"
#include "engine/sdl/sdl_backend.hpp"
#include "engine/text/font.hpp"
#include "engine/ui/control.hpp"
#include "ui/kit/gallery.hpp"

using namespace zp::eng;

namespace {

// Both settings pass 0 as the overwrite flag, so a value already in the environment wins over
// these defaults. Vsync is off so that frame times are not tied to a display's refresh. The result
// can be null, and both benchmarks test it before they use it.
std::unique_ptr<SdlBackend> make_backend() {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("ZANTO_DATA_DIR", ZP_GAMEDATA, 0);
  SdlBackendOptions o;
  o.hidden = true;
  o.vsync = false;
  return SdlBackend::create(o);
}

void BM_UiFrame(benchmark::State& state) {
  auto b = make_backend();
  if (!b) {
    state.SkipWithError("no GL context");
    return;
  }
  // Each object is built on the one before, and destruction runs in reverse, so the app goes first
  // and the backend last.
  FontCache fonts(*b);
  FontCacheSource src(fonts);
  App app(*b, &src);
  auto gallery = std::make_unique<Control>("gallery");
  gallery->set_preset(Preset::FullRect);
  zp::build_gallery(*gallery);
  app.tree().change_scene(std::move(gallery));
  app.run(3);  // atlases filled
  for (auto _ : state) app.step();
  // Both counters are read once after the loop, so they describe the last frame and not an
  // average.
  state.counters["draw_calls"] = b->draw_calls_last_frame();
  state.counters["vertices"] = static_cast<double>(app.draw_list().vertices.size());
}
BENCHMARK(BM_UiFrame)->Unit(benchmark::kMillisecond);

// Many small quads in one texture: the renderer's per-vertex cost.
void BM_Quads(benchmark::State& state) {
  auto b = make_backend();
  if (!b) {
    state.SkipWithError("no GL context");
    return;
  }
  DrawList l;
  const int n = static_cast<int>(state.range(0));
  for (int i = 0; i < n; ++i) {
    // The quads fill a grid of 50 columns and 90 rows, 10 units apart: i = 123 lands at x = 230, y
    // = 20. From i = 4500 the rows wrap to the top, so the larger run draws over itself.
    float x = static_cast<float>(i % 50) * 10, y = static_cast<float>(i / 50 % 90) * 10;
    // Taken before the four pushes, so it is the index of this quad's first corner. For i = 2 it
    // is 8, and the two triangles are 8, 9, 10 and 8, 10, 11.
    auto base = static_cast<std::uint32_t>(l.vertices.size());
    std::uint32_t c = 0x803DFFC6u;
    l.vertices.push_back({x, y, 0, 0, c});
    l.vertices.push_back({x + 8, y, 0, 0, c});
    l.vertices.push_back({x + 8, y + 8, 0, 0, c});
    l.vertices.push_back({x, y + 8, 0, 0, c});
    for (std::uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) l.indices.push_back(base + k);
  }
  DrawCmd cmd;
  // One command covers the whole index list, so the count can only be set once the loop has filled
  // it.
  cmd.index_count = static_cast<std::uint32_t>(l.indices.size());
  l.cmds.push_back(cmd);
  for (auto _ : state) {
    b->begin_frame();
    b->draw_2d(l);
    b->end_frame();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Quads)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
