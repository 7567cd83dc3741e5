/*
 * Runs the player through a fixed list of tasks: submit() judges an attempt and moves on after a
 * pass or after the third failure. An attempt arrives as a Gesture, a set of optional fields
 * filled from a choice, the ready button, a timeout or JSON, and passes() reads the fields its
 * task needs. The last entry, the mini-match, takes no attempts; finishing it and skipping both go
 * through end(), which records the tutorial as done. The kick and hint helpers are static and work
 * from their arguments alone.
 */
#include "tutorial/tutorial_steps.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "pitch/math/shot_player.hpp"

namespace zp {
namespace {

// The match must stay the last entry of TASKS: submit() refuses attempts at this index and
// advance() stops at it.
constexpr std::size_t MATCH_INDEX = TutorialSteps::TASKS.size() - 1;

// Exact match; an unknown name gives nullopt, which the constructor turns into index 0.
std::optional<std::size_t> task_index(std::string_view task) {
  for (std::size_t i = 0; i < TutorialSteps::TASKS.size(); ++i)
    if (TutorialSteps::TASKS[i] == task) return i;
  return std::nullopt;
}

bool is_keeper_task(std::string_view task) { return task == "keeper_dive" || task == "keeper_stay"; }

// A missing key and a null both mean "not set", so a rule that needs the field fails. Infinity is
// refused because it would compare as a real value: an infinite power would pass power_fast.
std::optional<double> number_at(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::nullopt;
  if (!it->is_number()) throw std::invalid_argument(std::string(key) + " must be a number");
  const double v = it->get<double>();
  if (!std::isfinite(v)) throw std::invalid_argument(std::string(key) + " must be finite");
  return v;
}

bool flag_at(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return false;
  if (!it->is_boolean()) throw std::invalid_argument(std::string(key) + " must be a boolean");
  return it->get<bool>();
}

}  // namespace

Gesture Gesture::of(const ShotChoice& s) {
  Gesture g;
  g.aimX = s.aimX;
  g.aimY = s.aimY;
  g.power = s.power;
  g.curve = s.curve;
  return g;
}

Gesture Gesture::of(const KeeperChoice& k) {
  Gesture g;
  g.zone = k.zone;
  g.intensity = k.intensity;
  return g;
}

// A choice that is neither a shot nor a keeper's becomes the empty gesture, which fails every
// task.
Gesture Gesture::of(const Choice& c) {
  if (auto s = std::get_if<ShotChoice>(&c)) return of(*s);
  if (auto k = std::get_if<KeeperChoice>(&c)) return of(*k);
  return {};
}

Gesture Gesture::gata_press() {
  Gesture g;
  g.gata = true;
  return g;
}

Gesture Gesture::timed_out() {
  Gesture g;
  g.timeout = true;
  return g;
}

// Everything is read into a local first, so a throw on a bad field leaves g as it was. Unknown
// keys are ignored.
void from_json(const nlohmann::json& j, Gesture& g) {
  if (!j.is_object()) throw std::invalid_argument("a gesture must be an object");
  Gesture out;
  out.aimX = number_at(j, "aimX");
  out.aimY = number_at(j, "aimY");
  out.power = number_at(j, "power");
  out.curve = number_at(j, "curve");
  out.intensity = number_at(j, "intensity");
  if (auto it = j.find("zone"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) throw std::invalid_argument("zone must be a text");
    out.zone = it->get<std::string>();
  }
  out.gata = flag_at(j, "gata");
  out.timeout = flag_at(j, "timeout");
  g = std::move(out);
}

// Unset fields and false flags are left out, so the empty gesture is {} and from_json() reads back
// an equal gesture.
void to_json(nlohmann::json& j, const Gesture& g) {
  j = nlohmann::json::object();
  if (g.aimX) j["aimX"] = *g.aimX;
  if (g.aimY) j["aimY"] = *g.aimY;
  if (g.power) j["power"] = *g.power;
  if (g.curve) j["curve"] = *g.curve;
  if (g.zone) j["zone"] = *g.zone;
  if (g.intensity) j["intensity"] = *g.intensity;
  if (g.gata) j["gata"] = true;
  if (g.timeout) j["timeout"] = true;
}

std::string_view to_string(Verdict v) {
  switch (v) {
    case Verdict::Pass: return "pass";
    case Verdict::Retry: return "retry";
    case Verdict::Advance: return "advance";
    case Verdict::None: break;
  }
  return "";
}

int TutorialSteps::hint_ms(std::string_view task) {
  if (task == "power_slow") return 850;
  if (task == "power_fast") return 190;
  if (task == "curve") return 400;
  if (task == "keeper_dive") return 260;
  return 320;
}

// The store is borrowed, not owned, and must outlive this object because end() writes through it.
TutorialSteps::TutorialSteps(TutorialDoneStore* store, std::string_view start)
    : store_(store), index_(task_index(start).value_or(0)) {}

std::string_view TutorialSteps::task() const { return done_ ? std::string_view{} : TASKS[index_]; }

int TutorialSteps::step() const { return done_ ? 0 : STEP_OF[index_]; }

std::string_view TutorialSteps::role() const {
  if (done_) return {};
  if (index_ == MATCH_INDEX) return "match";
  return is_keeper_task(TASKS[index_]) ? "keeper" : "shooter";
}

// A field that is not set fails its rule. The power limits are exclusive, so 0.35 is not slow and
// 0.65 is not fast, while a curve of exactly 0.35 to either side passes. "match" has no rule and
// gives false.
bool TutorialSteps::passes(std::string_view task, const Gesture& g) {
  if (task == "straight") return g.aimX && g.aimY && std::abs(*g.aimX) <= AIM_X_MAX && *g.aimY < ON_TARGET_Y;
  if (task == "power_slow") return g.power && *g.power < SLOW_MAX;
  if (task == "power_fast") return g.power && *g.power > FAST_MIN;
  if (task == "curve") return g.curve && std::abs(*g.curve) >= CURVE_MIN;
  if (task == "keeper_dive") return g.zone && (g.zone->starts_with("left_") || g.zone->starts_with("right_"));
  if (task == "keeper_stay") return g.zone && *g.zone == "stay";
  if (task == "gata") return g.gata;
  return false;
}

// Failures one and two give Retry, the third gives Advance. On Pass and Advance the index has
// already moved, so task() then names the next task, not the one just judged.
Verdict TutorialSteps::submit(const Gesture& g) {
  if (done_ || index_ == MATCH_INDEX) return Verdict::None;
  if (passes(TASKS[index_], g)) {
    advance();
    return Verdict::Pass;
  }
  if (++attempts_ >= MAX_ATTEMPTS) {
    advance();
    return Verdict::Advance;
  }
  return Verdict::Retry;
}

void TutorialSteps::advance() {
  index_ = std::min(index_ + 1, MATCH_INDEX);
  attempts_ = 0;
}

void TutorialSteps::end() {
  done_ = true;
  if (store_) store_->set_tutorial_done(true);
}

void TutorialSteps::skip() { end(); }
void TutorialSteps::finish_match() { end(); }

ShotResult TutorialSteps::no_keeper(const ShotResult& r) {
  ShotResult out = r;
  if (is_save(out.outcome)) out.outcome = Outcome::Goal;
  return out;
}

ShotResult TutorialSteps::curve_demo(const Gesture& shot, const BalanceTable& bal) {
  constexpr double spot_z = ShotPlayer::SPOT.z;
  // Power beyond 0..1 would give a ball at no or negative speed.
  const double power = clamp01(shot.power.value_or(0.5));
  const double speed = bal.speedMin + (bal.speedMax - bal.speedMin) * power;
  double x = std::clamp(shot.aimX.value_or(0.0), -AIM_X_MAX, AIM_X_MAX);
  const double y = std::clamp(shot.aimY.value_or(1.0), 0.3, 2.0);
  // The raw curve decides pass or fail, with the same limit as passes(); the doubled one is what
  // the kick shows, so 0.35 is drawn as 0.7.
  const double raw_curve = shot.curve.value_or(0.0);
  const double c = raw_curve * CURVE_VIS_GAIN;

  // Curve parameter at the dummy's depth and the sideways weight of the bend there.
  const double t = 1.0 - DUMMY_Z / spot_z;
  // At the dummy's depth the ball is t * x + w * c to the side. The factor 1.2 appears again in
  // the blocked branch and has to match there.
  const double w = 2.0 * t * (1.0 - t) * 1.2;

  ShotResult r;
  r.outcome = Outcome::Goal;
  r.ballX = x;
  r.ballY = y;
  r.speed = speed;
  r.curve = c;
  r.flightTime = spot_z / speed;
  r.keeperX = 0.0;
  r.keeperY = bal.keeperYStay;

  // A passing curve has to be seen going round the dummy. An aim against the bend is pulled to the
  // middle, so x = -1 with a bend to the right becomes 0. Then need is the smallest bend that
  // clears the dummy by 0.5: with x = 0 and t = 0.5, w is 0.6 and need about 0.83, which lifts a
  // shown curve of 0.7. CURVE_VIS_MAX has the last word.
  if (std::abs(raw_curve) >= CURVE_MIN) {
    const double s = sign(raw_curve);
    x = s * std::max(s * x, 0.0);
    const double need = (s * (DUMMY_X - t * x) + DUMMY_CLEAR) / w;
    r.ballX = x;
    r.curve = s * std::clamp(std::max(std::abs(c), need), 0.0, CURVE_VIS_MAX);
    return r;
  }
  // A weak bend still scores if the aim itself passes the dummy: with t = 0.5 and no curve, x = 2
  // is 1.0 away and goes in, x = 0.5 is 0.25 away and is blocked.
  if (std::abs(x * t + w * c - DUMMY_X) >= DUMMY_CLEAR) return r;

  // The ball stops 0.3 in front of the dummy, so the same flight curve is evaluated at that depth
  // for side and height, then clamped to the dummy's body. The bend is already in that end point,
  // hence curve 0, and the flight time covers just the shorter distance.
  const double zb = DUMMY_Z + DUMMY_FRONT;
  const double tb = 1.0 - zb / spot_z;
  const double a = 1.0 - tb;
  const double side = tb * x + 2.0 * tb * a * 1.2 * c;
  const double control_y = (0.11 + y) / 2.0 + 0.3 + 0.3 * y;
  const double height = a * a * 0.11 + 2.0 * a * tb * control_y + tb * tb * y;
  r.outcome = Outcome::Blocked;
  r.ballX = std::clamp(side, DUMMY_X - 0.1, DUMMY_X + 0.1);
  r.ballY = std::clamp(height, 0.3, 1.7);
  r.endZ = zb;
  r.curve = 0.0;
  r.flightTime = (spot_z - zb) / speed;
  return r;
}

// 15% of the width in from the right edge: for x = 100 and w = 400 that is 440.
Point2 TutorialSteps::gata_tap_point(const ScreenRect& b) { return {b.x + b.w - 0.15 * b.w, b.y + b.h / 2.0 + 8.0}; }

HintSwipe TutorialSteps::hint_swipe(std::string_view task, Point2 ball, const ScreenRect& goal, Point2 screen) {
  const double w = screen.x, h = screen.y;
  HintSwipe out;
  out.ms = hint_ms(task);
  if (task == "keeper_stay") {
    out.points.push_back({0.5 * w, 0.58 * h});
    out.ms = 0;
    return out;
  }
  out.points.reserve(HINT_POINTS);
  if (task == "keeper_dive") {
    const Point2 from{0.62 * w, 0.56 * h};
    // Both offsets are taken from the height, so the stroke keeps its angle whatever the screen's
    // width.
    const Point2 to{from.x - 0.22 * h, from.y + 0.035 * h};
    for (int i = 0; i < HINT_POINTS; ++i) {
      const double u = static_cast<double>(i) / (HINT_POINTS - 1);
      out.points.push_back({from.x + (to.x - from.x) * u, from.y + (to.y - from.y) * u});
    }
    return out;
  }
  const Point2 target{goal.x + goal.w / 2.0, goal.y + 0.45 * goal.h};
  const Point2 d{target.x - ball.x, target.y - ball.y};
  const double len = std::hypot(d.x, d.y);
  const double bulge = task == "curve" ? CURVE_HINT_BULGE : 0.0;
  Point2 n{0.0, 0.0};
  // The unit normal of the stroke; it stays zero when ball and target coincide, which avoids a
  // division by zero.
  if (len > 0.0) n = {-d.y / len, d.x / len};
  // A quadratic curve reaches half its control point's offset, hence the factor 2: over a length
  // of 500 the control point lies 200 off and the stroke bulges by 100, which is 0.2 of the
  // length.
  const Point2 ctrl{(ball.x + target.x) / 2.0 + n.x * 2.0 * bulge * len,
                    (ball.y + target.y) / 2.0 + n.y * 2.0 * bulge * len};
  for (int i = 0; i < HINT_POINTS; ++i) {
    const double u = static_cast<double>(i) / (HINT_POINTS - 1);
    const double a = 1.0 - u;
    out.points.push_back({a * a * ball.x + 2.0 * a * u * ctrl.x + u * u * target.x,
                          a * a * ball.y + 2.0 * a * u * ctrl.y + u * u * target.y});
  }
  return out;
}

}  // namespace zp
