// CPU cost of entering the main menu (building every widget, the first
// layout and draw) and of one steady frame on it, on the headless backend
// without rasterising; heap allocations per steady frame.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/app/app.hpp"
#include "engine/backend/headless/headless_backend.hpp"
#include "engine/text/font.hpp"
#include "i18n/tr.hpp"
#include "ui/screens/main_menu.hpp"
#include "ui/screens/settings_screen.hpp"

namespace {
// Times building a whole screen and stepping one that is already up, and counts heap allocations
// by replacing the global operator new. Host holds the app and what it runs on; enter puts a fresh
// screen in its tree and steps once, so that first frame is part of the entry cost. The
// steady-frame benchmark reads the counter on both sides of each step.
std::atomic<long> g_allocs{0};
}

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like a failure here, so a zero size asks for one
  // byte.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct Host {
  // Order matters: each member takes a reference to an earlier one, and destruction runs in
  // reverse.
  zp::eng::HeadlessBackend backend{540, 960};
  zp::eng::FontCache fonts{backend};
  zp::eng::FontCacheSource source{fonts};
  zp::eng::App app{backend, &source};
  Host() {
    // The final 0 keeps a value already set in the environment.
    setenv("ZANTO_DATA_DIR", ZP_GAMEDATA, 0);
    backend.set_rasterise(false);
    zp::Tr::instance().reload();
    zp::Tr::instance().set_lang("ro");
  }
};

template <class S>
void enter(Host& h) {
  auto s = std::make_unique<S>();
  s->navigate = false;
  h.app.tree().change_scene(std::move(s));
  h.app.step();
}

void BM_EnterMainMenu(benchmark::State& state) {
  Host h;
  enter<zp::MainMenu>(h);  // fonts and atlases warm
  for (auto _ : state) enter<zp::MainMenu>(h);
}
BENCHMARK(BM_EnterMainMenu)->Unit(benchmark::kMillisecond);

void BM_EnterSettings(benchmark::State& state) {
  Host h;
  enter<zp::SettingsScreen>(h);
  for (auto _ : state) enter<zp::SettingsScreen>(h);
}
BENCHMARK(BM_EnterSettings)->Unit(benchmark::kMillisecond);

void BM_MainMenuFrame(benchmark::State& state) {
  Host h;
  enter<zp::MainMenu>(h);
  // Runs before the counting starts, so its allocations stay out of the figure.
  h.app.run(10);
  long allocs = 0, frames = 0;
  for (auto _ : state) {
    const long before = g_allocs.load(std::memory_order_relaxed);
    h.app.step();
    allocs += g_allocs.load(std::memory_order_relaxed) - before;
    ++frames;
  }
  // Divides as doubles to keep fractions: 30 allocations over 600 frames give 0.05.
  state.counters["allocs/frame"] = frames ? double(allocs) / double(frames) : 0;
}
BENCHMARK(BM_MainMenuFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
