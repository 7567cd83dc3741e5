#pragma once
// A headless app with the real fonts and text tables, a settings store in a
// scratch folder, and helpers to tick frames and press controls.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "engine/app/app.hpp"
#include "engine/backend/headless/headless_backend.hpp"
#include "engine/text/font.hpp"
#include "engine/ui/control.hpp"
#include "i18n/tr.hpp"
#include "settings/settings.hpp"

namespace zp::test {

class HudFixture : public ::testing::Test {
 protected:
  static constexpr double STEP = 0.01;

  void SetUp() override {
    backend.set_frame_step(STEP);
    backend.set_rasterise(false);
    Tr::instance().reload();
    Tr::instance().set_lang("en");
    dir = std::filesystem::temp_directory_path() / ("zp_hud_" + std::to_string(::getpid()) + "_" +
                                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    settings = std::make_unique<Settings>("en", (dir / "settings.cfg").string());
    Settings::set_instance(settings.get());
    app.step();  // the first frame has no delta
  }
  void TearDown() override {
    app.tree().root().remove_child(root_or_null());
    Settings::set_instance(nullptr);
    Tr::instance().set_lang("en");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  template <class T>
  T* mount(std::unique_ptr<T> c) {
    T* raw = c.get();
    root_ = raw;
    app.tree().root().add_child(std::move(c));
    app.step();
    return raw;
  }

  // Advances the engine by about `seconds` of frames.
  void run_for(double seconds) {
    const int n = static_cast<int>(std::lround(seconds / STEP));
    for (int i = 0; i < n; ++i) app.step();
  }

  // A tap at the centre of a control, through the real input path; true
  // when a control took it.
  bool tap(const eng::Control& c) {
    const eng::Rect r = c.screen_rect();
    return tap_at(r.x + r.w / 2, r.y + r.h / 2);
  }
  bool tap_at(float x, float y) {
    bool unhandled = false;
    auto conn = app.unhandled_input.connect([&](const eng::InputEvent&) { unhandled = true; });
    eng::InputEvent down;
    down.type = eng::EventType::PointerDown;
    down.x = x;
    down.y = y;
    down.is_touch = true;
    eng::InputEvent up = down;
    up.type = eng::EventType::PointerUp;
    backend.push(down);
    backend.push(up);
    app.step();
    conn.disconnect();
    return !unhandled;
  }

  eng::HeadlessBackend backend{540, 960};
  eng::FontCache fonts{backend};
  eng::FontCacheSource source{fonts};
  eng::App app{backend, &source};
  std::unique_ptr<Settings> settings;
  std::filesystem::path dir;

 private:
  eng::Node* root_or_null() { return root_; }
  eng::Node* root_ = nullptr;
};

}  // namespace zp::test
