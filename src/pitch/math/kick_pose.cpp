/*
 * Evaluates a kick from rows of key values, one row per joint, on the shared time axis KEY_TIMES.
 * at_into() finds the segment for the time once and reuses its basis for all rows. The remaining
 * functions turn leg angles into ankle, toe and hip heights.
 */
#include "pitch/math/kick_pose.hpp"

#include <cmath>

#include "pitch/math/vec3.hpp"

namespace zp {
namespace {

using Row = double[KickPose::KEY_COUNT];
// Columns match KEY_TIMES, so the fourth is the moment of contact. A negative hip angle swings the
// leg forward.
constexpr Row HIP_R = {0.0, 0.2, 0.55, -0.7, -1.1, -1.3, -0.5, 0.0};
constexpr Row KNEE_R = {0.0, 0.9, 1.75, 0.75, 0.3, 0.35, 0.5, 0.0};
constexpr Row ANKLE_R = {0.0, 0.2, 0.45, 0.5, 0.45, 0.2, 0.1, 0.0};
constexpr Row HIP_L = {0.0, -0.45, -0.4, -0.3, -0.1, 0.05, 0.05, 0.0};
constexpr Row KNEE_L = {0.0, 0.25, 0.35, 0.4, 0.4, 0.3, 0.15, 0.0};
constexpr Row LEAN = {0.0, 0.05, 0.12, 0.2, 0.22, 0.15, 0.05, 0.0};
constexpr Row ARM_L = {0.0, 0.5, 0.85, 1.0, 1.0, 0.8, 0.4, 0.0};
constexpr Row ARM_R = {0.0, 0.3, 0.6, 0.8, 0.6, 0.4, 0.2, 0.0};

// Segment i with T[i] < t <= T[i+1] and the Hermite basis at t; shared by all
// joints of one frame so the search runs once.
struct Segment {
  int i = -1;  // -1: before the first key, KEY_COUNT - 1: from the last key on
  double h = 0.0, h00 = 0.0, h10 = 0.0, h01 = 0.0, h11 = 0.0;
};

Segment segment_at(double t) {
  const auto& T = KickPose::KEY_TIMES;
  constexpr int n = KickPose::KEY_COUNT;
  Segment seg;
  if (!(t > T[0])) return seg;  // NaN lands here too: the rest pose
  if (t >= T[n - 1]) {
    seg.i = n - 1;
    return seg;
  }
  // The search needs no bound, since t is known to lie below the last key.
  int i = 0;
  while (!(t <= T[i + 1])) ++i;
  seg.i = i;
  seg.h = T[i + 1] - T[i];
  // For t = 0.05 the segment is 3, h is 0.1 and s is 0.5.
  const double s = (t - T[i]) / seg.h;
  const double s2 = s * s, s3 = s2 * s;
  seg.h00 = 2 * s3 - 3 * s2 + 1;
  seg.h10 = s3 - 2 * s2 + s;
  seg.h01 = -2 * s3 + 3 * s2;
  seg.h11 = s3 - s2;
  return seg;
}

double eval(const Row& v, const Segment& seg) {
  const auto& T = KickPose::KEY_TIMES;
  constexpr int n = KickPose::KEY_COUNT;
  if (seg.i < 0) return v[0];
  if (seg.i >= n - 1) return v[n - 1];
  const int i = seg.i;
  // The slope at an inner key comes from its two neighbours, so adjoining segments agree on it and
  // the speed does not jump; at both ends it is zero. HIP_R at t = 0.05 comes to about -0.956.
  const double m0 = i == 0 ? 0.0 : (v[i + 1] - v[i - 1]) / (T[i + 1] - T[i - 1]);
  const double m1 = i == n - 2 ? 0.0 : (v[i + 2] - v[i]) / (T[i + 2] - T[i]);
  return seg.h00 * v[i] + seg.h10 * seg.h * m0 + seg.h01 * v[i + 1] + seg.h11 * seg.h * m1;
}

}  // namespace

double KickPose::hermite(const double (&values)[KEY_COUNT], double t) { return eval(values, segment_at(t)); }

KickFrame KickPose::at(double t) {
  KickFrame f;
  at_into(t, f);
  return f;
}

void KickPose::at_into(double t, KickFrame& out) {
  const Segment seg = segment_at(t);
  // The first factor fades the kick in from -0.45 to -0.25, the second fades it out from 0.35 to
  // 0.62.
  out.weight = smooth((t + 0.45) / 0.2) * (1.0 - smooth((t - 0.35) / 0.27));
  out.hip_r = eval(HIP_R, seg);
  out.knee_r = eval(KNEE_R, seg);
  out.ankle_r = eval(ANKLE_R, seg);
  out.hip_l = eval(HIP_L, seg);
  out.knee_l = eval(KNEE_L, seg);
  out.lean = eval(LEAN, seg);
  out.arm_l = eval(ARM_L, seg);
  out.arm_r = eval(ARM_R, seg);
}

Point2 KickPose::ankle_offset(double hip, double knee) {
  // The knee angle adds to the hip angle for the shin; a straight leg gives (0, 0.886).
  return {-THIGH * std::sin(hip) - SHIN * std::sin(hip + knee), THIGH * std::cos(hip) + SHIN * std::cos(hip + knee)};
}

double KickPose::toe_drop(double angle) { return FOOT * std::sin(FOOT_REST + angle); }

// Zero for a straight leg; the contact key (-0.3, 0.4) gives about 0.021.
double KickPose::plant_drop(const KickFrame& f) { return (THIGH + SHIN) - ankle_offset(f.hip_l, f.knee_l).y; }

}  // namespace zp
