/*
 * Reads a stroke's end points, length and duration as a shot, or its direction and length as a
 * dive. Distances are compared with the screen height or the ball-to-goal distance, so results do
 * not depend on resolution. Screen y grows downwards, so an upward stroke has a negative dy.
 */
#include "input/swipe_interpreter.hpp"

#include <algorithm>
#include <cmath>

namespace zp {

double SwipeInterpreter::bulge(std::span<const Point2> points) {
  if (points.size() < 2) return 0.0;
  const Point2 a = points.front();
  const double dx = points.back().x - a.x;
  const double dy = points.back().y - a.y;
  const double len = std::sqrt(dx * dx + dy * dy);
  if (len == 0.0) return 0.0;
  double best = 0.0;
  for (const Point2& p : points) {
    // The cross product over the chord length is the signed distance from the chord. For a chord
    // from (0,0) to (0,-100), a point at x 10 gives 10, so the bulge is 0.1 and the curve 0.4.
    const double dist = (dx * (p.y - a.y) - dy * (p.x - a.x)) / len;
    if (std::abs(dist) > std::abs(best)) best = dist;
  }
  return best / len;
}

std::optional<ShotChoice> SwipeInterpreter::shot_from_swipe(std::span<const Point2> points,
                                                            std::span<const double> times, Point2 ball,
                                                            const ScreenRect& goal, double screen_h) {
  if (points.size() < 2 || times.size() != points.size()) return std::nullopt;
  // A goal with no width cannot be aimed at.
  if (!(goal.w > 0.0)) return std::nullopt;
  const Point2 start = points.front();
  const Point2 end = points.back();
  const double dx = end.x - start.x;
  const double dy = end.y - start.y;
  const double len = std::sqrt(dx * dx + dy * dy);
  const double duration = times.back() - times.front();
  if (len < MIN_LEN_FRAC * screen_h || duration > MAX_DURATION_MS) return std::nullopt;
  // Also guarantees that dy is below zero, which the division by dy further down needs.
  if (end.y >= start.y - MIN_RISE_FRAC * screen_h) return std::nullopt;

  const double bottom = goal.y + goal.h;
  const double dist = std::max(ball.y - bottom, 1.0);
  const double rb = (ball.y - goal.y) / dist;
  const double rise = start.y - end.y;
  // A goal drawn no higher than 0.8 D would divide by zero or flip the scale.
  const double span = std::max(rb - AIM_Y_R0, 1e-6);
  // A rise of 0.8 of dist aims at the ground and a rise of rb at the crossbar. With goal.y 100,
  // goal.h 200 and ball.y 700, dist is 400 and rb 1.5; a rise of 460 gives (1.15 - 0.8) / 0.7 =
  // 0.5, so aimY is 1.22.
  const double aimY = std::clamp(((rise / dist) - AIM_Y_R0) / span, 0.0, AIM_Y_MAX) * GOAL_HEIGHT;

  const double ty = bottom - (aimY / GOAL_HEIGHT) * goal.h;
  // Stretches the stroke's direction from the ball up to the aimed height, wherever the finger
  // started.
  const double k = (ty - ball.y) / dy;
  const double x_at_goal = ball.x + dx * k;
  const double u = (x_at_goal - goal.x) / goal.w;
  ShotChoice s;
  // u runs from 0 to 1 across the goal; the limit of 6.0 lies beyond the post at 3.66, so a shot
  // can miss wide.
  s.aimX = std::clamp(-GOAL_HALF_WIDTH + u * 2.0 * GOAL_HALF_WIDTH, -AIM_X_LIMIT, AIM_X_LIMIT);
  s.aimY = aimY;
  const double seconds = std::max(duration, 1.0) / 1000.0;
  // Speed is in ball-to-goal distances per second: 460 px over a dist of 400 in 0.2 s is 5.75, a
  // power of about 0.65.
  s.power = std::clamp(((len / dist) / seconds - SPEED_MIN) / (SPEED_MAX - SPEED_MIN), 0.0, 1.0);
  s.curve = std::clamp(bulge(points) * CURVE_GAIN, -1.0, 1.0);
  return s;
}

KeeperChoice SwipeInterpreter::keeper_from_swipe(std::span<const Point2> points, std::span<const double>,
                                                 double screen_h) {
  if (points.size() < 2) return KeeperChoice{"stay", 0.0};
  const double dx = points.back().x - points.front().x;
  const double dy = points.back().y - points.front().y;
  const double len = std::sqrt(dx * dx + dy * dy);
  if (len < MIN_LEN_FRAC * screen_h || len == 0.0) return KeeperChoice{"stay", 0.0};
  // Full intensity needs 45% of the screen height: 225 px of 1000 gives 0.5.
  const double intensity = screen_h > 0.0 ? std::clamp(len / (KEEPER_FULL_FRAC * screen_h), 0.0, 1.0) : 1.0;
  const bool up = dy < 0.0;
  if (up && std::abs(dx) < 0.4 * std::abs(dy)) return KeeperChoice{"center_high", intensity};
  // The keeper's camera looks out from behind the goal: screen right is negative x, "left".
  const char* side = dx > 0.0 ? "left" : "right";
  // With dx 100, a rise of 60 is high and 40 is low; a downward stroke is always low.
  const bool high = up && std::abs(dy) > 0.5 * std::abs(dx);
  return KeeperChoice{std::string(side) + (high ? "_high" : "_low"), intensity};
}

}  // namespace zp
