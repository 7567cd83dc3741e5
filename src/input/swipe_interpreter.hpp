#pragma once
// Turns a finished stroke into a shot or a dive. Pure.
#include <optional>
#include <span>

#include "core/records.hpp"
#include "input/swipe_capture.hpp"

namespace zp {

class SwipeInterpreter {
 public:
  static constexpr double MIN_LEN_FRAC = 0.06;
  static constexpr double MAX_DURATION_MS = 1500.0;
  static constexpr double MIN_RISE_FRAC = 0.03;
  static constexpr double AIM_X_LIMIT = 6.0;
  static constexpr double AIM_Y_R0 = 0.8;
  static constexpr double AIM_Y_MAX = 1.35;
  static constexpr double SPEED_MIN = 1.5;
  static constexpr double SPEED_MAX = 8.0;
  static constexpr double CURVE_GAIN = 4.0;
  static constexpr double KEEPER_FULL_FRAC = 0.45;
  static constexpr double GOAL_HALF_WIDTH = 3.66;
  static constexpr double GOAL_HEIGHT = 2.44;

  // ball: the ball's screen position; goal: the goal's bounding rectangle on screen;
  // screen_h: visible height in pixels. Empty when the stroke is no shot.
  static std::optional<ShotChoice> shot_from_swipe(std::span<const Point2> points, std::span<const double> times,
                                                   Point2 ball, const ScreenRect& goal, double screen_h);
  static KeeperChoice keeper_from_swipe(std::span<const Point2> points, std::span<const double> times, double screen_h);
  // Signed largest distance from the chord over the chord's length; positive bows right.
  static double bulge(std::span<const Point2> points);
};

}  // namespace zp
