/*
 * Computes a goal celebration at a given time, both the pose of the limbs and the offsets of the
 * whole body. at_into() fills one frame with arm directions and leg, lean and head values, while
 * slide(), side(), hop() and jog() give the matching travel and clip weight. Results depend on the
 * id and the time alone, so frames can be asked for in any order.
 */
#include "pitch/math/celebration_pose.hpp"

#include <cmath>

namespace zp {
namespace {

constexpr Vec3 mirror(Vec3 v) { return {-v.x, v.y, v.z}; }

// Spherical blend of two unit directions; falls back to a normalised blend
// when they are (anti)parallel.
Vec3 slerp(Vec3 a, Vec3 b, double t) {
  // Rounding can push the dot product of unit vectors just past 1, where acos would give NaN.
  const double c = std::clamp(dot(a, b), -1.0, 1.0);
  const double omega = std::acos(c);
  const double so = std::sin(omega);
  if (so < 1e-6) return normalized(lerp(a, b, t));
  return a * (std::sin((1.0 - t) * omega) / so) + b * (std::sin(t * omega) / so);
}

void arms_v(CelebrationFrame& out) {
  const Vec3 ua = normalized({0.5, 1.0, 0.15});
  const Vec3 la = normalized({0.4, 1.0, 0.05});
  out.ua_l = ua;
  out.la_l = la;
  out.ua_r = mirror(ua);
  out.la_r = mirror(la);
}

}  // namespace

// The enum value is the index into CELEBRATIONS, so both must keep the same order.
std::string_view to_string(Celebration c) { return CELEBRATIONS[static_cast<std::size_t>(c)]; }

std::optional<Celebration> parse_celebration(std::string_view id) {
  for (std::size_t i = 0; i < CELEBRATIONS.size(); ++i)
    if (CELEBRATIONS[i] == id) return static_cast<Celebration>(i);
  return std::nullopt;
}

CelebrationFrame CelebrationPose::at(Celebration id, double t) {
  CelebrationFrame f;
  at_into(id, t, f);
  return f;
}

void CelebrationPose::at_into(Celebration id, double t, CelebrationFrame& out) {
  // The arms and the head are not reset here; every branch below sets them, and a new one must do
  // so too when out is reused.
  out.hip = out.knee = out.ankle = out.legs = out.kneel = out.lean = out.roll = 0.0;
  switch (id) {
    case Celebration::FistPump: {
      // The pumping stops at 2.5 / 2.2 = 1.14 s, where the cosine is -1 and p is 1, so the raised
      // fist is held without a jump.
      const double p = t < (PUMPS - 0.5) / PUMP_HZ ? 0.5 - 0.5 * std::cos(2.0 * PI * PUMP_HZ * t) : 1.0;
      out.ua_r = normalized(lerp(Vec3{-0.55, -0.35, 0.55}, Vec3{-0.35, 0.75, 0.45}, p));
      out.la_r = normalized(lerp(Vec3{-0.15, 0.55, 0.8}, Vec3{-0.1, 1.0, 0.15}, p));
      out.ua_l = normalized({0.3, -0.9, -0.15});
      out.la_l = normalized({0.25, -0.15, 0.95});
      out.hip = -0.35;
      out.knee = 0.6;
      out.ankle = -0.25;
      out.legs = 1.0;
      out.lean = 0.15;
      out.head = -0.3;
      return;
    }
    case Celebration::KneeSlide: {
      const double k = smooth(t / KNEEL_TIME);
      const double up = smooth(t / 0.35);
      const Vec3 hang = normalized({0.3, -0.92, 0.05});
      out.ua_l = slerp(hang, normalized({0.85, 0.5, 0.0}), up);
      out.la_l = slerp(hang, normalized({0.7, 0.7, -0.05}), up);
      out.ua_r = mirror(out.ua_l);
      out.la_r = mirror(out.la_l);
      // As k goes from 0 to 1 the hip opens from -0.35 to -0.1 while the knee folds from 0.4 to
      // 1.65.
      out.hip = -0.1 - 0.25 * (1.0 - k);
      out.knee = lerp(0.4, 1.65, k);
      out.ankle = lerp(-0.3, 0.45, k);
      out.legs = 1.0;
      out.kneel = k;
      out.lean = -0.38 * k;
      out.head = -0.4 * up;
      return;
    }
    case Celebration::Airplane: {
      out.ua_l = normalized({1.0, 0.08, -0.12});
      out.la_l = normalized({1.0, 0.12, -0.15});
      out.ua_r = mirror(out.ua_l);
      out.la_r = mirror(out.la_l);
      out.lean = 0.15;
      out.roll = PLANE_ROLL * std::sin(2.0 * PI * PLANE_HZ * t) * smooth(t / 0.3);
      out.head = -0.1;
      return;
    }
    case Celebration::ArmsUp: break;
  }
  arms_v(out);
  out.head = -0.25;
}

double CelebrationPose::slide(Celebration id, double t) {
  if (id == Celebration::KneeSlide) {
    const double k = clamp01(t / SLIDE_TIME);
    // Fast at first and slowing to a stop: at 0.45 s k is 0.5 and 1.6 * 0.75 = 1.2 of the distance
    // is covered.
    return SLIDE_DIST * (1.0 - (1.0 - k) * (1.0 - k));
  }
  // Nears PLANE_RUN without reaching it; at 1.2 s about 1.52 of 2.4 is done.
  if (id == Celebration::Airplane) return PLANE_RUN * (1.0 - std::exp(-std::max(t, 0.0) / 1.2));
  return 0.0;
}

double CelebrationPose::side(Celebration id, double t) {
  // Peaks at PLANE_SIDE after 1.2 s, crosses the middle at 2.4 s and then swings to the other
  // side.
  return id == Celebration::Airplane ? PLANE_SIDE * std::sin(PI * std::max(t, 0.0) / 2.4) : 0.0;
}

double CelebrationPose::hop(Celebration id, double t) {
  if (id != Celebration::ArmsUp) return 0.0;
  // Stays between 0 and 0.07, starting on the ground and first peaking at about 0.31 s.
  return 0.07 * (0.5 - 0.5 * std::cos(2.0 * PI * 1.6 * std::max(t, 0.0)));
}

double CelebrationPose::jog(Celebration id, double) { return id == Celebration::Airplane ? 1.0 : 0.0; }

}  // namespace zp
