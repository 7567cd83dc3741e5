#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace zp {

// RGBA in 0..1 floats (sRGB values as written in "#RRGGBB").
struct Color {
  float r = 0.f, g = 0.f, b = 0.f, a = 1.f;

  constexpr Color() = default;
  constexpr Color(float r_, float g_, float b_, float a_ = 1.f) : r(r_), g(g_), b(b_), a(a_) {}

  // "#RRGGBB" or "#RRGGBBAA" (case-insensitive, '#' required); nullopt otherwise.
  static std::optional<Color> parse(std::string_view text);
  // Upper-case "#RRGGBB" (alpha dropped), channels rounded and clamped.
  std::string to_hex() const;
  // Packed 0xAABBGGRR for vertex colours.
  unsigned to_rgba8() const;

  constexpr Color with_alpha(float alpha) const { return {r, g, b, alpha}; }
  friend constexpr bool operator==(const Color&, const Color&) = default;
};

}  // namespace zp
