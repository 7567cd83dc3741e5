/*
 * Checks how the hand hint spaces the points of a path, times its swipe and tap cycles and draws
 * itself. Most tests start a gesture on a hint outside any tree and ask look_at for the state at a
 * chosen second, so no frames have to run. Time in the cycle moves through advance, wraps at the
 * cycle's length and returns to zero with a new play or a stop. Where layout or pixels matter, an
 * app on the headless backend hosts the hint, and a frame has to run before its size can be relied
 * on.
 */
#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/backend/headless/headless_backend.hpp"
#include "tutorial/hand_hint.hpp"
#include "ui/kit/ui_kit.hpp"
#include "support/shot_dir.hpp"

using namespace zp;
using zp::eng::App;
using zp::eng::HeadlessBackend;
using zp::eng::Image;
using zp::eng::Preset;
using zp::eng::Vec2;

namespace {
float dist(Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

// A hint filling a 1080x1920 space, outside any tree.
struct SizedHint : HandHint {
  // No parent lays this hint out, so it gets its size by hand.
  SizedHint() { set_size({1080, 1920}); }
};
}  // namespace

TEST(HandHintResample, FortyEightEvenPointsAlongABentPath) {
  // An L of length 300 + 400, the corner given as a point.
  const std::vector<Vec2> pts{{0, 0}, {300, 0}, {300, 400}};
  const auto r = HandHint::resample(pts, HandHint::RESAMPLE);
  ASSERT_EQ(r.size(), 48u);
  EXPECT_FLOAT_EQ(r.front().x, 0);
  EXPECT_FLOAT_EQ(r.back().x, 300);
  EXPECT_FLOAT_EQ(r.back().y, 400);
  // 48 points leave 47 gaps of about 14.89 each. The corner at 300 falls between points 20 and 21,
  // so it needn't be a point of the result itself.
  const float step = 700.f / 47;
  // Measured along the path, every point is one step further.
  for (std::size_t i = 0; i < r.size(); ++i) {
    // Distance along the L: x on the first leg, 300 plus y on the second. The point (300, 100) is
    // at 400.
    const float s = r[i].y > 0 ? 300 + r[i].y : r[i].x;
    EXPECT_NEAR(s, step * static_cast<float>(i), 0.01f) << i;
    EXPECT_TRUE(r[i].y == 0 || std::abs(r[i].x - 300) < 1e-3f) << "off the path at " << i;
  }
}

TEST(HandHintResample, RepeatedPointsAndAStillPathDoNotBreakIt) {
  // The repeats add segments of zero length, which must neither divide by zero nor take up points;
  // the spacing still comes from the real length of 100.
  const std::vector<Vec2> dup{{10, 10}, {10, 10}, {110, 10}, {110, 10}};
  const auto r = HandHint::resample(dup, 48);
  ASSERT_EQ(r.size(), 48u);
  for (std::size_t i = 1; i < r.size(); ++i) EXPECT_NEAR(dist(r[i - 1], r[i]), 100.f / 47, 1e-3f);
  const std::vector<Vec2> still{{5, 5}, {5, 5}};
  for (const Vec2& p : HandHint::resample(still, 48)) EXPECT_FLOAT_EQ(p.x, 5);
}

TEST(HandHint, CycleLengthsAndTheShortestStroke) {
  SizedHint h;
  const std::vector<Vec2> pts{{500, 1500}, {540, 700}};
  h.play_swipe(pts, 320);
  EXPECT_EQ(h.mode_name(), "swipe");
  EXPECT_EQ(h.path().size(), 48u);
  // 1.55 seconds of fixed phases plus the 0.32 of movement.
  EXPECT_NEAR(h.cycle_length(), 1.87, 1e-9);
  h.play_swipe(pts, 50);
  // A stroke of 50 ms is raised to 120, so the cycle is 1.55 + 0.12.
  EXPECT_EQ(h.movement_ms(), 120);
  EXPECT_NEAR(h.cycle_length(), 1.67, 1e-9);
  h.play_tap({100, 100});
  EXPECT_NEAR(h.cycle_length(), 1.3, 1e-9);
}

TEST(HandHint, TooFewPointsPlayATap) {
  HeadlessBackend backend(540, 960);
  App app(backend, nullptr);
  auto* h = app.tree().root().make_child<HandHint>();
  h->set_preset(Preset::FullRect);
  // One frame lays the hint out. Without it the hint would have no size to find its middle from
  // when it gets no points.
  app.run(1);
  const std::vector<Vec2> one{{200, 300}};
  h->play_swipe(one, 320);
  EXPECT_EQ(h->mode_name(), "tap");
  ASSERT_EQ(h->path().size(), 1u);
  EXPECT_FLOAT_EQ(h->path()[0].x, 200);
  EXPECT_FLOAT_EQ(h->path()[0].y, 300);
  h->play_swipe({}, 320);
  EXPECT_EQ(h->mode_name(), "tap");
  // With no points the tap lands in the middle of the 1080x1920 layout space, which is twice the
  // backend's 540x960 pixels.
  EXPECT_FLOAT_EQ(h->path()[0].x, 540);
  EXPECT_FLOAT_EQ(h->path()[0].y, 960);
  EXPECT_TRUE(h->visible());
}

TEST(HandHint, CycleWrapsAndANewPlayRestartsIt) {
  SizedHint h;
  const std::vector<Vec2> pts{{0, 0}, {0, -500}};
  h.play_swipe(pts, 320);
  h.advance(1.0);
  h.advance(1.0);
  // Two seconds run past the end once, and the remainder of 0.13 is kept instead of restarting at
  // zero.
  EXPECT_NEAR(h.cycle_time(), 2.0 - 1.87, 1e-9);
  h.play_tap({1, 1});
  EXPECT_EQ(h.cycle_time(), 0);
}

TEST(HandHint, StrokeTimeline) {
  SizedHint h;
  const std::vector<Vec2> pts{{500, 1500}, {500, 700}};
  h.play_swipe(pts, 320);
  // Before the movement: the hand presses at the start, no arrow.
  auto l = h.look_at(0.30);
  EXPECT_TRUE(l.shown);
  EXPECT_FLOAT_EQ(l.progress, 0);
  EXPECT_FLOAT_EQ(l.tip.y, 1500);
  EXPECT_FALSE(l.arrow);
  EXPECT_GT(l.press_radius, 0);
  // Halfway through the movement the tip is halfway up.
  l = h.look_at(0.35 + 0.16);
  // The movement starts at 0.35 and lasts 0.32, so 0.16 in is its middle. This fixes only the
  // midpoint, not an even speed on the way.
  EXPECT_NEAR(l.progress, 0.5, 1e-4);
  EXPECT_NEAR(l.tip.y, 1100, 0.5);
  EXPECT_FALSE(l.arrow);
  EXPECT_FLOAT_EQ(l.alpha, 1);
  // At the end: the arrowhead points on along the stroke, no press circle.
  l = h.look_at(0.35 + 0.32 + 0.05);
  ASSERT_TRUE(l.arrow);
  // Up is towards smaller y: the point of the arrow is 26 beyond the path's end at 700, and its
  // two wings lie 6 behind it, 44 apart.
  EXPECT_NEAR(l.arrow_pts[0].y, 700 - 26, 1e-3);
  EXPECT_NEAR(l.arrow_pts[1].y, 706, 1e-3);
  EXPECT_NEAR(std::abs(l.arrow_pts[1].x - l.arrow_pts[2].x), 44, 1e-3);
  EXPECT_EQ(l.press_radius, 0);
  EXPECT_FLOAT_EQ(l.hand_scale, 1 - 0.06f * l.press);
  // Mid-fade: fainter; after the fade and in the pause: nothing.
  l = h.look_at(0.35 + 0.32 + 0.45 + 0.15);
  EXPECT_TRUE(l.arrow);
  // Half of the 0.3 second fade has passed. It ends at 1.42, and the rest of the 1.87 cycle is the
  // pause.
  EXPECT_NEAR(l.alpha, 0.5, 1e-3);
  EXPECT_FALSE(h.look_at(0.35 + 0.32 + 0.45 + 0.3).shown);
  EXPECT_FALSE(h.look_at(1.8).shown);
}

TEST(HandHint, TapTimeline) {
  SizedHint h;
  h.play_tap({300, 400});
  auto l = h.look_at(0.1);  // hovering 10 px below, no ring, no press
  EXPECT_FLOAT_EQ(l.hand_at.y, 410);
  EXPECT_LT(l.ring, 0);
  EXPECT_EQ(l.press_radius, 0);
  l = h.look_at(0.45);  // pressed: dips 14 px, ring has begun
  EXPECT_FLOAT_EQ(l.press, 1);
  EXPECT_FLOAT_EQ(l.hand_at.y, 396);
  EXPECT_FLOAT_EQ(l.hand_scale, 0.94f);
  // The ring starts at 0.4 and takes 0.6 seconds, so it is gone by 1.1, where a negative value
  // again means no ring.
  EXPECT_NEAR(l.ring, 0.05 / 0.6, 1e-4);
  EXPECT_FLOAT_EQ(l.press_alpha, 0.5f);
  EXPECT_LT(h.look_at(1.1).ring, 0);
  EXPECT_FLOAT_EQ(h.look_at(1.2).hand_alpha, 1);
}

TEST(HandHint, StopShowsAndAdvancesNothing) {
  SizedHint h;
  const std::vector<Vec2> pts{{0, 0}, {100, 0}};
  h.play_swipe(pts, 320);
  h.advance(0.5);
  h.stop();
  EXPECT_EQ(h.mode_name(), "");
  EXPECT_FALSE(h.visible());
  h.advance(0.5);
  EXPECT_EQ(h.cycle_time(), 0);
  // Without the stop, 0.5 would fall in the middle of the swipe's movement.
  EXPECT_FALSE(h.look_at(0.5).shown);
}

// Through the headless rasteriser: the hand mid-stroke, saved for a look.
TEST(HandHintDraw, HandMidStrokeOnTheNightBackground) {
  HeadlessBackend backend(540, 960);
  backend.set_clear_color(*Color::parse("#2f7a3a"));
  // A zero step keeps the clock still while frames run, so the drawn hand is where look_at says
  // the tip is.
  backend.set_frame_step(0);
  App app(backend, nullptr);
  auto* h = app.tree().root().make_child<HandHint>();
  h->set_preset(Preset::FullRect);
  app.run(1);
  const std::vector<Vec2> pts{{540, 1500}, {600, 1100}, {700, 700}};
  h->play_swipe(pts, 320);
  h->advance(0.35 + 0.2);
  const auto tip = h->look_at(h->cycle_time()).tip;
  app.run(1);
  Image img;
  ASSERT_TRUE(backend.read_pixels(img));
  stbi_write_png((zp::test::shot_dir() / "hand_hint_mid_stroke.png").string().c_str(), img.width, img.height, 4,
                 img.rgba.data(), img.width * 4);
  auto px = [&](float ux, float uy) {
    // Takes layout coordinates and halves them, as the image is half the layout's size; each pixel
    // is four bytes.
    const int x = static_cast<int>(ux / 2), y = static_cast<int>(uy / 2);
    const std::uint8_t* p = &img.rgba[(static_cast<std::size_t>(y) * img.width + x) * 4];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  // Skin a little below the fingertip (inside the finger), trail near the start.
  const auto skin = px(tip.x + 8, tip.y + 40);
  EXPECT_GT(skin[0], 220);
  // Blue tells skin from grass: the background's blue is only 58.
  EXPECT_GT(skin[2], 200);
  const auto trail = px(540 + 3, 1480);
  EXPECT_GT(trail[0], 120);  // whitened green
  const auto grass = px(100, 100);
  // The plain background has a red of 47, well below what the trail's whitening must reach.
  EXPECT_LT(grass[0], 70);
}
