#pragma once
// The spinner shown while something loads: an open LIME ring that turns
// about its centre while it is visible.
#include "engine/ui/control.hpp"

namespace zp {

class LoadingRing : public eng::Control {
 public:
  static constexpr float TURNS_PER_SECOND = 0.9f;
  static constexpr float ARC_FRACTION = 0.72f;

  LoadingRing();
  // Radius and line width for a given square side (for tests and drawing).
  static float radius_for(eng::Size2 s);
  static float width_for(eng::Size2 s);

 protected:
  void process(double dt) override;
  void draw(eng::Canvas& c) override;
};

}  // namespace zp
