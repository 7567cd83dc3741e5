#pragma once
// The countdown ring: the share of the choosing time left as an arc from the
// top, clockwise, with the whole seconds left in the middle.
#include "engine/ui/control.hpp"

namespace zp {

namespace eng {
class Label;
}

class TimerRing : public eng::Control {
 public:
  static constexpr float MIN_SIDE = 120;
  // At or under this many seconds left the arc turns CORAL.
  static constexpr double LOW_SECONDS = 2.0;

  TimerRing();

  void set_fraction(float f);  // clamped to 0..1
  float fraction() const { return fraction_; }
  void set_seconds_left(double s);
  double seconds_left() const { return seconds_; }
  // Both at once, as the match screen sets them each frame.
  void set_time(float fraction, double seconds);

  Color arc_color() const;
  // The figure in the middle: the seconds rounded up.
  const std::string& figure() const;
  static float radius_for(eng::Size2 s);

 protected:
  void draw(eng::Canvas& c) override;

 private:
  float fraction_ = 1.f;
  double seconds_ = 6.0;
  eng::Label* figure_ = nullptr;
};

}  // namespace zp
