/*
 * Tests the kit's widget factories, its palette styles, the cached dot image, the debug arguments
 * and the loading ring. Styles and values are read straight from the widgets, while clicks, layout
 * and rotation run in a headless Ui that is stepped frame by frame. The click sound and the debug
 * arguments are process-wide state in UiKit, so the tests that set them put them back before they
 * end.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ui/kit/loading_ring.hpp"
#include "ui/kit/ui_kit.hpp"
#include "support/headless_ui.hpp"

using namespace zp;
using namespace zp::eng;

namespace {
using zp::test::Ui;

// Counts click sounds for as long as it lives. The callback captures this, so the destructor must
// unhook it before the counter is gone.
struct ClickCounter {
  int clicks = 0;
  ClickCounter() {
    UiKit::set_click_sound([this] { ++clicks; });
  }
  ~ClickCounter() { UiKit::set_click_sound(nullptr); }
};
}  // namespace

// Covers four factories with the same sequence: tap while enabled, while disabled and when enabled
// again.
TEST(UiKit, EveryFactoryButtonClicksOncePerPressAndSetEnabledGates) {
  Ui u;
  ClickCounter cc;
  auto* col = UiKit::column(*u.root);
  Button* buttons[] = {
      col->add(UiKit::button("A", 40, UiKit::LIME, UiKit::NIGHT)),
      col->add(UiKit::ghost_button("B")),
      col->add(UiKit::chip("C", false)),
      col->add(UiKit::link_button("D")),
  };
  u.app.step();
  // Runs on across the buttons because they share one click sound, while presses starts again at 0
  // for each button.
  int expected = 0;
  for (Button* b : buttons) {
    int presses = 0;
    // The handler refers to a local of this round, so a button must not be tapped once its round
    // is over.
    b->pressed.connect([&] { ++presses; });
    u.tap(*b);
    EXPECT_EQ(presses, 1) << b->text();
    EXPECT_EQ(cc.clicks, ++expected) << b->text();
    UiKit::set_enabled(*b, false);
    EXPECT_FLOAT_EQ(b->opacity(), 0.55f);
    // A disabled button must stay silent as well as inert: neither the signal nor the click sound
    // may fire.
    u.tap(*b);
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(cc.clicks, expected);
    UiKit::set_enabled(*b, true);
    EXPECT_FLOAT_EQ(b->opacity(), 1.f);
    u.tap(*b);
    EXPECT_EQ(presses, 2);
    EXPECT_EQ(cc.clicks, ++expected);
  }
}

TEST(UiKit, ButtonStylesFollowThePalette) {
  auto b = UiKit::button("PLAY", 40, UiKit::LIME, UiKit::NIGHT);
  EXPECT_EQ(b->style(ButtonState::Normal).background, UiKit::LIME);
  EXPECT_EQ(b->style(ButtonState::Hover).background, UiKit::lighten(UiKit::LIME, 0.08f));
  EXPECT_EQ(b->style(ButtonState::Pressed).background, UiKit::darken(UiKit::LIME, 0.15f));
  EXPECT_EQ(b->style(ButtonState::Focused).border_width, 3);
  EXPECT_EQ(b->style(ButtonState::Focused).border, UiKit::mix(UiKit::NIGHT, UiKit::LIME, 0.5f));
  // The text colour must hold in every state, so a style added for a new state needs it too.
  for (int s = 0; s < BUTTON_STATES; ++s) EXPECT_EQ(b->style(static_cast<ButtonState>(s)).text, UiKit::NIGHT);
  EXPECT_EQ(b->custom_min_size().h, 96);

  auto g = UiKit::ghost_button("X");
  // A ghost button differs from a filled one in that hovering shows in its border, from darkened
  // MUTED to full MUTED.
  EXPECT_EQ(g->style(ButtonState::Normal).background, UiKit::NIGHT_2);
  EXPECT_EQ(g->style(ButtonState::Normal).border, UiKit::darken(UiKit::MUTED, 0.3f));
  EXPECT_EQ(g->style(ButtonState::Hover).border, UiKit::MUTED);
  EXPECT_EQ(g->style(ButtonState::Focused).border_width, 3);

  auto c = UiKit::chip("C", true);
  // The flag passed to chip() selects it at once, without a tap, and its state() is then Selected
  // rather than Normal.
  EXPECT_TRUE(c->selected());
  EXPECT_EQ(c->state(), ButtonState::Selected);
  EXPECT_EQ(c->style(ButtonState::Selected).background, UiKit::LIME);
  EXPECT_EQ(c->style(ButtonState::Selected).text, UiKit::NIGHT);
  EXPECT_EQ(c->style(ButtonState::Normal).border, UiKit::MUTED);
  EXPECT_FALSE(c->focusable());  // no focus frame

  auto e = UiKit::line_edit("mail", true, 12);
  EXPECT_TRUE(e->secret());
  EXPECT_EQ(e->max_length(), 12);
  EXPECT_EQ(e->look.focus_border, UiKit::LIME);
  EXPECT_EQ(e->look.placeholder, UiKit::darken(UiKit::MUTED, 0.25f));
  EXPECT_EQ(e->look.caret, UiKit::LIME);

  EXPECT_EQ(UiKit::panel()->style().padding[1], 40);
  EXPECT_EQ(UiKit::label("T", 40, UiKit::WHITE, true)->style().font, UiKit::display_font());
  EXPECT_EQ(UiKit::label("T", 40)->style().font, UiKit::body_font(800));
  EXPECT_NE(UiKit::body_font(900), UiKit::body_font(800));
  auto p = UiKit::paragraph("long text", 30);
  EXPECT_TRUE(p->wrap());
  EXPECT_EQ(p->color(), UiKit::MUTED);
}

TEST(UiKit, SliderStepsOfFiveHundredthsWithinZeroAndOne) {
  // Values snap to the nearest step and are clamped: 0.63 / 0.05 = 12.6 rounds to 13 steps, which
  // is 0.65. The comparison has a tolerance because 0.05 is not exact in a float.
  EXPECT_NEAR(UiKit::slider(0.63f)->value(), 0.65f, 1e-6);
  EXPECT_NEAR(UiKit::slider(1.7f)->value(), 1.f, 1e-6);
  EXPECT_NEAR(UiKit::slider(-0.2f)->value(), 0.f, 1e-6);
  EXPECT_NEAR(UiKit::slider(0.5f)->step(), 0.05f, 1e-7);
}

TEST(UiKit, DotImageIsASmoothDiscCachedPerRadiusAndColour) {
  // The image is a square of twice the radius, here 2 * 26 = 52 px. The reference is kept and its
  // address compared below, so the cache must not move an image while others are added.
  const Image& a = UiKit::dot_image(26, UiKit::LIME);
  EXPECT_EQ(a.width, 52);
  // Offset 3 within a pixel's four bytes is its alpha.
  auto alpha = [&](int x, int y) { return a.rgba[(static_cast<std::size_t>(y) * a.width + x) * 4 + 3]; };
  EXPECT_EQ(alpha(26, 26), 255);
  EXPECT_EQ(alpha(0, 0), 0);
  const int edge = alpha(0, 26);  // 25.5 px from the centre: half covered
  EXPECT_GT(edge, 100);
  EXPECT_LT(edge, 160);
  // The same radius and colour must give the very same image, not an equal copy; changing either
  // one gives another.
  EXPECT_EQ(&UiKit::dot_image(26, UiKit::LIME), &a);
  EXPECT_NE(&UiKit::dot_image(26, UiKit::WHITE), &a);
  EXPECT_NE(&UiKit::dot_image(20, UiKit::LIME), &a);
}

TEST(UiKit, DebugArg) {
  // The key must be followed directly by "=": the bare "lang" and "language=x" are passed over,
  // and of the two matching entries the first wins.
  const std::vector<std::string> args = {"gallery=1", "lang", "lang=ro", "lang=en", "language=x"};
  EXPECT_EQ(UiKit::debug_arg(args, "lang"), "ro");
  EXPECT_EQ(UiKit::debug_arg(args, "gallery"), "1");
  EXPECT_EQ(UiKit::debug_arg(args, "shot"), "");
  EXPECT_EQ(UiKit::debug_arg({"lang"}, "lang"), "");
  // An empty value and a missing key both give "", so debug_arg() cannot tell them apart.
  EXPECT_EQ(UiKit::debug_arg({"lang="}, "lang"), "");
  UiKit::set_args({"profile=Ana:1200", "nofps"});
  EXPECT_EQ(UiKit::debug_arg("profile"), "Ana:1200");
  EXPECT_TRUE(UiKit::has_arg("nofps"));
  // has_arg() compares the whole argument, so "profile=Ana:1200" does not count as "profile".
  EXPECT_FALSE(UiKit::has_arg("profile"));
  // Clears the shared arguments so that later tests in the process do not see them.
  UiKit::set_args({});
}

TEST(UiKit, BackdropColumnAndSpacerLayOutTheScreen) {
  Ui u;
  Control* bd = UiKit::backdrop(*u.root);
  VBox* col = UiKit::column(*u.root);
  auto* top = col->add(UiKit::label("T", 40));
  col->add(UiKit::spacer());
  auto* bottom = col->add(UiKit::button("B", 40, UiKit::LIME, UiKit::NIGHT));
  u.app.step();
  EXPECT_EQ(bd->mouse_filter(), MouseFilter::Ignore);
  EXPECT_FLOAT_EQ(bd->size().w, 1080);
  EXPECT_FLOAT_EQ(bd->size().h, 1920);
  // The column keeps a margin of 56 on both sides, which leaves 1080 - 112 = 968 for its children.
  EXPECT_FLOAT_EQ(col->rect().x, 56);
  EXPECT_FLOAT_EQ(col->rect().w, 1080 - 112);
  EXPECT_FLOAT_EQ(top->rect().y, 0);
  // The spacer pushes the button to the bottom margin.
  EXPECT_FLOAT_EQ(col->rect().y + bottom->rect().y + bottom->rect().h, 1920 - 70);
}

TEST(LoadingRing, TurnsOnlyWhileVisibleAboutItsCentre) {
  Ui u;
  auto* ring = u.root->make_child<LoadingRing>();
  ring->set_position({100, 100});
  ring->set_size({200, 200});
  u.backend.set_frame_step(0.05);
  // This first frame adds nothing to the expected angle; the ten in the loop make 10 * 0.05 = 0.5
  // s. At 0.9 turns a second that is 0.45 of a turn, about 2.83 radians.
  u.app.step();
  for (int i = 0; i < 10; ++i) u.app.step();
  constexpr float TAU = 6.2831853f;
  EXPECT_NEAR(ring->rotation(), std::fmod(0.9f * TAU * 0.5f, TAU), 1e-3);
  ring->hide();
  // The angle is held while the ring is hidden, neither reset nor advanced.
  const float held = ring->rotation();
  for (int i = 0; i < 10; ++i) u.app.step();
  EXPECT_FLOAT_EQ(ring->rotation(), held);
  ring->show();
  ring->set_size({300, 300});
  // The pivot is checked after a frame at the new size: half of 300 is 150.
  u.app.step();
  EXPECT_FLOAT_EQ(ring->pivot().x, 150);
  EXPECT_EQ(ring->mouse_filter(), MouseFilter::Ignore);
  EXPECT_FLOAT_EQ(LoadingRing::radius_for({200, 100}), 40);
  EXPECT_FLOAT_EQ(LoadingRing::width_for({200, 200}), 16.6f);
  // In the ratio of the line above, 16.6 / 200, a side of 30 would give about 2.5, so the width
  // has a floor of 4.
  EXPECT_FLOAT_EQ(LoadingRing::width_for({30, 30}), 4);
}
