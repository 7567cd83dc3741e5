/*
 * Converts colours between hex text, float channels and packed bytes. Parsing rejects malformed
 * text as a whole, while output clamps each channel first.
 */
#include "common/color.hpp"

#include <algorithm>
#include <cmath>

namespace zp {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Rounds to nearest: 0.5 becomes 127.5 and so 128.
unsigned to_byte(float v) { return static_cast<unsigned>(std::lround(std::clamp(v, 0.f, 1.f) * 255.f)); }

}  // namespace

std::optional<Color> Color::parse(std::string_view text) {
  if (text.size() != 7 && text.size() != 9) return std::nullopt;
  if (text[0] != '#') return std::nullopt;
  // Alpha starts at 1, so the seven-character form comes out opaque.
  float ch[4] = {0, 0, 0, 1};
  // Runs three times for seven characters and four for nine; "#FF8000" gives 1, 128/255 and 0.
  for (size_t i = 0; i * 2 + 1 < text.size(); ++i) {
    int hi = hex_digit(text[1 + i * 2]);
    int lo = hex_digit(text[2 + i * 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    ch[i] = static_cast<float>(hi * 16 + lo) / 255.f;
  }
  return Color{ch[0], ch[1], ch[2], ch[3]};
}

std::string Color::to_hex() const {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out = "#";
  for (float v : {r, g, b}) {
    unsigned byte = to_byte(v);
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 15]);
  }
  return out;
}

unsigned Color::to_rgba8() const { return to_byte(r) | (to_byte(g) << 8) | (to_byte(b) << 16) | (to_byte(a) << 24); }

}  // namespace zp
