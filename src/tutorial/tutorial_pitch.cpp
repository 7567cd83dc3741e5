/*
 * Draws a plain view of a penalty and plays an already resolved kick as a timed animation.
 * play_shot() stores the result and restarts the clock, process() advances it and reports the
 * outcome when the duration is over, and draw() derives ball and keeper from the stored result and
 * the elapsed time. The last pose therefore stays on screen until reset_for_kick() drops the
 * result. Metres are mapped to pixels of the reference view, and the screen transform turns those
 * into window pixels for callers.
 */
#include "tutorial/tutorial_pitch.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/kit/ui_kit.hpp"

namespace zp {

using namespace eng;

namespace {
// The flat view in local pixels of the 1080x1920 reference.
constexpr float kGoalLeft = 140, kGoalRight = 940, kBarY = 640;
// The 7.32 m goal width spans 800 px, so a metre is about 109.3 px and the goal line lies at 640 +
// 2.44 * 109.3, about 906.7.
constexpr float kPxPerM = (kGoalRight - kGoalLeft) / 7.32f;
constexpr float kLineY = kBarY + 2.44f * kPxPerM;
constexpr Vec2 kSpot{540, 1500};
constexpr float kSpotZ = 11;
const Color kGrass = *Color::parse("#2f7a3a");
const Color kGrassDark = *Color::parse("#286a32");
const Color kKeeper = *Color::parse("#ff9f1c");
const Color kDummy = *Color::parse("#ffd23f");

float smooth(float x) {
  x = std::clamp(x, 0.f, 1.f);
  return x * x * (3 - 2 * x);
}
// Depth: the goal line is at scale 1, the spot nearer and larger.
float depth_y(double z) { return kLineY + static_cast<float>(z / kSpotZ) * (kSpot.y - kLineY); }
// Halfway to the spot, at z = 5.5, the scale is 1.3; at the spot itself it is 1.6.
float depth_scale(double z) { return 1.f + static_cast<float>(z / kSpotZ) * 0.6f; }
}  // namespace

FlatPitch::FlatPitch() : Control("flat_pitch") { set_mouse_filter(MouseFilter::Ignore); }

// Without a result draw() puts the ball back on the spot and the keeper upright. Role, dummy and
// keeper visibility are kept.
void FlatPitch::reset_for_kick() {
  playing_ = false;
  result_.reset();
  t_ = 0;
}

void FlatPitch::set_role_view(std::string_view role, bool) { role_ = std::string(role); }

void FlatPitch::play_shot(const ShotResult& r) {
  result_ = r;
  playing_ = true;
  t_ = 0;
}

Vec2 FlatPitch::to_local(double x, double y) const {
  return {540 + static_cast<float>(x) * kPxPerM, kLineY - static_cast<float>(y) * kPxPerM};
}

Rect FlatPitch::goal_local() const { return {kGoalLeft, kBarY, kGoalRight - kGoalLeft, kLineY - kBarY}; }

Point2 FlatPitch::ball_screen_pos() const {
  const Vec2 p = screen_transform().apply(kSpot);
  return {p.x, p.y};
}

ScreenRect FlatPitch::goal_screen_rect() const {
  const Rect g = goal_local();
  // Two opposite corners describe the goal as long as the transform moves and scales without
  // rotating.
  const Vec2 a = screen_transform().apply({g.x, g.y});
  const Vec2 b = screen_transform().apply({g.x + g.w, g.y + g.h});
  return {a.x, a.y, b.x - a.x, b.y - a.y};
}

void FlatPitch::process(double dt) {
  if (!stages_reported_ && ++frames_ >= 2) {
    stages_reported_ = true;
    if (on_stages_done) on_stages_done();
  }
  if (!playing_ || !result_) return;
  t_ += dt;
  if (t_ >= total_duration(*result_)) {
    // Cleared before the callback, so that a listener may start the next kick with play_shot() at
    // once. The outcome is copied for the same reason: the listener may replace the result.
    playing_ = false;
    const std::string outcome(to_string(result_->outcome));
    if (on_shot_finished) on_shot_finished(outcome);
  }
}

void FlatPitch::draw(Canvas& c) {
  const Size2 s = size();
  // Mown stripes, the six-yard box and the spot.
  c.rect({0, 0, s.w, s.h}, kGrass);
  for (int i = 0; i < 8; i += 2)
    c.rect({0, kLineY + static_cast<float>(i) * 130.f, s.w, 130}, kGrassDark);
  c.rect({0, 0, s.w, kBarY - 60}, UiKit::NIGHT_2);
  const Color chalk = UiKit::WHITE.with_alpha(0.8f);
  c.line({0, kLineY}, {s.w, kLineY}, chalk, 5);
  c.disc(kSpot, 9, chalk);
  // Net and frame.
  const Rect g = goal_local();
  c.rect(g, UiKit::WHITE.with_alpha(0.08f));
  for (float x = g.x + 40; x < g.x + g.w; x += 40) c.line({x, g.y}, {x, g.y + g.h}, UiKit::WHITE.with_alpha(0.18f), 2);
  for (float y = g.y + 40; y < g.y + g.h; y += 40) c.line({g.x, y}, {g.x + g.w, y}, UiKit::WHITE.with_alpha(0.18f), 2);
  const Vec2 frame[4] = {{g.x, g.y + g.h}, {g.x, g.y}, {g.x + g.w, g.y}, {g.x + g.w, g.y + g.h}};
  c.polyline(frame, UiKit::WHITE, 14);

  // Progress of the flight from 0 to 1, counted from the end of the run-up. The 0.05 s floor
  // prevents a division by zero.
  const float k = result_ ? smooth(static_cast<float>((t_ - RUNUP) / std::max(0.05, result_->flightTime))) : 0.f;
  const bool flying = result_ && t_ > RUNUP;
  // Keeper: a figure on the line that leans towards its dive point.
  if (keeper_visible_) {
    Vec2 base = to_local(0, 0);
    Vec2 head = to_local(0, 1.75);
    if (flying) {
      // The head travels the whole way to the dive point, kept at least 0.3 m up, while the feet
      // slide 40% of the way along the line.
      const Vec2 target = to_local(result_->keeperX, std::max(0.3, result_->keeperY));
      head = {head.x + (target.x - head.x) * k, head.y + (target.y - head.y) * k};
      base = {base.x + (target.x - base.x) * k * 0.4f, base.y};
    }
    c.line(base, head, kKeeper, 64);
    c.disc({head.x, head.y - 20}, 30, *Color::parse("#f2c29b"));
  }
  // Dummy: a yellow cut-out standing between spot and goal.
  if (dummy_) {
    const float y = depth_y(dummy_->z), sc = depth_scale(dummy_->z);
    const float x = 540 + static_cast<float>(dummy_->x) * kPxPerM * sc;
    const float h = 1.8f * kPxPerM * sc;
    c.rounded_rect({x - 34 * sc, y - h, 68 * sc, h}, 30 * sc, kDummy);
    c.disc({x, y - h - 22 * sc}, 30 * sc, kDummy);
  }
  // Ball: from the spot to where it ends, bowed by the curve.
  Vec2 ball = kSpot;
  float r = 26;
  if (flying) {
    const double end_z = result_->endZ.value_or(0.0);
    const Vec2 end{540 + static_cast<float>(result_->ballX) * kPxPerM * depth_scale(end_z),
                   depth_y(end_z) - static_cast<float>(result_->ballY) * kPxPerM * depth_scale(end_z)};
    // The parabola 4k(1 - k) is 0 at both ends and 1 halfway, so a curve of 1 bows the path by 160
    // px and the ball still lands on its end point.
    const float bow = static_cast<float>(result_->curve) * 160.f * 4.f * k * (1 - k);
    ball = {kSpot.x + (end.x - kSpot.x) * k + bow, kSpot.y + (end.y - kSpot.y) * k};
    // The ball shrinks from 26 to 14 px when it reaches the goal line, and less when it stops
    // short of it.
    r = 26 - 12 * k * static_cast<float>(1 - end_z / kSpotZ);
  }
  c.disc({ball.x + 4, ball.y + 6}, r, Color{0, 0, 0, 0.25f});
  c.disc(ball, r, UiKit::WHITE);
  c.circle(ball, r, UiKit::NIGHT.with_alpha(0.6f), 3);
}

}  // namespace zp
