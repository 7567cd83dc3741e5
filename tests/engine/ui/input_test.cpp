#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/ui/containers.hpp"
#include "engine/ui/widgets.hpp"
#include "support/headless_ui.hpp"

using namespace zp::eng;

namespace {
// Input the root does not take falls through to the app as unhandled.
struct InputUi : zp::test::Ui {
  InputUi() { root->set_mouse_filter(MouseFilter::Ignore); }
};

// Records what it sees; takes events when told.
class Probe : public Control {
 public:
  Probe(std::string name, std::vector<std::string>& log, bool takes)
      : Control(std::move(name)), log_(log), takes_(takes) {}

 protected:
  bool gui_input(const UiEvent& e) override {
    if (e.type == UiEventType::Down) log_.push_back(name());
    return takes_;
  }

 private:
  std::vector<std::string>& log_;
  bool takes_;
};

Probe* box(Control& parent, std::string name, std::vector<std::string>& log, bool takes, MouseFilter f, Rect r) {
  auto* p = parent.make_child<Probe>(std::move(name), log, takes);
  p->set_mouse_filter(f);
  p->set_position({r.x, r.y});
  p->set_size({r.w, r.h});
  return p;
}
}  // namespace

TEST(Input, RoutingStopsAtTheFirstControlThatTakesAndPassesWhereAsked) {
  InputUi u;
  std::vector<std::string> log;
  // Drawn in this order; the last drawn is on top.
  box(*u.root, "bottom", log, false, MouseFilter::Stop, {0, 0, 500, 500});
  box(*u.root, "pass", log, false, MouseFilter::Pass, {0, 0, 500, 500});
  box(*u.root, "ignored", log, true, MouseFilter::Ignore, {0, 0, 500, 500});
  u.frame();
  u.tap(100, 100);
  EXPECT_EQ(log, (std::vector<std::string>{"pass", "bottom"}));
  EXPECT_TRUE(u.unhandled.empty());
  // Outside every control: the game gets it.
  u.tap(800, 800);
  EXPECT_EQ(u.unhandled, (std::vector<EventType>{EventType::PointerDown, EventType::PointerUp}));
  // A Pass control that handles the event stops it too.
  log.clear();
  auto* taker = box(*u.root, "taker", log, true, MouseFilter::Pass, {0, 0, 200, 200});
  u.frame();
  u.tap(100, 100);
  EXPECT_EQ(log, (std::vector<std::string>{"taker"}));
  // Hidden and fully transparent controls are not hit.
  log.clear();
  taker->set_opacity(0);
  u.frame();
  u.tap(100, 100);
  EXPECT_EQ(log, (std::vector<std::string>{"pass", "bottom"}));
}

TEST(Input, ClippingHidesChildrenOutsideFromTouches) {
  InputUi u;
  std::vector<std::string> log;
  auto* clip = box(*u.root, "clip", log, false, MouseFilter::Ignore, {0, 0, 300, 300});
  clip->set_clip_contents(true);
  box(*clip, "child", log, true, MouseFilter::Stop, {200, 200, 300, 300});
  u.frame();
  u.tap(250, 250);
  u.tap(400, 400);  // on the child, but clipped away
  EXPECT_EQ(log, (std::vector<std::string>{"child"}));
}

TEST(Input, ButtonPressesOnReleaseInsideAndFollowsScaleAboutThePivot) {
  InputUi u;
  auto* b = u.root->make_child<Button>("OK", "f.ttf", 40);
  b->set_position({100, 100});
  b->set_size({200, 100});
  int presses = 0;
  b->pressed.connect([&] { ++presses; });
  u.frame();
  u.tap(150, 150);
  EXPECT_EQ(presses, 1);
  // Released outside: no press; pressed state while the finger is down.
  u.pointer(EventType::PointerDown, 150, 150);
  u.frame();
  EXPECT_EQ(b->state(), ButtonState::Pressed);
  u.pointer(EventType::PointerMove, 600, 600);
  u.pointer(EventType::PointerUp, 600, 600);
  u.frame();
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(b->state(), ButtonState::Focused);  // the first tap gave it focus
  // Popped to twice its size about its centre: it now covers (0..400, 50..250).
  b->set_centred_pivot(true);
  b->set_scale(2.f);
  u.frame();
  u.tap(20, 60);
  EXPECT_EQ(presses, 2);
  // Disabled: it ignores presses but still covers what is below.
  b->set_disabled(true);
  u.tap(150, 150);
  EXPECT_EQ(presses, 2);
  EXPECT_TRUE(u.unhandled.empty());
}

TEST(Input, MouseHoverAndFingersAreSeparate) {
  InputUi u;
  auto* a = u.root->make_child<Button>("A", "f.ttf", 40);
  a->set_position({0, 0});
  a->set_size({200, 200});
  auto* b = u.root->make_child<Button>("B", "f.ttf", 40);
  b->set_position({400, 0});
  b->set_size({200, 200});
  int pa = 0, pb = 0;
  a->pressed.connect([&] { ++pa; });
  b->pressed.connect([&] { ++pb; });
  u.frame();
  u.pointer(EventType::PointerMove, 50, 50, 0, false);
  u.frame();
  EXPECT_EQ(a->state(), ButtonState::Hover);
  // Touches do not hover.
  u.pointer(EventType::PointerMove, 450, 50, 0, true);
  u.frame();
  EXPECT_EQ(b->state(), ButtonState::Normal);
  // The mouse copy the platform makes of a touch is left to the game: one
  // tap is one press, whatever arrives twice.
  auto synth = [&](EventType t) {
    InputEvent e;
    e.type = t;
    e.x = 225;
    e.y = 25;
    e.synthesised_from_touch = true;
    u.backend.push(e);
  };
  u.unhandled.clear();
  u.pointer(EventType::PointerDown, 450, 50, 0, true);
  synth(EventType::PointerDown);
  u.pointer(EventType::PointerUp, 450, 50, 0, true);
  synth(EventType::PointerUp);
  u.frame();
  EXPECT_EQ(pb, 1);
  EXPECT_EQ(u.unhandled, (std::vector<EventType>{EventType::PointerDown, EventType::PointerUp}));
  pb = 0;
  u.unhandled.clear();
  // Two fingers press two buttons at once.
  u.pointer(EventType::PointerDown, 50, 50, 0);
  u.pointer(EventType::PointerDown, 450, 50, 1);
  u.pointer(EventType::PointerUp, 450, 50, 1);
  u.pointer(EventType::PointerUp, 50, 50, 0);
  u.frame();
  EXPECT_EQ(pa, 1);
  EXPECT_EQ(pb, 1);
}

TEST(Input, AFieldAsksForItsKindOfKeyboard) {
  InputUi u;
  auto* mail = u.root->make_child<LineEdit>("mail");
  mail->set_font("f.ttf", 40);
  mail->set_size({800, 100});
  mail->set_keyboard(KeyboardKind::email);
  auto* num = u.root->make_child<LineEdit>("num");
  num->set_font("f.ttf", 40);
  num->set_position({0, 200});
  num->set_size({800, 100});
  num->set_keyboard(KeyboardKind::number);
  u.frame();
  u.tap(400, 50);
  EXPECT_EQ(u.backend.keyboard_kind(), KeyboardKind::email);
  u.tap(400, 250);
  EXPECT_TRUE(u.backend.text_input_active());
  EXPECT_EQ(u.backend.keyboard_kind(), KeyboardKind::number);
}

TEST(Input, LineEditFocusKeyboardAndEditing) {
  InputUi u;
  auto* e = u.root->make_child<LineEdit>("name");
  e->set_font("f.ttf", 40);
  e->set_position({0, 0});
  e->set_size({800, 100});
  e->set_max_length(5);
  std::vector<std::string> changes, submits;
  int focus_in = 0, focus_out = 0;
  e->text_changed.connect([&](const std::string& s) { changes.push_back(s); });
  e->submitted.connect([&](const std::string& s) { submits.push_back(s); });
  e->focus_entered.connect([&] { ++focus_in; });
  e->focus_exited.connect([&] { ++focus_out; });
  u.frame();
  u.tap(400, 50);
  EXPECT_TRUE(e->has_focus());
  EXPECT_TRUE(u.backend.text_input_active());
  EXPECT_EQ(u.backend.keyboard_kind(), KeyboardKind::text);
  u.text("Ș\ntef");  // the newline is not a character of a one-line field
  u.text("an!");     // only "a" still fits in 5
  u.frame();
  EXPECT_EQ(e->text(), "Ștefa");
  EXPECT_EQ(changes, (std::vector<std::string>{"Ștef", "Ștefa"}));
  u.key(Key::Home);
  u.key(Key::Delete);  // a two-byte letter goes whole
  u.key(Key::End);
  u.key(Key::Backspace);
  u.key(Key::Enter);
  u.frame();
  EXPECT_EQ(e->text(), "tef");
  EXPECT_EQ(submits, (std::vector<std::string>{"tef"}));
  e->set_secret(true);
  EXPECT_EQ(e->display_text(), "\u2022\u2022\u2022");
  // Tapping outside every control ends the focus and hides the keyboard.
  u.tap(900, 900);
  EXPECT_FALSE(e->has_focus());
  EXPECT_FALSE(u.backend.text_input_active());
  EXPECT_EQ(focus_in, 1);
  EXPECT_EQ(focus_out, 1);
  // Typing without focus goes nowhere.
  u.text("x");
  u.frame();
  EXPECT_EQ(e->text(), "tef");
}

TEST(Input, FocusedFieldFreedWhileTypingDropsTheFocusSafely) {
  InputUi u;
  auto* e = u.root->make_child<LineEdit>("name");
  e->set_font("f.ttf", 40);
  e->set_size({400, 100});
  u.frame();
  e->grab_focus();
  EXPECT_TRUE(u.backend.text_input_active());
  e->submitted.connect([e](const std::string&) { e->queue_free(); });
  u.key(Key::Enter);
  u.text("late");
  u.frame();
  u.frame();
  EXPECT_EQ(u.app.ui().focused(), nullptr);
  EXPECT_FALSE(u.backend.text_input_active());
}

TEST(Input, TabMovesFocusAndEnterPressesTheFocusedButton) {
  InputUi u;
  auto* v = u.root->make_child<VBox>();
  v->set_preset(Preset::FullRect);
  auto* a = v->make_child<Button>("A", "f.ttf", 40);
  auto* b = v->make_child<Button>("B", "f.ttf", 40);
  int pb = 0;
  b->pressed.connect([&] { ++pb; });
  u.frame();
  u.key(Key::Tab);
  u.key(Key::Tab);
  u.key(Key::Enter);
  u.frame();
  EXPECT_TRUE(b->has_focus());
  EXPECT_FALSE(a->has_focus());
  EXPECT_EQ(pb, 1);
}

TEST(Input, ScrollTakesOverADragFromAButtonAndCoastsToItsEnd) {
  InputUi u;
  auto* sc = u.root->make_child<ScrollContainer>("scroll");
  sc->set_position({0, 0});
  sc->set_size({1080, 1000});
  auto* list = sc->make_child<VBox>("list");
  std::vector<Button*> items;
  int presses = 0;
  for (int i = 0; i < 30; ++i) {
    auto* b = list->make_child<Button>("item", "f.ttf", 40);
    b->set_min_size({0, 100});
    b->pressed.connect([&] { ++presses; });
    items.push_back(b);
  }
  u.frame();
  EXPECT_FLOAT_EQ(sc->max_scroll(), 2000);
  // A short wiggle is still a tap.
  u.pointer(EventType::PointerDown, 500, 500);
  u.pointer(EventType::PointerMove, 500, 510);
  u.pointer(EventType::PointerUp, 500, 510);
  u.frame();
  EXPECT_EQ(presses, 1);
  // A drag upwards over the button scrolls and does not press it.
  u.pointer(EventType::PointerDown, 500, 800);
  u.frame();
  for (int i = 1; i <= 10; ++i) {
    u.pointer(EventType::PointerMove, 500, 800 - 40.f * i);
    u.frame();
  }
  u.pointer(EventType::PointerUp, 500, 400);
  u.frame();
  EXPECT_EQ(presses, 1);
  const float after_drag = sc->scroll();
  EXPECT_GT(after_drag, 300);
  EXPECT_GT(sc->velocity(), 0);
  for (int i = 0; i < 30; ++i) u.frame();
  EXPECT_GT(sc->scroll(), after_drag);  // inertia
  // Held still before the release: no fling.
  u.pointer(EventType::PointerDown, 500, 600);
  u.frame();
  u.pointer(EventType::PointerMove, 500, 500);
  u.frame();
  for (int i = 0; i < 20; ++i) u.frame();
  u.pointer(EventType::PointerUp, 500, 500);
  u.frame();
  EXPECT_LT(std::fabs(sc->velocity()), 10.f);
  for (int i = 0; i < 600; ++i) u.frame();
  EXPECT_LE(sc->scroll(), sc->max_scroll());
  EXPECT_EQ(sc->velocity(), 0);
}

TEST(Input, BackResumeAndQuitReachTheApp) {
  InputUi u;
  int back = 0, resumed = 0;
  u.app.back_requested.connect([&] { ++back; });
  u.app.resumed.connect([&] { ++resumed; });
  InputEvent e;
  e.type = EventType::Back;
  u.backend.push(e);
  e.type = EventType::Resumed;
  u.backend.push(e);
  u.frame();
  EXPECT_EQ(back, 1);
  EXPECT_EQ(resumed, 1);
  e.type = EventType::Quit;
  u.backend.push(e);
  EXPECT_FALSE(u.app.step());
  EXPECT_TRUE(u.app.quitting());
}
