/*
 * Samples the ball's path and the keeper's dive from closed formulas, keeping no state between
 * calls. The ball follows a curve from SPOT to end_point, then an after-flight chosen by outcome.
 * For the dive, keeper_hand_target gives the point from which keeper_pose_into works back to the
 * feet.
 */
#include "pitch/math/shot_player.hpp"

#include <cmath>

namespace zp {

Vec3 ShotPlayer::end_point(const ShotResult& r) { return {r.ballX, r.ballY, r.endZ.value_or(0.0)}; }

Vec3 ShotPlayer::ball_position(const ShotResult& r, double t) {
  const Vec3 e = end_point(r);
  // flightTime is positive for every resolved kick; a broken record must not
  // divide by zero, so it lands at once.
  // flightTime is positive for every resolved kick; a broken record must not
  // divide by zero, so its ball lands at once.
  const double ft = r.flightTime > 0.0 ? r.flightTime : 0.0;
  if (ft > 0.0 && t <= ft) {
    const double s = clamp01(t / ft);
    // The middle of a quadratic Bezier moves by half the control point's offset, so a curve of 1
    // bends the ball 0.6 sideways at half time.
    const Vec3 c = lerp(SPOT, e, 0.5) + Vec3{r.curve * 1.2, 0.3 + e.y * 0.3, 0.0};
    const double a = 1.0 - s;
    return SPOT * (a * a) + c * (2.0 * a * s) + e * (s * s);
  }
  // k stops at 1, so the ball then rests where its after-flight ends.
  const double k = clamp01((t - ft) / AFTER_TIME);
  const double q = 1.0 - (1.0 - k) * (1.0 - k);
  const double lift = std::sin(PI * k);
  switch (r.outcome) {
    case Outcome::Goal: return lerp(e, Vec3{0.95 * e.x, std::max(0.11, e.y * (1.0 - k)), -1.2}, q);
    case Outcome::SaveCatch: return e;
    case Outcome::SaveParry:
      return lerp(e, Vec3{std::clamp(1.6 * e.x, -6.0, 6.0), 0.11, 3.0}, q) + Vec3{0.0, 0.8 * lift, 0.0};
    case Outcome::Post: return lerp(e, Vec3{1.15 * e.x, 0.11, 4.0}, q) + Vec3{0.0, 0.6 * lift, 0.0};
    case Outcome::Blocked: return lerp(e, Vec3{1.4 * e.x, 0.11, e.z + 3.5}, q) + Vec3{0.0, 0.5 * lift, 0.0};
    case Outcome::Miss: break;
  }
  return e + Vec3{0.1 * e.x * k, 0.0, -8.0 * k};
}

Point2 ShotPlayer::keeper_hand_target(const ShotResult& r) {
  if (is_save(r.outcome)) return {r.ballX, r.ballY};
  // Near the centre the side extra is left out, or a tiny keeperX would throw the hands 1.25 to
  // one side.
  if (std::abs(r.keeperX) < 0.01) return {0.0, r.keeperY + 0.3};
  return {r.keeperX + sign(r.keeperX) * DIVE_EXTRA, r.keeperY};
}

KeeperPose ShotPlayer::keeper_pose(Point2 hand, double k) {
  KeeperPose out;
  keeper_pose_into(hand, k, out);
  return out;
}

void ShotPlayer::keeper_pose_into(Point2 h, double k, KeeperPose& out) {
  k = clamp01(k);
  const double inv = 1.0 - k;
  const double e = 1.0 - inv * inv * inv;
  const double s = sign(h.x);
  const double lateral = clamp01(std::abs(h.x) / FULL_TILT_SIDE);
  const double theta = MAX_TILT * lateral;
  const double ux = s * std::sin(theta);
  const double uy = std::cos(theta);
  // Works back from the hands along the tilted body line: h.x 1.3 gives a tilt of 0.68 and fx of
  // about 0.04. For a low target fy stops at the ground, and the hands end above the target.
  const double fx = h.x - ux * KEEPER_REACH;
  const double fy = std::max(0.0, h.y - uy * KEEPER_REACH);

  out.feet = {e * fx, std::max(0.0, e * fy + std::sin(PI * k) * DIVE_HOP * lateral), KEEPER_Z};
  out.rot_z = s * theta * e;
  const Vec3 d{std::sin(out.rot_z), std::cos(out.rot_z), 0.0};
  out.head = out.feet + d * KEEPER_HEAD;
  out.hands = out.feet + d * KEEPER_REACH;
  out.arms_up = e;
}

}  // namespace zp
