/*
 * Paints the countdown from two values set from outside; it runs no clock of its own. The fraction
 * sets only the arc's length, while the seconds set the figure and the arc's colour, so callers
 * must keep the two in step.
 */
#include "ui/hud/timer_ring.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/kit/ui_kit.hpp"

namespace zp {

using eng::Canvas;
using eng::MouseFilter;
using eng::Preset;
using eng::Size2;
using eng::Vec2;

namespace {

std::string whole_seconds(double s) {
  // Written as a negation so that NaN also gives "0".
  if (!(s > 0)) return "0";
  // 2.1 shows as 3. The small subtraction keeps a value a hair over 3 from showing as 4.
  return std::to_string(static_cast<long long>(std::ceil(s - 1e-9)));
}
}  // namespace

TimerRing::TimerRing() : Control("timer_ring") {
  set_min_size({MIN_SIDE, MIN_SIDE});
  set_mouse_filter(MouseFilter::Ignore);
  auto fig = UiKit::label(whole_seconds(seconds_), 52, UiKit::WHITE, true);
  fig->set_preset(Preset::FullRect);
  fig->set_mouse_filter(MouseFilter::Ignore);
  figure_ = add(std::move(fig));
}

// NaN is caught first because clamp would let it through.
void TimerRing::set_fraction(float f) { fraction_ = std::isnan(f) ? 0.f : std::clamp(f, 0.f, 1.f); }

void TimerRing::set_seconds_left(double s) {
  seconds_ = std::isnan(s) ? 0.0 : std::max(0.0, s);
  figure_->set_text(whole_seconds(seconds_));
}

void TimerRing::set_time(float fraction, double seconds) {
  set_fraction(fraction);
  set_seconds_left(seconds);
}

Color TimerRing::arc_color() const { return seconds_ <= LOW_SECONDS ? UiKit::CORAL : UiKit::LIME; }

const std::string& TimerRing::figure() const { return figure_->text(); }

float TimerRing::radius_for(Size2 s) { return std::min(s.w, s.h) / 2 - 8; }

void TimerRing::draw(Canvas& c) {
  const float r = radius_for(size());
  // A side of 16 or less leaves no radius to draw.
  if (r <= 0) return;
  const Vec2 mid{size().w / 2, size().h / 2};
  constexpr float PI = std::numbers::pi_v<float>;
  c.disc(mid, r + 6, UiKit::NIGHT.with_alpha(0.75f));
  c.circle(mid, r, Color(1, 1, 1, 0.12f), 10);
  if (fraction_ <= 0) return;
  if (fraction_ >= 1) c.circle(mid, r, arc_color(), 10);
  else c.arc(mid, r, -PI / 2, -PI / 2 + 2 * PI * fraction_, arc_color(), 10);
}

}  // namespace zp
