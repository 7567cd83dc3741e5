/*
 * Checks how buttons, sliders, labels and tweens behave, mostly on a headless UI. Some tests call
 * the widgets directly; the slider drag goes the whole way, from events pushed into the backend
 * through an app step to the widget's signal. Signals are collected in vectors, so the tests see
 * how often they fire as well as the final state. Where a widget sits in the tree, a step has to
 * run before its layout, drawing or tweens can be checked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/ui/tweens.hpp"
#include "engine/ui/widgets.hpp"
#include "support/headless_ui.hpp"

using namespace zp::eng;
using zp::Color;

namespace {
using WidgetUi = zp::test::Ui;
}  // namespace

TEST(Button, GroupKeepsExactlyOneSelected) {
  WidgetUi u;
  auto group = std::make_shared<ButtonGroup>();
  std::vector<Button*> chips;
  for (int i = 0; i < 3; ++i) {
    auto* b = u.root->make_child<Button>("chip", "f.ttf", 30);
    b->set_group(group);
    chips.push_back(b);
  }
  std::vector<Button*> changes;
  group->changed.connect([&](Button* b) { changes.push_back(b); });
  // Selecting from code changes the group without raising its signal. The list of changes checked
  // below holds only the later press on chips[2].
  chips[1]->set_selected(true);
  EXPECT_EQ(group->selected(), chips[1]);
  chips[2]->press();
  EXPECT_FALSE(chips[1]->selected());
  EXPECT_TRUE(chips[2]->selected());
  chips[2]->press();  // pressing the selected one keeps it
  EXPECT_TRUE(chips[2]->selected());
  EXPECT_EQ(changes, (std::vector<Button*>{chips[2]}));
  EXPECT_EQ(chips[2]->state(), ButtonState::Selected);
  // A chip that leaves for good leaves the group too.
  u.root->remove_child(chips[0]).reset();
  chips[1]->press();
  EXPECT_EQ(group->buttons().size(), 2u);
  EXPECT_EQ(group->selected(), chips[1]);
}

TEST(Button, ToggleWithoutGroupFlipsAndDisabledDoesNothing) {
  Button b("x");
  b.set_toggle_mode(true);
  std::vector<bool> seen;
  b.toggled.connect([&](bool on) { seen.push_back(on); });
  b.press();
  b.press();
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  b.set_disabled(true);
  // A disabled button ignores the press, so the signal count stays at two.
  b.press();
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(b.state(), ButtonState::Disabled);
}

TEST(Slider, SnapsToStepsAndStaysInRange) {
  struct Case {
    float in, out;
  };
  Slider s;
  s.set_range(0, 1, 0.05f);
  // Values go to the nearest step: 0.63 / 0.05 = 12.6 rounds to 13 steps, 0.65, while 12.4 rounds
  // down to 0.6. NaN fails every comparison, so a plain clamp would let it through; here it must
  // end as 0.
  for (Case c : {Case{0.63f, 0.65f}, Case{0.62f, 0.6f}, Case{2.f, 1.f}, Case{-1.f, 0.f},
                 Case{std::numeric_limits<float>::quiet_NaN(), 0.f}}) {
    s.set_value(c.in);
    EXPECT_NEAR(s.value(), c.out, 1e-6) << c.in;
  }
}

TEST(Slider, DragFollowsTheFingerAndReportsChanges) {
  WidgetUi u;
  auto* s = u.root->make_child<Slider>();
  s->set_anchors(0, 0, 0, 0);
  s->set_offsets(0, 0, 1052, 72);  // the handle travels 1000 px
  s->set_range(0, 1, 0.05f);
  std::vector<float> values;
  s->value_changed.connect([&](float v) { values.push_back(v); });
  // The slider needs a laid-out rectangle before a pointer can hit it.
  u.app.step();
  auto at = [&](EventType t, float x) {
    InputEvent e;
    e.type = t;
    // Events carry window pixels, so reference positions are halved by the UI scale.
    e.x = x * 0.5f;
    e.y = 36 * 0.5f;
    e.is_touch = true;
    u.backend.push(e);
  };
  // Travel of 1000 in a width of 1052 leaves 26 at each end. A touch at 26 + 630 therefore means
  // 0.63, which snaps to 0.65.
  at(EventType::PointerDown, 26 + 630);
  u.app.step();
  EXPECT_TRUE(s->dragging());
  at(EventType::PointerMove, 26 + 2000);  // beyond the end
  at(EventType::PointerUp, 26 + 2000);
  u.app.step();
  EXPECT_FALSE(s->dragging());
  // The move and the release land on the same clamped value, 1, so together they report one
  // change.
  ASSERT_EQ(values.size(), 2u);
  EXPECT_NEAR(values[0], 0.65f, 1e-6);
  EXPECT_NEAR(values[1], 1.f, 1e-6);
}

TEST(Label, DrawsItsTextWithTheAtlasAtTheScaledSize) {
  WidgetUi u;
  auto* l = u.root->make_child<Label>("abc", TextStyle{"f.ttf", 40, Color(1, 0, 0, 1)});
  l->set_position({100, 100});
  u.app.step();
  const DrawList& dl = u.app.draw_list();
  ASSERT_EQ(dl.cmds.size(), 1u);
  EXPECT_EQ(dl.cmds[0].texture, 7u);
  EXPECT_TRUE(dl.cmds[0].alpha_texture);
  EXPECT_EQ(dl.vertices.size(), 12u);  // three glyph quads
  // Glyphs of a 20 px font, placed on whole window pixels.
  const Vertex2D& v0 = dl.vertices[0];
  EXPECT_FLOAT_EQ(v0.x, std::round(v0.x));
  // Vertices 0 and 1 are the two ends of one horizontal edge, so their distance is the glyph's
  // drawn width.
  EXPECT_FLOAT_EQ(dl.vertices[1].x - v0.x, 8.f);  // 0.4 * 20 px
  EXPECT_EQ(v0.rgba, Color(1, 0, 0, 1).to_rgba8());
}

TEST(ControlTweens, PopAndFadeThenTheControlGoesMidTween) {
  WidgetUi u;
  auto* flash = u.root->make_child<Label>("GOL", TextStyle{"f.ttf", 120});
  flash->set_centred_pivot(true);
  flash->set_scale(0.4f);
  auto t = u.app.tree().create_tween(flash);
  tween_scale(*t, *flash, 1.08f, 0.18, Ease::BackOut);
  tween_scale(*t, *flash, 1.0f, 0.1);
  t->delay(0.9);
  tween_opacity(*t, *flash, 0.f, 0.25);
  t->call([flash] { flash->hide(); });
  // A fixed step makes the timeline exact: 0.18 + 0.1 + 0.9 + 0.25 = 1.43 seconds. The first 20
  // steps cover the pop, and 160 steps, 1.6 seconds, run past the hide call.
  u.backend.set_frame_step(0.01);
  float peak = 0;
  for (int i = 0; i < 20; ++i) {
    u.app.step();
    peak = std::max(peak, flash->scale().x);
  }
  EXPECT_GT(peak, 1.08f - 1e-3f);
  for (int i = 0; i < 140; ++i) u.app.step();
  EXPECT_FALSE(flash->visible());
  EXPECT_FLOAT_EQ(flash->opacity(), 0.f);
  EXPECT_FLOAT_EQ(flash->scale().x, 1.f);
  // A tween owned by a control that is freed stops without touching it (ASan checks).
  auto* other = u.root->make_child<Control>("other");
  auto t2 = u.app.tree().create_tween(other);
  tween_opacity(*t2, *other, 0.f, 1.0);
  // The control is freed during the steps that follow. Five steps are only 0.05 of the tween's 1.0
  // second, so it cannot have stopped by finishing. The test's own t2 keeps the tween object
  // available for the question.
  other->queue_free();
  for (int i = 0; i < 5; ++i) u.app.step();
  EXPECT_FALSE(t2->running());
}
