/*
 * Turns short lists of screen points into shot and keeper choices and compares them with values
 * worked out by hand. The shot tests share one ball, goal and screen height through a helper that
 * spreads the stroke's duration evenly over its points. Distances are measured against D, the 400
 * px from the ball up to the goal line, so the expected numbers follow from ratios to D. Screen y
 * grows downwards, so an upward stroke has a falling y.
 */
#include <gtest/gtest.h>

#include <vector>

#include "input/swipe_interpreter.hpp"

namespace {

using zp::Point2;
using zp::SwipeInterpreter;

// 540 x 960 screen; the goal line 400 px above the ball, the crossbar 500 px above it.
constexpr double H = 960;
const Point2 BALL{270, 800};
// The goal line is the lower edge, 300 + 100 = 400, and the crossbar the upper edge, 300, which is
// 1.25 D above the ball. The centre, x = 270, matches the ball, so a straight stroke aims at 0.
const zp::ScreenRect GOAL{120, 300, 300, 100};

std::optional<zp::ShotChoice> shot(std::vector<Point2> pts, double ms, Point2 ball = BALL) {
  std::vector<double> times;
  for (std::size_t i = 0; i < pts.size(); ++i) times.push_back(ms * static_cast<double>(i) / (pts.size() - 1));
  return SwipeInterpreter::shot_from_swipe(pts, times, ball, GOAL, H);
}

TEST(ShotFromSwipe, NoShotForSlowShortSidewaysOrDownwardStrokes) {
  EXPECT_FALSE(shot({{270, 800}, {270, 300}}, 1600)) << "too slow";
  EXPECT_TRUE(shot({{270, 800}, {270, 300}}, 1500));
  // The rise is 50 px, while 6 % of 960 is 57.6 px.
  EXPECT_FALSE(shot({{270, 800}, {270, 750}}, 100)) << "shorter than 6 % of the height";
  EXPECT_FALSE(shot({{100, 800}, {400, 790}}, 100)) << "sideways";
  EXPECT_FALSE(shot({{270, 500}, {270, 800}}, 100)) << "downwards";
  EXPECT_FALSE(shot({{270, 800}}, 100));
  EXPECT_FALSE(SwipeInterpreter::shot_from_swipe(std::vector<Point2>{{270, 800}, {270, 300}}, std::vector<double>{0},
                                                 BALL, GOAL, H))
      << "times do not match the points";
}

TEST(ShotFromSwipe, RiseSetsTheHeight) {
  EXPECT_DOUBLE_EQ(shot({{270, 800}, {270, 480}}, 200)->aimY, 0.0) << "0.8 D";
  // Height grows linearly from 0 at a rise of 0.8 D to 2.44 at 1.25 D, where the 0.45 used below
  // comes from. Here 500 / 400 = 1.25.
  EXPECT_NEAR(shot({{270, 800}, {270, 300}}, 200)->aimY, 2.44, 1e-12) << "up to the crossbar";
  EXPECT_DOUBLE_EQ(shot({{270, 900}, {270, 0}}, 200)->aimY, 1.35 * 2.44) << "capped";
}

TEST(ShotFromSwipe, DirectionCarriedFromTheBall) {
  // Vertical strokes aim along the ball's own vertical line, wherever they are drawn.
  for (double x : {30.0, 270.0, 500.0}) EXPECT_NEAR(shot({{x, 900}, {x, 400}}, 200)->aimX, 0.0, 1e-12);
  // The ball is 75 px left of the goal's centre, a quarter of its 300 px width, and 1.83 is a
  // quarter of 7.32. The stroke's own x of 270 plays no part.
  EXPECT_NEAR(shot({{270, 900}, {270, 400}}, 200, {195, 800})->aimX, -1.83, 1e-12);
  // A stroke slanted to the right that reaches the goal line at the right post.
  const auto s = shot({{270, 800}, {420, 400}}, 200);
  EXPECT_NEAR(s->aimY, (1.0 - 0.8) / 0.45 * 2.44, 1e-9);
  EXPECT_GT(s->aimX, 3.0);
  EXPECT_DOUBLE_EQ(shot({{270, 800}, {900, 400}}, 200)->aimX, 6.0) << "clamped";
}

TEST(ShotFromSwipe, SpeedSetsThePowerAndZeroDurationCountsAsOneMs) {
  // One ball-to-goal-line distance in 0.2 s is 5 D/s.
  EXPECT_NEAR(shot({{270, 800}, {270, 400}}, 200)->power, (5.0 - 1.5) / 6.5, 1e-12);
  // Power runs from 0 at 1.5 D/s to 1 at 8 D/s; one D in two thirds of a second is the lower end.
  EXPECT_DOUBLE_EQ(shot({{270, 800}, {270, 400}}, 2000.0 / 3)->power, 0.0) << "1.5 D/s";
  EXPECT_DOUBLE_EQ(shot({{270, 800}, {270, 400}}, 0)->power, 1.0);
}

TEST(ShotFromSwipe, BulgeSetsTheCurve) {
  EXPECT_NEAR(shot({{270, 800}, {300, 600}, {270, 400}}, 200)->curve, 0.3, 1e-12) << "bows right";
  EXPECT_NEAR(shot({{270, 800}, {240, 600}, {270, 400}}, 200)->curve, -0.3, 1e-12);
  // The middle point is 130 px off the straight line, against 30 px for 0.3 above, so the curve
  // stops at its limit of 1.
  EXPECT_DOUBLE_EQ(shot({{270, 800}, {400, 600}, {270, 400}}, 200)->curve, 1.0);
  EXPECT_DOUBLE_EQ(shot({{270, 800}, {270, 400}}, 200)->curve, 0.0);
  // Of equal bulges the first counts.
  EXPECT_GT(SwipeInterpreter::bulge(std::vector<Point2>{{0, 100}, {10, 60}, {-10, 40}, {0, 0}}), 0.0);
}

TEST(KeeperFromSwipe, ZonesAndIntensity) {
  struct Case {
    Point2 d;
    const char* zone;
    double intensity;
  };
  // Intensity is the stroke's length over 432 px, 45 % of 960, capped at 1: 500 px gives 1.0.
  // Sides are mirrored, so a stroke to the right of the screen gives a left zone, and a straight
  // downward one counts as right_low.
  const Case cases[] = {
      {{0, 0}, "stay", 0.0},
      {{40, -30}, "stay", 0.0},  // 50 px, under 6 % of 960
      {{0, 200}, "right_low", 200 / 432.0},
      {{200, -50}, "left_low", 206.15528128088303 / 432.0},
      {{-200, -200}, "right_high", 282.842712474619 / 432.0},
      {{0, -500}, "center_high", 1.0},
      {{-100, -400}, "center_high", 412.31056256176606 / 432.0},
      {{-300, 10}, "right_low", 300.1666203960727 / 432.0},
  };
  for (const auto& c : cases) {
    const std::vector<Point2> pts = {{300, 500}, {300 + c.d.x, 500 + c.d.y}};
    // The times are left empty because a keeper choice does not depend on them, whereas a shot is
    // refused when they do not match the points.
    const auto k = SwipeInterpreter::keeper_from_swipe(pts, {}, H);
    EXPECT_EQ(k.zone, c.zone) << c.d.x << "," << c.d.y;
    EXPECT_NEAR(k.intensity, c.intensity, 1e-9) << c.d.x << "," << c.d.y;
  }
  EXPECT_EQ(SwipeInterpreter::keeper_from_swipe(std::vector<Point2>{{1, 1}}, {}, H).zone, "stay");
}

}  // namespace
