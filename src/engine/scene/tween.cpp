/*
 * Builds a chain of timed steps and plays it forward one slice of time after another. Tracks go in
 * through add, which opens a step or joins the last one; advance then walks the steps, starting
 * each one once, driving its property tracks through ease and moving on when its time is used up.
 * The callables it runs may kill the tween, so killed_ is tested again as the tracks are worked
 * through.
 */
#include "engine/scene/tween.hpp"

#include <algorithm>
#include <cmath>

namespace zp::eng {

float ease(Ease e, float t) {
  t = std::clamp(t, 0.f, 1.f);
  constexpr float PI = 3.14159265358979f;
  constexpr float c1 = 1.70158f, c3 = c1 + 1.f;
  switch (e) {
    case Ease::Linear: return t;
    case Ease::SineIn: return 1.f - std::cos(t * PI / 2);
    case Ease::SineOut: return std::sin(t * PI / 2);
    case Ease::SineInOut: return -(std::cos(PI * t) - 1.f) / 2;
    case Ease::QuadIn: return t * t;
    case Ease::QuadOut: return 1.f - (1.f - t) * (1.f - t);
    case Ease::QuadInOut: return t < 0.5f ? 2 * t * t : 1.f - std::pow(-2 * t + 2, 2.f) / 2;
    case Ease::CubicIn: return t * t * t;
    case Ease::CubicOut: return 1.f - std::pow(1.f - t, 3.f);
    case Ease::CubicInOut: return t < 0.5f ? 4 * t * t * t : 1.f - std::pow(-2 * t + 2, 3.f) / 2;
    case Ease::BackIn: return c3 * t * t * t - c1 * t * t;
    case Ease::BackOut: return 1.f + c3 * std::pow(t - 1.f, 3.f) + c1 * std::pow(t - 1.f, 2.f);
    // The curve itself reaches only about 0.999 at t = 1, so the end is pinned to exactly 1.
    case Ease::ExpoOut: return t >= 1.f ? 1.f : 1.f - std::pow(2.f, -10.f * t);
  }
  return t;
}

Tween::Track& Tween::add(Track t) {
  const bool join = !steps_.empty() && (parallel_next_ || all_parallel_);
  parallel_next_ = false;
  if (!join) steps_.emplace_back();
  Step& s = steps_.back();
  // The longest track sets the step's length: 0.3 seconds joined by 0.5 makes a step of 0.5.
  s.seconds = std::max(s.seconds, t.seconds);
  s.tracks.push_back(std::move(t));
  return s.tracks.back();
}

Tween& Tween::to(Setter set, float from, float to, double seconds, Ease e) {
  Track t;
  t.kind = Track::Property;
  t.set = std::move(set);
  t.from = from;
  t.to = to;
  t.seconds = std::max(0.0, seconds);
  t.ease = e;
  add(std::move(t));
  return *this;
}

Tween& Tween::to(Getter get, Setter set, float to, double seconds, Ease e) {
  Track t;
  t.kind = Track::Property;
  t.get = std::move(get);
  t.set = std::move(set);
  t.to = to;
  t.seconds = std::max(0.0, seconds);
  t.ease = e;
  add(std::move(t));
  return *this;
}

Tween& Tween::to(float* target, float to, double seconds, Ease e) {
  return this->to([target] { return *target; }, [target](float v) { *target = v; }, to, seconds, e);
}

Tween& Tween::delay(double seconds) {
  Track t;
  t.kind = Track::Interval;
  t.seconds = std::max(0.0, seconds);
  add(std::move(t));
  return *this;
}

Tween& Tween::call(std::function<void()> fn) {
  Track t;
  t.kind = Track::Callback;
  t.fn = std::move(fn);
  add(std::move(t));
  return *this;
}

Tween& Tween::parallel() {
  parallel_next_ = true;
  return *this;
}

Tween& Tween::set_parallel(bool on) {
  all_parallel_ = on;
  return *this;
}

Tween& Tween::set_ignore_time_scale(bool on) {
  ignore_time_scale_ = on;
  return *this;
}

double Tween::total_duration() const {
  double d = 0;
  for (auto& s : steps_) d += s.seconds;
  return d;
}

void Tween::start_step(Step& s) {
  for (auto& t : s.tracks) {
    // Read as the step begins, so the track starts from wherever the earlier steps left the value.
    if (t.kind == Track::Property && t.get) t.from = t.get();
    if (t.kind == Track::Callback && t.fn) t.fn();
    if (killed_) return;
  }
}

bool Tween::advance(double dt) {
  if (!running()) return false;
  double left = dt;
  // Leftover time carries into the next step, so a long frame lands where it should.
  while (current_ < steps_.size()) {
    Step& s = steps_[current_];
    if (!step_started_) {
      step_started_ = true;
      elapsed_ = 0;
      start_step(s);
      if (killed_) return false;
    }
    // With steps of 0.3 and 0.5 seconds and dt 0.4, the first step uses 0.3 and the second gets
    // 0.1, putting a 0.5 second track at k = 0.2. A step of zero length uses nothing and completes
    // in the same pass.
    const double use = std::min(left, s.seconds - elapsed_);
    elapsed_ += use;
    left -= use;
    const bool done = elapsed_ >= s.seconds;
    for (auto& t : s.tracks) {
      if (t.kind != Track::Property || !t.set) continue;
      // A track shorter than its step stays at its end value until the step is done.
      const float k = t.seconds <= 0 || elapsed_ >= t.seconds ? 1.f : static_cast<float>(elapsed_ / t.seconds);
      t.set(t.from + (t.to - t.from) * ease(t.ease, k));
      if (killed_) return false;
    }
    if (!done) return true;
    ++current_;
    step_started_ = false;
  }
  // Set before the signal, so listeners already see running() as false.
  finished_ = true;
  finished.emit();
  return false;
}

}  // namespace zp::eng
