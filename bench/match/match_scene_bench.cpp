// Frame cost of the match screen: the kick playback alone, and a whole
// headless frame of the screen (controller, sync, overlay, flat pitch view).
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/app/app.hpp"
#include "engine/backend/headless/headless_backend.hpp"
#include "engine/scene/scene_tree.hpp"
#include "match/scene/match_scene.hpp"
#include "match/online/net_match_controller.hpp"
#include "net/session.hpp"
#include "net/socket.hpp"
#include "pitch/play/pitch.hpp"

namespace {

void BM_PitchKickFrame(benchmark::State& state) {
  zp::eng::SceneTree tree;
  auto* pitch = tree.root().add(std::make_unique<zp::Pitch>());
  zp::ShotResult r;
  r.outcome = zp::Outcome::Goal;
  r.ballX = 2.1;
  r.ballY = 1.6;
  r.speed = 24;
  r.curve = 0.4;
  r.flightTime = 0.55;
  pitch->play_shot(r);
  for (auto _ : state) {
    tree.frame(1.0 / 60);
    if (!pitch->playing()) pitch->play_shot(r);
    benchmark::DoNotOptimize(pitch->ball_world());
  }
}
BENCHMARK(BM_PitchKickFrame);

void BM_MatchSceneFrame(benchmark::State& state) {
  zp::eng::HeadlessBackend backend(540, 960);
  backend.set_rasterise(false);
  zp::eng::App app(backend, nullptr);
  auto scene = std::make_unique<zp::MatchScene>();
  scene->navigate = false;
  scene->clock_ms = [] { return std::int64_t{1000}; };
  zp::MatchScene* s = scene.get();
  app.tree().change_scene(std::move(scene));
  for (auto _ : state) {
    app.step();
    // Keep a match going: a finished one starts again.
    if (s->state().phase == zp::MatchPhase::Finished) s->new_offline_match();
  }
}
BENCHMARK(BM_MatchSceneFrame);

// The same screen showing an online match in choosing: socket traffic wired,
// the away and rematch checks every frame, nothing sent (no connection).
void BM_OnlineMatchSceneFrame(benchmark::State& state) {
  zp::eng::HeadlessBackend backend(540, 960);
  backend.set_rasterise(false);
  zp::eng::App app(backend, nullptr);
  zp::Session session;
  zp::Socket socket(session);
  auto c = std::make_shared<zp::NetMatchController>();
  c->feed({{"t", "match_start"},
           {"you", "A"},
           {"first", "A"},
           {"serverNow", 1000},
           {"matchId", "m"},
           {"opponent", {{"username", "goalkeeper_number_one"}}},
           {"kind", "quick"}});
  c->tick(1.5);
  c->feed({{"t", "kick_start"}, {"kick", 0}, {"role", "shooter"}, {"deadline", 1e12}, {"serverNow", 2500}});
  socket.state = "online";  // as in play: no reconnecting line
  zp::MatchScene::pending_controller = c;
  auto scene = std::make_unique<zp::MatchScene>();
  scene->navigate = false;
  scene->socket = &socket;
  app.tree().change_scene(std::move(scene));
  for (auto _ : state) app.step();
}
BENCHMARK(BM_OnlineMatchSceneFrame);

}  // namespace

BENCHMARK_MAIN();
