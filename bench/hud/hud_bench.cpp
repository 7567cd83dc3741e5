// What the overlay costs a frame on top of the 3-D pitch: layout when
// something changed, drawing into the 2-D list (no rasterising), with the
// countdown ring, the trail and the scoreboard as in the choosing phase.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/backend/headless/headless_backend.hpp"
#include "engine/text/font.hpp"
#include "i18n/tr.hpp"
#include "ui/hud/hud.hpp"
#include "ui/hud/quick_chat.hpp"

namespace {

using namespace zp;

struct Rig {
  eng::HeadlessBackend backend{540, 960};
  eng::FontCache fonts{backend};
  eng::FontCacheSource source{fonts};
  eng::App app{backend, &source};
  Hud* hud = nullptr;
  Rig() {
    backend.set_rasterise(false);
    Tr::instance().reload();
    hud = app.tree().root().add(std::make_unique<Hud>());
    const std::vector<KickRecord> kicks = {{Side::A, true}, {Side::B, false}, {Side::A, false}, {Side::B, true}};
    hud->set_score(kicks, {1, 1}, false);
    hud->show_role(Role::Shooter);
    hud->set_exit_available(true);
    hud->show_gata(true);
    std::vector<Point2> pts;
    for (int i = 0; i < 40; ++i) pts.push_back({270 + 60 * std::sin(i * 0.1), 800 - 10.0 * i});
    hud->show_ghost(pts);
    for (int i = 0; i < 10; ++i) app.step();
  }
};

// The choosing phase: the ring's time changes every frame.
void BM_HudFrameChoosing(benchmark::State& st) {
  Rig rig;
  double left = 6.0;
  for (auto _ : st) {
    left = left > 0.02 ? left - 1.0 / 60 : 6.0;
    rig.hud->set_timer(true, static_cast<float>(left / 6.0), left);
    rig.app.step();
  }
  benchmark::DoNotOptimize(rig.app.draw_list().vertices.size());
  st.counters["vertices"] = static_cast<double>(rig.app.draw_list().vertices.size());
}
BENCHMARK(BM_HudFrameChoosing);

// The react phase online: a result flash and both chat bubbles animating.
void BM_HudFrameFlashAndBubbles(benchmark::State& st) {
  Rig rig;
  rig.hud->set_chat_enabled(true);
  int frame = 0;
  for (auto _ : st) {
    // Every 4 s of frames: past the send cooldown, so both bubbles restart.
    if (frame++ % 240 == 0) {
      rig.hud->flash_result("goal", true);
      rig.hud->chat().show_incoming("gg");
      rig.hud->chat().try_send("wow");
    }
    rig.app.step();
  }
  st.counters["vertices"] = static_cast<double>(rig.app.draw_list().vertices.size());
}
BENCHMARK(BM_HudFrameFlashAndBubbles);

}  // namespace

BENCHMARK_MAIN();
