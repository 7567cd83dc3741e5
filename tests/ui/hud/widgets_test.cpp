/*
 * Tests the two match widgets, first through their plain state and geometry functions and then by
 * their pixels. The first tests need no window: they set results or a time and read back slots,
 * figures and colours. DrawTest mounts both widgets in a rasterising headless app, where a test
 * changes a widget, calls frame() and then probes the image that frame() read back.
 */
#include <gtest/gtest.h>

#include "hud_fixture.hpp"
#include "ui/hud/score_dots.hpp"
#include "ui/hud/timer_ring.hpp"
#include "ui/kit/ui_kit.hpp"

namespace zp::test {
namespace {

TEST(ScoreDots, SlotsAreTheLargerOfTheMinimumAndTheKicks) {
  ScoreDots d(UiKit::LIME);
  EXPECT_EQ(d.slots(), 5);
  d.set_results({true, false});
  EXPECT_EQ(d.slots(), 5);
  // Seven results outgrow the default minimum of 5, so the row gets a slot for each kick.
  d.set_results({true, false, true, true, false, true, false});
  EXPECT_EQ(d.slots(), 7);
  d.set_min_slots(2);
  d.set_results({true});
  EXPECT_EQ(d.slots(), 2);
  EXPECT_EQ(d.custom_min_size(), (eng::Size2{200, 36}));
}

TEST(ScoreDots, Geometry) {
  // The step is 200 / 5 = 40, and a dot sits in the middle of its step: slot 0 at 20, slot 4 at
  // 4.5 * 40 = 180.
  auto s = ScoreDots::slot_geometry({200, 36}, 5, 0);
  EXPECT_FLOAT_EQ(s.centre.x, 20);
  EXPECT_FLOAT_EQ(s.centre.y, 18);
  EXPECT_FLOAT_EQ(s.radius, 13);
  s = ScoreDots::slot_geometry({200, 36}, 5, 4);
  EXPECT_FLOAT_EQ(s.centre.x, 180);
  // Here the step is 200 / 8 = 25, so slot 1 is centred at 1.5 * 25 = 37.5.
  s = ScoreDots::slot_geometry({200, 36}, 8, 1);  // narrower steps, smaller dots
  EXPECT_FLOAT_EQ(s.centre.x, 37.5f);
  EXPECT_FLOAT_EQ(s.radius, 9);
  // 400 / 3 would give steps of 133; the cap of 40 puts slot 2 at 2.5 * 40 = 100, so the row
  // starts at the left and leaves the rest empty.
  s = ScoreDots::slot_geometry({400, 40}, 3, 2);  // never wider than 40 a step
  EXPECT_FLOAT_EQ(s.centre.x, 100);
}

TEST(TimerRing, ColourAndFigureFollowTheTimeLeft) {
  TimerRing r;
  EXPECT_DOUBLE_EQ(r.seconds_left(), 6.0);
  EXPECT_EQ(r.figure(), "6");
  // The figure rounds up, so 1.9 s reads "2" and 2.01 s reads "3". CORAL begins at exactly 2.0 s
  // and depends on the seconds, not on the fraction.
  r.set_time(0.3f, 1.9);
  EXPECT_EQ(r.arc_color(), UiKit::CORAL);
  EXPECT_EQ(r.figure(), "2");
  r.set_time(0.4f, 2.0);
  EXPECT_EQ(r.arc_color(), UiKit::CORAL);
  r.set_time(0.4f, 2.01);
  EXPECT_EQ(r.arc_color(), UiKit::LIME);
  EXPECT_EQ(r.figure(), "3");
  // Out-of-range fractions are clamped to 0..1, and a negative time reads "0".
  r.set_time(1.7f, 6.0);
  EXPECT_FLOAT_EQ(r.fraction(), 1.f);
  EXPECT_EQ(r.figure(), "6");
  r.set_time(-0.2f, -1);
  EXPECT_FLOAT_EQ(r.fraction(), 0.f);
  EXPECT_EQ(r.figure(), "0");
  EXPECT_EQ(r.custom_min_size(), (eng::Size2{120, 120}));
  EXPECT_FLOAT_EQ(TimerRing::radius_for({200, 160}), 72);
}

// Drawn through the headless rasteriser at the reference size (1 px = 1 unit).
struct DrawTest : HudFixture {
  void SetUp() override {
    HudFixture::SetUp();
    backend.resize(1080, 1920);
    backend.set_rasterise(true);
    auto root = std::make_unique<eng::Control>("screen");
    root->set_preset(eng::Preset::FullRect);
    // The raw pointers are taken while the tree is being built, because mount() receives the
    // ownership of root afterwards.
    dots = root->add(std::make_unique<ScoreDots>(UiKit::LIME));
    dots->set_offsets(100, 100, 300, 136);
    ring = root->add(std::make_unique<TimerRing>());
    ring->set_offsets(500, 500, 700, 700);
    mount(std::move(root));
  }
  // Reads the image of the last frame(), four bytes to a pixel; x and y must lie inside it.
  std::array<int, 3> px(int x, int y) {
    const std::uint8_t* q = &img.rgba[(static_cast<std::size_t>(y) * img.width + x) * 4];
    return {q[0], q[1], q[2]};
  }
  // The packed colour has red in its lowest byte, then green and blue; alpha is not compared.
  static bool near(std::array<int, 3> p, Color c, int tol = 16) {
    const auto v = c.to_rgba8();
    return std::abs(p[0] - int(v & 0xFF)) <= tol && std::abs(p[1] - int((v >> 8) & 0xFF)) <= tol &&
           std::abs(p[2] - int((v >> 16) & 0xFF)) <= tol;
  }
  // Returns void because the ASSERT macros need it. Call it after each change to a widget, or px()
  // still reads the earlier picture.
  void frame() {
    app.step();
    ASSERT_TRUE(backend.read_pixels(img));
  }
  ScoreDots* dots = nullptr;
  TimerRing* ring = nullptr;
  eng::Image img;
};

TEST_F(DrawTest, DotsShowScoredMissedAndOpenSlots) {
  dots->set_results({true, false});
  frame();
  ASSERT_EQ(img.width, 1080);
  // The row starts at (100, 100), so slot 0 with its local centre (20, 18) is at (120, 118); the
  // next ones follow 40 px apart.
  EXPECT_TRUE(near(px(120, 118), UiKit::LIME));       // scored: filled disc
  EXPECT_TRUE(near(px(160, 118), UiKit::CORAL, 40));  // missed: crossed at its centre
  EXPECT_LT(px(200, 118)[1], 10);                     // still to come: an open ring
  // One radius of 13 to the right of the third centre lies on the outline, which is dimmer than a
  // full colour.
  const auto rim = px(200 + 13, 118);
  EXPECT_GT(rim[0], 50);
  EXPECT_LT(rim[0], 140);
}

TEST_F(DrawTest, RingArcRunsClockwiseFromTheTop) {
  ring->set_time(0.3f, 4.0);
  frame();
  // The ring's box runs from 500 to 700, which puts its centre at 600; 92 px out lies on the arc's
  // stroke.
  const int cx = 600, cy = 600, r = 92;
  // A fraction of 0.3 is 108 degrees, so the arc covers the points at 0 and 90 but not those at
  // 180 and 270.
  EXPECT_TRUE(near(px(cx + 3, cy - r), UiKit::LIME, 30));  // just after the top
  EXPECT_TRUE(near(px(cx + r, cy), UiKit::LIME, 30));      // a quarter turn on
  EXPECT_FALSE(near(px(cx, cy + r), UiKit::LIME, 60));     // past the arc's end
  EXPECT_FALSE(near(px(cx - r, cy), UiKit::LIME, 60));
  ring->set_time(1.f, 1.5);
  frame();
  for (auto [x, y] : {std::pair{cx, cy - r}, {cx + r, cy}, {cx, cy + r}, {cx - r, cy}})
    EXPECT_TRUE(near(px(x, y), UiKit::CORAL, 30)) << x << "," << y;
  // The dark disc behind it.
  EXPECT_TRUE(near(px(cx - r + 14, cy), UiKit::darken(UiKit::NIGHT, 0.25f), 8));
}

}  // namespace
}  // namespace zp::test
