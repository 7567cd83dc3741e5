/*
 * Feeds hex strings to the colour parser and checks which are refused, and how accepted ones are
 * written back, scaled to floats and packed into 32 bits.
 */
#include <gtest/gtest.h>

#include "common/color.hpp"

using zp::Color;

TEST(Color, ParsesAndFormatsHex) {
  struct Case {
    const char* in;
    bool ok;
    const char* out;
  };
  const Case cases[] = {
      {"#C6FF3D", true, "#C6FF3D"}, {"#c6ff3d", true, "#C6FF3D"},
      {"#000000", true, "#000000"}, {"#FFFFFF80", true, "#FFFFFF"},
      {"C6FF3D", false, ""},        {"#C6FF3", false, ""},
      {"#GG0000", false, ""},       {"", false, ""},
      {"#C6FF3D0", false, ""},
  };
  for (const auto& c : cases) {
    auto parsed = Color::parse(c.in);
    ASSERT_EQ(parsed.has_value(), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(parsed->to_hex(), c.out) << c.in;
    }
  }
}

TEST(Color, AlphaAndPacking) {
  auto c = Color::parse("#FF000080");
  ASSERT_TRUE(c);
  EXPECT_NEAR(c->a, 128.f / 255.f, 1e-6);
  EXPECT_EQ(Color(1, 0, 0, 1).to_rgba8(), 0xFF0000FFu);
  // Channels are clamped before rounding: 2 gives FF, -1 gives 00, and 0.5 * 255 = 127.5 rounds up
  // to 80.
  EXPECT_EQ(Color(2, -1, 0.5f).to_hex(), "#FF0080");
}
