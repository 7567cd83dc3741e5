#pragma once
// The one headless UI fixture of the widget tests: an App on the headless
// backend (540x960 window, the 1080x1920 layout at half scale) with fake
// fonts, a full-screen root to build under, and input in both coordinate kinds.
#include <string>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/backend/headless/headless_backend.hpp"
#include "engine/ui/fake_font.hpp"

namespace zp::test {

struct Ui {
  eng::HeadlessBackend backend{540, 960};
  eng::test::FakeFonts fonts;
  eng::App app{backend, &fonts};
  eng::Control* root;
  std::vector<eng::EventType> unhandled;  // input no control took

  Ui() {
    backend.set_rasterise(false);
    root = app.tree().root().make_child<eng::Control>("root");
    root->set_preset(eng::Preset::FullRect);
    app.unhandled_input.connect([this](const eng::InputEvent& e) { unhandled.push_back(e.type); });
  }
  void frame() { app.step(); }
  // A pointer event at a point of the 1080x1920 layout.
  void pointer(eng::EventType t, float x, float y, int finger = 0, bool touch = true) {
    eng::InputEvent e;
    e.type = t;
    e.x = x * 0.5f;
    e.y = y * 0.5f;
    e.finger = finger;
    e.is_touch = touch;
    backend.push(e);
  }
  // A press and release at a layout point, then a frame.
  void tap(float x, float y) {
    pointer(eng::EventType::PointerDown, x, y);
    pointer(eng::EventType::PointerUp, x, y);
    frame();
  }
  // A press and release at the middle of a control (window pixels), then a frame.
  void tap(eng::Control& c) {
    const eng::Rect r = c.screen_rect();
    eng::InputEvent e;
    e.type = eng::EventType::PointerDown;
    e.x = r.x + r.w / 2;
    e.y = r.y + r.h / 2;
    e.is_touch = true;
    backend.push(e);
    e.type = eng::EventType::PointerUp;
    backend.push(e);
    frame();
  }
  void key(eng::Key k) {
    eng::InputEvent e;
    e.type = eng::EventType::KeyDown;
    e.key = k;
    backend.push(e);
  }
  void text(std::string s) {
    eng::InputEvent e;
    e.type = eng::EventType::TextInput;
    e.text = std::move(s);
    backend.push(e);
  }
};

}  // namespace zp::test
