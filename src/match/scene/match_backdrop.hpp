#pragma once
// A flat drawing of the pitch through its camera: grass, goal and net, the
// two players and the ball where the playback has them. It stands behind the
// overlay until the drawn stadium takes the pitch's place.
#include "engine/ui/control.hpp"

namespace zp {

class Pitch;

class MatchBackdrop : public eng::Control {
 public:
  explicit MatchBackdrop(const Pitch& pitch);

 protected:
  void draw(eng::Canvas& c) override;

 private:
  const Pitch* pitch_;
};

}  // namespace zp
