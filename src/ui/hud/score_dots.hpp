#pragma once
// One row of the scoreboard: a dot per kick of one side. Scored kicks are
// filled in the row's colour, missed ones crossed, kicks still to come rings.
#include <vector>

#include "engine/ui/control.hpp"

namespace zp {

class ScoreDots : public eng::Control {
 public:
  static constexpr float MIN_W = 200, MIN_H = 36;

  explicit ScoreDots(Color color = {1, 1, 1, 1});

  void set_color(Color c) { color_ = c; }
  Color color() const { return color_; }
  void set_results(std::vector<bool> results);
  const std::vector<bool>& results() const { return results_; }
  void set_min_slots(int n);
  int min_slots() const { return min_slots_; }
  // Slots drawn: the larger of the minimum and the kicks taken.
  int slots() const;

  // Where slot i lies in a row of the given size.
  struct Slot {
    eng::Vec2 centre;
    float radius;
  };
  static Slot slot_geometry(eng::Size2 size, int slots, int i);

 protected:
  void draw(eng::Canvas& c) override;

 private:
  Color color_;
  std::vector<bool> results_;
  int min_slots_ = 5;
};

}  // namespace zp
