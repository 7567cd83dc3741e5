/*
 * Helpers for the pitch tests: a vector comparison that prints both sides on failure, and a
 * builder for the shot records fed to the motion functions.
 */
#pragma once
#include <gtest/gtest.h>

#include "core/records.hpp"
#include "pitch/math/vec3.hpp"

namespace zp::test {

inline constexpr double TOL = 1e-3;

inline ::testing::AssertionResult near3(const Vec3& got, const Vec3& want, double tol = TOL) {
  if (std::abs(got.x - want.x) <= tol && std::abs(got.y - want.y) <= tol && std::abs(got.z - want.z) <= tol)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got (" << got.x << ", " << got.y << ", " << got.z << ") want (" << want.x
                                       << ", " << want.y << ", " << want.z << ")";
}

inline ShotResult shot(Outcome o, double bx, double by, double curve, double ft, double kx = 0.0, double ky = 1.0) {
  ShotResult r;
  r.outcome = o;
  r.ballX = bx;
  r.ballY = by;
  r.curve = curve;
  r.flightTime = ft;
  // Follows from the flight time, which must not be zero: 0.5 gives a speed of 22.
  r.speed = 11.0 / ft;
  r.keeperX = kx;
  r.keeperY = ky;
  return r;
}

}  // namespace zp::test
