/*
 * Animates a pointing hand that shows a swipe along a path or a tap at a point. The play calls
 * store path, duration and mode, and each frame moves t_ round a cycle whose length depends on the
 * mode. look_at() turns a cycle time into a full description of the picture without changing any
 * state, and draw() paints it, so a frozen time gives a still picture. Swipe paths are resampled
 * to a fixed number of points, which the arrowhead relies on.
 */
#include "tutorial/hand_hint.hpp"

#include <algorithm>
#include <cmath>

#include "ui/kit/ui_kit.hpp"

namespace zp {

using eng::Affine;
using eng::Canvas;
using eng::MouseFilter;
using eng::Size2;
using eng::Vec2;

namespace {

Vec2 lerp(Vec2 a, Vec2 b, float k) { return {a.x + (b.x - a.x) * k, a.y + (b.y - a.y) * k}; }
float dist(Vec2 a, Vec2 b) { return std::hypot(b.x - a.x, b.y - a.y); }

// The hand in local pixels, fingertip at the origin, y down.
struct Circle {
  float x, y, r;
};
struct Box {
  float x, y, w, h;
  bool narrow;  // grows only sideways for the outline
};
// The fingertip circle has its centre at y 13 and radius 13, so its top touches the origin, the
// point that lands on the target.
constexpr Circle CIRCLES[] = {
    {0, 13, 13},                                // fingertip
    {20, 70, 12},  {37, 74, 12}, {54, 78, 12},  // folded fingers
    {-6, 92, 26},                               // palm
    {52, 112, 20},                              // heel of the hand
    {-28, 84, 11},                              // thumb
};
constexpr Box BOXES[] = {
    {-13, 13, 26, 62, true},   // pointing finger
    {-24, 66, 88, 64, false},  // palm
    {-39, 84, 22, 32, true},   // thumb
};
constexpr float GROW = 4;

}  // namespace

HandHint::HandHint() : Control("hand_hint") {
  set_mouse_filter(MouseFilter::Ignore);
  // Starts shown with nothing to draw, so that the first layout sizes it.
  path_.reserve(RESAMPLE);
  trail_.reserve(RESAMPLE + 1);
}

// Eases from 0 to 1 with a flat start and end: 0.25 gives about 0.156, 0.5 gives 0.5. Thanks to
// the clamp, look_at() can pass times before or after a phase.
float HandHint::smooth(float x) {
  x = std::clamp(x, 0.f, 1.f);
  return x * x * (3 - 2 * x);
}

// Walks the segments once, as the wanted length only grows. For (0,0), (10,0), (10,30) and n = 5
// the total is 40, so the points lie at lengths 0, 10, 20, 30 and 40; the third is (10,10).
std::vector<Vec2> HandHint::resample(std::span<const Vec2> pts, int n) {
  std::vector<Vec2> out;
  if (pts.empty() || n <= 0) return out;
  out.reserve(static_cast<std::size_t>(n));
  float total = 0;
  for (std::size_t i = 1; i < pts.size(); ++i) total += dist(pts[i - 1], pts[i]);
  // A single point or a path without length ends here, so the code below can count on two points,
  // a nonzero total and n - 1 above zero.
  if (n == 1 || total <= 0) {
    out.assign(static_cast<std::size_t>(n), pts.front());
    if (n > 1) out.back() = pts.back();
    return out;
  }
  std::size_t seg = 1;
  float walked = 0;  // length up to pts[seg - 1]
  for (int i = 0; i < n; ++i) {
    const float want = total * static_cast<float>(i) / static_cast<float>(n - 1);
    while (seg + 1 < pts.size() && walked + dist(pts[seg - 1], pts[seg]) < want) {
      walked += dist(pts[seg - 1], pts[seg]);
      ++seg;
    }
    const float len = dist(pts[seg - 1], pts[seg]);
    const float k = len > 0 ? std::clamp((want - walked) / len, 0.f, 1.f) : 1.f;
    out.push_back(lerp(pts[seg - 1], pts[seg], k));
  }
  out.front() = pts.front();
  out.back() = pts.back();
  return out;
}

void HandHint::play_swipe(std::span<const Vec2> points, int ms) {
  if (points.size() < 2) {
    const Size2 s = size();
    play_tap(points.empty() ? Vec2{s.w / 2, s.h / 2} : points.front());
    return;
  }
  path_ = resample(points, RESAMPLE);
  // look_at() divides by this duration, so it must not be zero.
  ms_ = std::max(ms, MIN_MS);
  mode_ = Mode::Swipe;
  t_ = frozen_.value_or(0);
  set_visible(true);
}

void HandHint::play_tap(Vec2 point) {
  path_.assign(1, point);
  ms_ = 0;
  mode_ = Mode::Tap;
  t_ = frozen_.value_or(0);
  set_visible(true);
}

void HandHint::stop() {
  mode_ = Mode::None;
  path_.clear();
  ms_ = 0;
  t_ = 0;
  set_visible(false);
}

std::string_view HandHint::mode_name() const {
  switch (mode_) {
    case Mode::Swipe: return "swipe";
    case Mode::Tap: return "tap";
    case Mode::None: break;
  }
  return "";
}

double HandHint::cycle_length() const {
  switch (mode_) {
    case Mode::Tap: return TAP_CYCLE;
    case Mode::Swipe: return APPEAR + ms_ / 1000.0 + HOLD + FADE + PAUSE;
    case Mode::None: break;
  }
  return 0;
}

void HandHint::freeze_at(std::optional<double> t) {
  frozen_ = t;
  if (t) t_ = std::max(0.0, *t);
}

void HandHint::advance(double dt) {
  if (mode_ == Mode::None || dt <= 0) return;
  if (frozen_) {
    t_ = std::min(*frozen_, cycle_length());
    return;
  }
  const double len = cycle_length();
  // The remainder carries over into the next round: in a tap cycle of 1.3, time 1.2 plus 0.3 goes
  // on at 0.2.
  t_ = std::fmod(t_ + dt, len);
}

void HandHint::process(double dt) { advance(dt); }

HandHint::Look HandHint::look_at(double td) const {
  Look l;
  const auto t = static_cast<float>(td);
  if (mode_ == Mode::Tap && !path_.empty()) {
    const Vec2 q = path_.front();
    // A rise times a reversed rise makes a plateau: the press builds from 0.25 to 0.40 s, holds
    // until 0.55 and is gone at 0.75.
    const float p = smooth((t - 0.25f) / 0.15f) * (1 - smooth((t - 0.55f) / 0.2f));
    const float r = (t - 0.4f) / 0.6f;
    l.shown = true;
    l.alpha = 1;
    l.tip = q;
    l.press = p;
    l.ring = (r >= 0 && r <= 1) ? r : -1;
    if (p > 0.05f) {
      l.press_radius = 16;
      l.press_alpha = 0.5f * p;
    }
    l.hand_at = {q.x, q.y + 10 - 14 * p};
    l.hand_scale = 1 - 0.06f * p;
    l.hand_alpha = 1;
    return l;
  }
  if (mode_ != Mode::Swipe || path_.size() < 2) return l;
  const float m = static_cast<float>(ms_) / 1000.f;
  const float hold_end = static_cast<float>(APPEAR) + m + static_cast<float>(HOLD);
  // An 800 ms swipe moves from 0.35 to 1.15 s, holds until 1.6 and has faded at 1.9. The last 0.45
  // s of its 2.35 s cycle give an empty look.
  const float a = smooth(t / 0.15f) * (1 - smooth((t - hold_end) / static_cast<float>(FADE)));
  if (a <= 0) return l;
  l.shown = true;
  l.alpha = a;
  const float k = std::clamp((t - static_cast<float>(APPEAR)) / m, 0.f, 1.f);
  l.progress = k;
  const float pos = k * static_cast<float>(path_.size() - 1);
  // Capped so that point i + 1 exists at the end: with 48 points, k = 1 gives pos 47, i 46 and a
  // full step to the last point. At k = 0.5 pos is 23.5, so 24 points are passed.
  const auto i = std::min(static_cast<std::size_t>(pos), path_.size() - 2);
  l.tip = lerp(path_[i], path_[i + 1], pos - static_cast<float>(i));
  l.passed = static_cast<int>(std::floor(pos)) + 1;
  if (k >= 1) {
    const Vec2 end = path_.back();
    // Measured over the last three segments, so a small kink in the final one hardly turns the
    // arrow. Needs four points or more, which play_swipe() ensures through RESAMPLE.
    const Vec2 from = path_[path_.size() - 4];
    float dx = end.x - from.x, dy = end.y - from.y;
    const float len = std::hypot(dx, dy);
    if (len > 0) {
      dx /= len;
      dy /= len;
    } else {
      dx = 0;
      dy = -1;
    }
    l.arrow = true;
    l.arrow_pts[0] = {end.x + dx * 26, end.y + dy * 26};
    const Vec2 back{end.x - dx * 6, end.y - dy * 6};
    // The two back corners lie at right angles to the stroke. For a stroke to the right ending at
    // (100,100) the arrow is (126,100), (94,122), (94,78).
    l.arrow_pts[1] = {back.x - dy * 22, back.y + dx * 22};
    l.arrow_pts[2] = {back.x + dy * 22, back.y - dx * 22};
  }
  // The press is complete at 0.35 s, just as the tip starts to move, and lets go between 0.1 and
  // 0.3 s after the stroke ends.
  const float p = smooth((t - 0.15f) / 0.2f) * (1 - smooth((t - static_cast<float>(APPEAR) - m - 0.1f) / 0.2f));
  l.press = p;
  if (p > 0.05f && k < 1) {
    l.press_radius = 18;
    l.press_alpha = 0.45f * p * a;
  }
  l.hand_at = l.tip;
  l.hand_scale = 1 - 0.06f * p;
  l.hand_alpha = a;
  return l;
}

void HandHint::draw_hand(Canvas& c, Vec2 at, float scale, float alpha) {
  if (alpha <= 0) return;
  c.push_transform(Affine::translate(at.x, at.y) * Affine::rotate(HAND_TURN) * Affine::scale(scale, scale));
  const Color outline = UiKit::NIGHT.with_alpha(0.85f * alpha);
  const Color skin = SKIN.with_alpha(alpha);
  const Color shade = SHADE.with_alpha(alpha);
  // All outlines go down before any skin; finishing one shape at a time would leave dark edges
  // inside the hand where parts overlap.
  for (const Circle& s : CIRCLES) c.disc({s.x, s.y}, s.r + GROW, outline);
  for (const Box& b : BOXES) {
    const float gy = b.narrow ? 0 : GROW;
    c.rect({b.x - GROW, b.y - gy, b.w + 2 * GROW, b.h + 2 * gy}, outline);
  }
  for (const Circle& s : CIRCLES) c.disc({s.x, s.y}, s.r, skin);
  for (const Box& b : BOXES) c.rect({b.x, b.y, b.w, b.h}, skin);
  c.disc({0, 9}, 6, shade);
  c.line({9, 62}, {9, 74}, shade, 2);
  c.line({28, 66}, {28, 78}, shade, 2);
  c.pop_transform();
}

void HandHint::draw(Canvas& c) {
  if (mode_ == Mode::None) return;
  const Look l = look_at(t_);
  if (!l.shown) return;
  if (mode_ == Mode::Swipe) {
    // One polyline: its round joints are the dots at the passed points, and
    // a translucent trail gets no darker beads where segments meet.
    const Color trail = TRAIL.with_alpha(TRAIL.a * l.alpha);
    const auto n = std::min(static_cast<std::size_t>(l.passed), path_.size());
    trail_.assign(path_.begin(), path_.begin() + static_cast<std::ptrdiff_t>(n));
    trail_.push_back(l.tip);
    c.polyline(trail_, trail, 12);
    if (l.arrow) c.polygon(l.arrow_pts, UiKit::LIME.with_alpha(l.alpha));
  } else if (l.ring >= 0) {
    c.circle(l.tip, 20 + 50 * l.ring, UiKit::LIME.with_alpha(0.9f * (1 - l.ring)), 6);
  }
  if (l.press_radius > 0) c.disc(l.tip, l.press_radius, UiKit::LIME.with_alpha(l.press_alpha));
  draw_hand(c, l.hand_at, l.hand_scale, l.hand_alpha);
}

}  // namespace zp
