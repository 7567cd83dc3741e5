#pragma once
// The tutorial without its screen: task order, pass rules, attempts, the curve
// task's demonstration kick and the hand hint's strokes.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/balance.hpp"
#include "core/records.hpp"
#include "input/swipe_capture.hpp"

namespace zp {

// Where the end of the tutorial is remembered; the settings store implements it.
class TutorialDoneStore {
 public:
  virtual ~TutorialDoneStore() = default;
  virtual void set_tutorial_done(bool done) = 0;
};

// One attempt as the screen saw it. A swipe fills the fields of the choice it
// made (a field it lacks fails any rule that needs it); the ready button sets
// gata, a clock that ran out sets timeout; a stroke that made nothing is empty.
struct Gesture {
  std::optional<double> aimX, aimY, power, curve;
  std::optional<std::string> zone;
  std::optional<double> intensity;
  bool gata = false;
  bool timeout = false;

  static Gesture of(const ShotChoice& s);
  static Gesture of(const KeeperChoice& k);
  static Gesture of(const Choice& c);
  // A stroke that made no shot is the empty gesture.
  static Gesture of(const std::optional<ShotChoice>& s) { return s ? of(*s) : Gesture{}; }
  static Gesture gata_press();
  static Gesture timed_out();
  friend bool operator==(const Gesture&, const Gesture&) = default;
};
// Known keys only, each type-checked: throws std::invalid_argument otherwise.
void from_json(const nlohmann::json& j, Gesture& g);
void to_json(nlohmann::json& j, const Gesture& g);

struct HintSwipe {
  std::vector<Point2> points;  // screen pixels, y down
  int ms = 0;                  // stroke duration
};

enum class Verdict : unsigned char { None, Pass, Retry, Advance };
// "", "pass", "retry", "advance".
std::string_view to_string(Verdict v);

class TutorialSteps {
 public:
  static constexpr std::array<std::string_view, 8> TASKS = {"straight",    "power_slow",  "power_fast", "curve",
                                                            "keeper_dive", "keeper_stay", "gata",       "match"};
  static constexpr std::array<int, 8> STEP_OF = {1, 2, 2, 3, 4, 4, 5, 6};
  static constexpr int STEP_COUNT = 6;
  static constexpr int MAX_ATTEMPTS = 3;
  static constexpr int MINI_MATCH_KICKS = 3;
  static constexpr double AIM_X_MAX = 2.5;
  static constexpr double ON_TARGET_Y = 2.44;
  static constexpr double SLOW_MAX = 0.35;
  static constexpr double FAST_MIN = 0.65;
  static constexpr double CURVE_MIN = 0.35;
  static constexpr double DUMMY_X = 0.0;
  static constexpr double DUMMY_Z = 4.5;
  static constexpr double DUMMY_CLEAR = 0.5;
  static constexpr double DUMMY_FRONT = 0.3;
  static constexpr double CURVE_VIS_GAIN = 2.0;
  static constexpr double CURVE_VIS_MAX = 2.0;
  static constexpr int HINT_POINTS = 16;
  static constexpr double CURVE_HINT_BULGE = 0.2;
  static int hint_ms(std::string_view task);

  // A start outside TASKS starts at "straight". store may be null: nothing is written.
  explicit TutorialSteps(TutorialDoneStore* store = nullptr, std::string_view start = "straight");

  std::string_view task() const;  // "" when done
  int step() const;               // 0 when done
  std::string_view role() const;  // "shooter", "keeper", "match" or ""
  int attempts_left() const { return MAX_ATTEMPTS - attempts_; }
  bool is_done() const { return done_; }

  static bool passes(std::string_view task, const Gesture& g);
  Verdict submit(const Gesture& g);
  void skip();
  void finish_match();

  // Saves become goals: the first shooter tasks play without a keeper.
  static ShotResult no_keeper(const ShotResult& r);
  // The curve task's kick: bends around the training dummy, or is blocked by it.
  static ShotResult curve_demo(const Gesture& shot, const BalanceTable& bal);
  static ShotResult curve_demo(const ShotChoice& shot, const BalanceTable& bal) {
    return curve_demo(Gesture::of(shot), bal);
  }
  static Point2 gata_tap_point(const ScreenRect& button);
  static HintSwipe hint_swipe(std::string_view task, Point2 ball, const ScreenRect& goal, Point2 screen);

 private:
  void advance();
  void end();

  TutorialDoneStore* store_;
  std::size_t index_ = 0;
  int attempts_ = 0;
  bool done_ = false;
};

}  // namespace zp
