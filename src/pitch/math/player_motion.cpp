/*
 * Turns a resolved kick and a playback time into body values for the shooter and the keeper. Both
 * are worked out afresh from the result and t, so instants can be sampled in any order. The
 * shooter runs up, kicks, then celebrates or drops the head. The keeper's dive comes from
 * ShotPlayer, with landing, getting up and arm poses layered over it.
 */
#include "pitch/math/player_motion.hpp"

#include <cmath>

namespace zp {

Vec3 PlayerMotion::run_dir() {
  static const Vec3 dir = normalized(SHOOTER_KICK - SHOOTER_START);
  return dir;
}

ShooterFrame PlayerMotion::shooter(const ShotResult& r, double t, std::string_view celebration) {
  ShooterFrame f;
  shooter_into(r, t, f, celebration);
  return f;
}

void PlayerMotion::shooter_into(const ShotResult& r, double t, ShooterFrame& out, std::string_view celebration) {
  // An id outside the list plays as the arms-up V.
  shooter_into(r, t, out, celebration_or_arms_up(celebration));
}

void PlayerMotion::shooter_into(const ShotResult& r, double t, ShooterFrame& out, Celebration celebration) {
  const Vec3 run = run_dir();
  const Vec3 across{run.z, 0.0, -run.x};
  const double k = clamp01(t / RUNUP);
  const bool goal = r.outcome == Outcome::Goal;
  const double decided = RUNUP + r.flightTime;
  // With a flightTime of 0.5 the kick is decided at 0.95, so on a goal w leaves 0 at 1.10 and
  // reaches 1 at 1.45.
  const double w = goal ? smooth((t - decided - CELEB_DELAY) / CELEB_IN) : 0.0;
  const double ct = std::max(t - decided - CELEB_DELAY, 0.0);
  const bool v = celebration == Celebration::ArmsUp;

  Vec3 pos = lerp(SHOOTER_START, SHOOTER_KICK, smooth(k)) + run * (FOLLOW * smooth((t - RUNUP) / 0.6));
  double jog = smooth(t / 0.12) * (1.0 - smooth((t - RUNUP - 0.1) / 0.5));
  // Arms-up is posed through arms_v and skips these curves. The max below keeps the run-up's jog
  // from being cut short by a celebration still fading in.
  if (goal && !v) {
    pos += run * CelebrationPose::slide(celebration, ct) + across * CelebrationPose::side(celebration, ct);
    jog = std::max(jog, w * CelebrationPose::jog(celebration, ct));
  }

  out.pos = pos;
  out.jog = jog;
  out.jog_time = JOG_PHASE + t * JOG_SPEED;
  out.kick_phase = t - RUNUP;
  out.arms_v = v ? w : 0.0;
  out.celeb = v ? 0.0 : w;
  out.celeb_t = ct;
  out.head_down = goal ? 0.0 : smooth((t - decided - 0.25) / 0.5);
  out.hop = w * CelebrationPose::hop(v ? Celebration::ArmsUp : celebration, ct);
}

KeeperFrame PlayerMotion::keeper(const ShotResult& r, double t) {
  KeeperFrame f;
  KeeperPose scratch;
  keeper_into(r, t, f, scratch);
  return f;
}

void PlayerMotion::keeper_into(const ShotResult& r, double t, KeeperFrame& out, KeeperPose& pose) {
  const double flight_t = t - RUNUP;
  const double react = r.flightTime * KEEPER_REACT;
  const Point2 h = ShotPlayer::keeper_hand_target(r);
  const double kt = (flight_t - react) / KEEPER_DIVE;
  ShotPlayer::keeper_pose_into(h, kt, pose);
  Vec3 feet = pose.feet;
  double rot_z = pose.rot_z;
  const double e = pose.arms_up;

  const double centre = clamp01(1.0 - std::abs(h.x) / 0.8);
  const double high = smooth((h.y - 1.3) / 0.6);
  const double air = std::sin(PI * clamp01(kt));
  feet.y += centre * (0.14 + 0.28 * high) * air;
  double tuck = centre * high * air;

  const double after_dive = flight_t - react - KEEPER_DIVE;
  const double land = smooth(after_dive / KEEPER_LAND);
  // The final tilt passes 0.3 for hand targets more than about 0.57 to the side (1.36 * 0.57 /
  // 2.6). The flag may flip during the dive without a jump, as land is still 0 and both branches
  // then change nothing.
  const bool lying = std::abs(rot_z) > 0.3;
  if (lying) {
    feet.y = lerp(feet.y, LIE_LIFT, land);
    rot_z = lerp(rot_z, sign(rot_z) * 1.5, land);
  } else {
    feet.y = lerp(feet.y, 0.0, land);
  }

  const bool beaten = r.outcome == Outcome::Goal;
  double getup = 0.0;
  double arms_v = 0.0;
  if (!beaten) {
    const double since_land = after_dive - KEEPER_LAND;
    if (lying) {
      getup = smooth((since_land - GETUP_DELAY) / GETUP);
      // Taken before rot_z is eased upright: at getup 1 the angle is 0, its sign would be 0 too,
      // and the sideways shift would vanish at the last step.
      const double side = sign(rot_z);
      rot_z = lerp(rot_z, 0.0, getup);
      feet.y = lerp(feet.y, 0.0, getup);
      feet.x += side * GETUP_SHIFT * getup;
      arms_v = smooth((since_land - GETUP_DELAY - GETUP) / 0.3);
      tuck = std::max(tuck, 0.6 * std::sin(PI * getup));
    } else {
      arms_v = smooth((since_land + 0.1) / 0.3);
    }
  }
  const double relax = beaten ? smooth((after_dive - KEEPER_LAND) / 0.5) : std::max(getup, arms_v);

  out.feet = feet;
  out.rot_z = rot_z;
  out.ready = 1.0 - e;
  // The floor of 0.01 avoids dividing by zero when flightTime is 0.
  out.set = smooth(flight_t / std::max(react, 0.01)) * (1.0 - smooth((flight_t - react) / 0.1));
  out.reach = e * (1.0 - relax);
  out.tuck = tuck;
  out.arms_v = arms_v;
  out.head_down = beaten ? smooth((flight_t - r.flightTime - 0.3) / 0.4) : 0.0;
  out.lying = lying;
  out.spread = is_save(r.outcome) ? 0.0 : centre;
}

}  // namespace zp
