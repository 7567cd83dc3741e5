#pragma once
// The goal's burst of paper pieces in the scorer's kit colours, rising from the
// crossbar.
#include "common/color.hpp"
#include "engine/gfx/particles.hpp"

namespace zp {

class Confetti : public eng::Particles3D {
 public:
  static constexpr int AMOUNT = 150;
  static constexpr double LIFETIME = 1.5;

  Confetti();

  // A new burst in colour c, its time running at speed times the normal rate.
  void burst(Color c, float speed = 1.0f);
  // The burst as it stands at that age, held still.
  void hold_at(Color c, double age);
  // The ramp: the kit colour, 30% lighter, white, 25% darker (stops 0, .35, .5, .75).
  void set_colors(Color c);
  // Hidden and silent (the economic graphics mode), or shown.
  void set_enabled(bool on);
  bool enabled() const { return visible; }
};

}  // namespace zp
