#pragma once
// The shooter's strike as joint angles by kick phase (0 = contact with the ball).
#include "core/records.hpp"

namespace zp {

struct KickFrame {
  double weight = 0.0;  // how strongly the kick overrides the clip pose
  double hip_r = 0.0;
  double knee_r = 0.0;
  double ankle_r = 0.0;
  double hip_l = 0.0;
  double knee_l = 0.0;
  double lean = 0.0;
  double arm_l = 0.0;
  double arm_r = 0.0;
  friend bool operator==(const KickFrame&, const KickFrame&) = default;
};

class KickPose {
 public:
  static constexpr int KEY_COUNT = 8;
  static constexpr double KEY_TIMES[KEY_COUNT] = {-0.45, -0.28, -0.13, 0.0, 0.1, 0.22, 0.4, 0.62};

  static constexpr double THIGH = 0.429;
  static constexpr double SHIN = 0.457;
  static constexpr double FOOT = 0.159;
  static constexpr double FOOT_REST = 0.464;

  static KickFrame at(double t);
  static void at_into(double t, KickFrame& out);

  // Ankle offset from the hip in the leg's plane: (forward, downward).
  static Point2 ankle_offset(double hip, double knee);
  // Drop of the toe below the ankle.
  static double toe_drop(double angle);
  // How much shorter the standing leg is than when straight.
  static double plant_drop(const KickFrame& f);

  // One joint's key row, interpolated by piecewise cubic Hermite.
  static double hermite(const double (&values)[KEY_COUNT], double t);
};

}  // namespace zp
