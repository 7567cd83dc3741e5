/*
 * Gives each test its own app, a scratch user directory and helpers that act as a finger on the
 * screen. SetUp prepares the files and the English texts, then enter puts a MatchScene into the
 * tree and runs one frame; st, hud, pitch and until_phase use scene and need that call first.
 * Gestures push a pointer event and then step a frame, so match time passes while a stroke is
 * drawn.
 */
#pragma once
// The match screen on the headless backend: real scene tree, UI routing and
// overlay; strokes go in as pointer events and frames tick at 60 Hz.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/app/app.hpp"
#include "engine/backend/headless/headless_backend.hpp"
#include "engine/io/files.hpp"
#include "engine/ui/fake_font.hpp"
#include "engine/ui/widgets.hpp"
#include "i18n/tr.hpp"
#include "match/model/match_controller.hpp"
#include "match/scene/match_scene.hpp"
#include "match/scene/replay.hpp"
#include "pitch/play/pitch.hpp"
#include "ui/hud/hud.hpp"

namespace zp::test {

struct MatchSceneFixture : ::testing::Test {
  std::filesystem::path dir;
  eng::HeadlessBackend backend{540, 960};
  eng::test::FakeFonts fonts;
  eng::App app{backend, &fonts};
  // Not owned: the tree holds the scene, and each enter points this at the new one.
  MatchScene* scene = nullptr;
  std::int64_t clock = 1000;  // even: the player kicks first

  void SetUp() override {
    // The process id and the counter keep the directories apart, both between parallel runs and
    // between tests of one process.
    static int n = 0;
    dir = std::filesystem::temp_directory_path() /
          ("zp_match_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
    std::filesystem::create_directories(dir);
    eng::io::set_user_dir(dir.string() + "/");
    backend.set_rasterise(false);
    Tr::instance().reload();
    Tr::instance().set_lang("en");
  }
  void TearDown() override {
    app.tree().change_scene(nullptr);
    app.step();
    // level is static and would carry over into the next test.
    MatchScene::level = "medium";
    std::filesystem::remove_all(dir);
  }

  void enter(std::int64_t seed_clock = 1000) {
    clock = seed_clock;
    auto s = std::make_unique<MatchScene>();
    s->navigate = false;
    // Each reading is one higher than the last, so the scene gets times that repeat from run to
    // run.
    s->clock_ms = [this] { return clock++; };
    scene = s.get();
    app.tree().change_scene(std::move(s));
    app.step();
  }

  MatchState st() const { return scene->controller()->state(); }
  Hud& hud() const { return *scene->hud(); }
  Pitch& pitch() const { return *scene->pitch(); }
  void step(int n = 1) {
    for (int i = 0; i < n; ++i) app.step();
  }
  // The condition is tested before each frame, so one that already holds costs no time.
  bool run_until(const std::function<bool()>& pred, int max_frames = 60 * 60) {
    for (int i = 0; i < max_frames; ++i) {
      if (pred()) return true;
      app.step();
    }
    return pred();
  }
  bool until_phase(MatchPhase p, int max_frames = 60 * 60) {
    return run_until([&] { return scene->state().phase == p; }, max_frames);
  }

  void pointer(eng::EventType t, double x, double y) {
    eng::InputEvent e;
    e.type = t;
    e.x = static_cast<float>(x);
    e.y = static_cast<float>(y);
    e.is_touch = true;
    backend.push(e);
  }
  // A stroke from a to b over `frames` frames, bowed sideways by `bow` pixels.
  void swipe(Point2 a, Point2 b, int frames = 12, double bow = 0.0) {
    pointer(eng::EventType::PointerDown, a.x, a.y);
    step();
    for (int i = 1; i <= frames; ++i) {
      const double t = static_cast<double>(i) / frames;
      // A half sine: no offset at the start and end, the full bow in the middle. With bow 40 and
      // 12 frames, frame 6 has t = 0.5 and moves x by 40 pixels.
      const double side = bow * std::sin(t * 3.14159265);
      pointer(eng::EventType::PointerMove, a.x + (b.x - a.x) * t + side, a.y + (b.y - a.y) * t);
      step();
    }
    pointer(eng::EventType::PointerUp, b.x, b.y);
    step();
  }
  void tap(double x, double y) {
    pointer(eng::EventType::PointerDown, x, y);
    step();
    pointer(eng::EventType::PointerUp, x, y);
    step();
  }
  static Point2 centre(const ScreenRect& r) { return {r.x + r.w / 2, r.y + r.h / 2}; }
  void tap(const ScreenRect& r) {
    const Point2 c = centre(r);
    tap(c.x, c.y);
  }
  void tap(eng::Control& c) {
    const eng::Rect r = c.screen_rect();
    tap(r.x + r.w / 2, r.y + r.h / 2);
  }
  // A shot from the ball towards a point of the goal mouth (fractions of its rectangle).
  void shoot(double fx, double fy, double bow = 0.0) {
    const Point2 ball = pitch().ball_screen_pos();
    const ScreenRect g = pitch().goal_screen_rect();
    swipe(ball, {g.x + g.w * fx, g.y + g.h * fy}, 10, bow);
  }
};

}  // namespace zp::test
