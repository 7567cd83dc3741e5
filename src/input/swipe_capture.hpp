#pragma once
// Records one stroke of the first finger (or the left mouse button).
#include <optional>
#include <vector>

#include "input/input_event.hpp"

namespace zp {

// A finished stroke: press, the moves, release; times in milliseconds.
struct Stroke {
  std::vector<Point2> points;
  std::vector<double> times;
};

class SwipeCapture {
 public:
  static constexpr double GATA_MARGIN = 48.0;

  SwipeCapture();

  // A finished stroke on release, otherwise nothing.
  std::optional<Stroke> feed(const InputEvent& ev, double now_ms);
  void reset();

  bool active() const { return active_; }
  const std::vector<Point2>& points() const { return points_; }
  const std::vector<double>& times() const { return times_; }

  // A press this near a visible protected button starts no stroke.
  static bool press_blocked(Point2 pos, const ScreenRect& button, bool visible);
  // A stray tap does not undo a dive already chosen.
  static bool keeper_input_accepted(const KeeperChoice& keeper, bool has_choice);

 private:
  bool active_ = false;
  std::vector<Point2> points_;
  std::vector<double> times_;
};

}  // namespace zp
