#pragma once
// Small value math shared by the pitch's pure timelines (no engine types here,
// so the rules tool and the server can use the same numbers).
#include <algorithm>
#include <cmath>

namespace zp {

// A point or direction in the world frame: metres, y up, goal line at z = 0.
struct Vec3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;

  friend constexpr Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
  friend constexpr Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  friend constexpr Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
  friend constexpr Vec3 operator*(double s, Vec3 a) { return a * s; }
  constexpr Vec3& operator+=(Vec3 b) { return *this = *this + b; }
  friend constexpr bool operator==(const Vec3&, const Vec3&) = default;
};

inline double length(Vec3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The zero vector stays zero rather than turning into NaNs.
inline Vec3 normalized(Vec3 v) {
  const double len = length(v);
  return len > 0.0 ? v * (1.0 / len) : Vec3{};
}
constexpr Vec3 lerp(Vec3 a, Vec3 b, double t) { return a + (b - a) * t; }

constexpr double lerp(double a, double b, double t) { return a + (b - a) * t; }
constexpr double clamp01(double x) { return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x); }
// Smoothstep 3x² − 2x³ of x clamped to 0..1.
constexpr double smooth(double x) {
  const double c = clamp01(x);
  return c * c * (3.0 - 2.0 * c);
}
constexpr double sign(double x) { return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0); }

inline constexpr double PI = 3.14159265358979323846;

}  // namespace zp
