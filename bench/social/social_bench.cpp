// Whole frames of the kit editor and the leaderboard on the real SDL backend
// and GL at 540x960 (the 2-D pass, the 3-D preview and its cut-out, the
// swap), and the time from opening the flag picker to its first drawn frame.
// Run with SDL_VIDEODRIVER=offscreen (software GL: llvmpipe) or under xvfb-run -a.
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "engine/app/app.hpp"
#include "engine/io/files.hpp"
#include "engine/sdl/sdl_backend.hpp"
#include "engine/text/font.hpp"
#include "engine/ui/containers.hpp"
#include "i18n/tr.hpp"
#include "net/session.hpp"
#include "settings/settings.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/profile/kit_preview.hpp"
#include "ui/profile/profile_screen.hpp"
#include "ui/social/leaderboard_screen.hpp"
#include "ui/social/row_list.hpp"

namespace {

using namespace zp;

struct Host {
  std::unique_ptr<eng::SdlBackend> backend;
  std::unique_ptr<eng::FontCache> fonts;
  std::unique_ptr<eng::FontCacheSource> source;
  std::unique_ptr<eng::App> app;
  std::unique_ptr<Settings> settings;

  Host() {
    setenv("ZANTO_DATA_DIR", ZP_GAMEDATA, 0);
    const std::string dir = (std::filesystem::temp_directory_path() / "zp_social_bench").string() + "/";
    std::filesystem::create_directories(dir);
    eng::io::set_user_dir(dir);
    eng::SdlBackendOptions o;
    o.width = 540;
    o.height = 960;
    o.hidden = true;
    o.vsync = false;
    backend = eng::SdlBackend::create(o);
    if (!backend) return;
    fonts = std::make_unique<eng::FontCache>(*backend);
    source = std::make_unique<eng::FontCacheSource>(*fonts);
    app = std::make_unique<eng::App>(*backend, source.get());
    app->draw_3d = [] {
      if (KitPreview* k = KitPreview::live()) k->draw();
    };
    settings = std::make_unique<Settings>("en_US", dir + "settings.cfg");
    Settings::set_instance(settings.get());
    Tr::instance().reload();
    Tr::instance().set_lang("en");
    Session::instance().path = dir + "session.cfg";
    Session::instance().user = {
        {"username", "ioana.gol"}, {"elo", 1342}, {"kit", {{"shirt", "#3DA5FF"}, {"number", 7}, {"flag", "RO"}}}};
  }
  ~Host() { Settings::set_instance(nullptr); }
  void step() {
    app->step();
    glFinish();  // the GPU's work counts in the frame
  }
  template <class S>
  S* enter() {
    auto s = std::make_unique<S>();
    S* raw = s.get();
    raw->navigate = false;
    app->tree().change_scene(std::move(s));
    step();
    return raw;
  }
};

Host& host() {
  static Host h;
  return h;
}

void BM_KitEditorFrame(benchmark::State& state) {
  Host& h = host();
  if (!h.app) return state.SkipWithError("no GL window");
  UiKit::set_args({});
  ProfileScreen* p = h.enter<ProfileScreen>();
  p->save_delay = -1;
  if (!p->preview()->footballer()) return state.SkipWithError("no footballer model");
  for (int i = 0; i < 10; ++i) h.step();  // shaders built, atlases filled
  for (auto _ : state) h.step();
  state.counters["preview_frames"] = p->preview()->frames_drawn();
}
BENCHMARK(BM_KitEditorFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_LeaderboardScroll(benchmark::State& state) {
  Host& h = host();
  if (!h.app) return state.SkipWithError("no GL window");
  UiKit::set_args({"fake=1"});  // the global sample: 100 rows
  LeaderboardScreen* b = h.enter<LeaderboardScreen>();
  for (int i = 0; i < 5; ++i) h.step();
  eng::ScrollContainer& sc = b->scroll();
  const float max = sc.max_scroll();
  float y = 0, dir = 1;
  long shown = 0, frames = 0;
  for (auto _ : state) {
    // A steady drag: 40 reference pixels a frame, down and back up.
    y += dir * 40;
    if (y >= max || y <= 0) dir = -dir;
    sc.set_scroll(y);
    h.step();
    shown += b->list().shown_rows();
    ++frames;
  }
  state.counters["rows"] = double(b->rows().size());
  state.counters["rows_drawn"] = frames ? double(shown) / double(frames) : 0;
  UiKit::set_args({});
}
BENCHMARK(BM_LeaderboardScroll)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// From the tap on the flag row to the end of the first frame that shows the
// picker: the 249 rows made, sorted, laid out and the visible flags decoded.
void BM_FlagPickerOpen(benchmark::State& state) {
  Host& h = host();
  if (!h.app) return state.SkipWithError("no GL window");
  UiKit::set_args({});
  double first_ms = -1;
  for (auto _ : state) {
    state.PauseTiming();
    ProfileScreen* p = h.enter<ProfileScreen>();
    p->save_delay = -1;
    h.step();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    p->open_flags();
    h.step();
    // The first opening of the run also decodes the flags on screen (kept after).
    if (first_ms < 0)
      first_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["first_open_ms"] = first_ms;
}
BENCHMARK(BM_FlagPickerOpen)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
