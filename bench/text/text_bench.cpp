// Glyph atlas build time and text measuring.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "engine/text/fonts.hpp"
#include "engine/text/ft_font.hpp"
#include "engine/text/utf8.hpp"

using namespace zp::eng;

namespace {

// Hands out ids counting up from 1 and keeps no pixels, so the timings below hold the font code's
// own work and no GPU upload.
struct NullStore : TextureStore {
  TextureId next = 1;
  TextureId create_texture(int, int, TextureFormat, const std::uint8_t*) override { return next++; }
  void update_texture(TextureId, int, int, int, int, const std::uint8_t*) override {}
  void destroy_texture(TextureId) override {}
};

// Printable ASCII, Latin-1 letters and the Romanian ones: what a screen in
// either language can show.
std::string latin_set() {
  std::string s;
  // The bound leaves out DEL (0x7F), so this adds 95 code points; with 64 from the Latin-1 range
  // and 10 from the list, the set holds 169.
  for (char32_t cp = 0x20; cp < 0x7F; ++cp) utf8_append(s, cp);
  for (char32_t cp = 0xC0; cp <= 0xFF; ++cp) utf8_append(s, cp);
  for (char32_t cp : {0x102, 0x103, 0x218, 0x219, 0x21A, 0x21B, 0x15E, 0x15F, 0x162, 0x163}) utf8_append(s, cp);
  return s;
}

// The final 0 keeps a value already set in the environment.
void init_data() { setenv("ZANTO_DATA_DIR", ZP_GAMEDATA, 0); }

// A fresh font at a size, with the whole Latin set rasterised and packed.
void BM_AtlasBuild(benchmark::State& state, std::string_view file) {
  init_data();
  const std::string set = latin_set();
  const float size = static_cast<float>(state.range(0));
  for (auto _ : state) {
    // Made anew in each pass so that no atlas carries over, and declared before the cache, which
    // refers to it, so that it is destroyed after it.
    NullStore store;
    FontCache cache(store);
    auto* f = dynamic_cast<FtFont*>(cache.get(file, size));
    f->prefill(set);
    benchmark::DoNotOptimize(f->atlas());
  }
  state.counters["glyphs"] = static_cast<double>(utf8_length(set));
}

void BM_MeasureLine(benchmark::State& state) {
  init_data();
  NullStore store;
  FontCache cache(store);
  Font* f = cache.get(BODY800_FILE, 44);
  const std::string line = "Șutul tău a fost apărat de portar — încearcă din nou!";
  // One call ahead of the loop keeps first-use work out of the timing.
  f->measure(line);
  for (auto _ : state) benchmark::DoNotOptimize(f->measure(line).width);
  // Counts code points rather than bytes: "Ș" is one item though it takes two bytes.
  state.SetItemsProcessed(state.iterations() * static_cast<long>(utf8_length(line)));
}

}  // namespace

BENCHMARK_CAPTURE(BM_AtlasBuild, anton, DISPLAY_FONT_FILE)->Arg(40)->Arg(120)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_AtlasBuild, nunito800, BODY800_FILE)->Arg(22)->Arg(44)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasureLine);
BENCHMARK_MAIN();
