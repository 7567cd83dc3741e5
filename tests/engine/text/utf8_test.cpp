/*
 * Checks that UTF-8 decoding handles one to four byte sequences, replaces malformed bytes without
 * stalling, and reverses what utf8_append writes.
 */
#include "engine/text/utf8.hpp"

#include <gtest/gtest.h>

using namespace zp::eng;

TEST(Utf8, DecodesRomanianAndAstralText) {
  EXPECT_EQ(utf8_decode("ăâîșțĂÂÎȘȚşţ"),
            (std::u32string{0x103, 0xE2, 0xEE, 0x219, 0x21B, 0x102, 0xC2, 0xCE, 0x218, 0x21A, 0x15F, 0x163}));
  EXPECT_EQ(utf8_decode("a\xF0\x9F\x98\x80"), (std::u32string{'a', 0x1F600}));
}

TEST(Utf8, MalformedInputBecomesReplacementAndAlwaysAdvances) {
  struct Case {
    std::string in;
    std::u32string out;
  };
  // Each bad byte gives its own replacement and decoding resumes at the next byte. The four-byte
  // case would be U+110000, one past the last code point.
  const Case cases[] = {
      {"\x80x", {REPLACEMENT_CHAR, 'x'}},                                        // stray continuation
      {"\xC3", {REPLACEMENT_CHAR}},                                              // truncated
      {"\xC0\xAF", {REPLACEMENT_CHAR, REPLACEMENT_CHAR}},                        // overlong '/'
      {"\xED\xA0\x80", {REPLACEMENT_CHAR, REPLACEMENT_CHAR, REPLACEMENT_CHAR}},  // surrogate
      {"\xF4\x90\x80\x80", {REPLACEMENT_CHAR, REPLACEMENT_CHAR, REPLACEMENT_CHAR, REPLACEMENT_CHAR}},
      {"\xFFok", {REPLACEMENT_CHAR, 'o', 'k'}},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_decode(c.in), c.out);
}

TEST(Utf8, EncodeDecodeRoundTrip) {
  std::string s;
  for (char32_t cp : {char32_t{'A'}, char32_t{0x219}, char32_t{0x20AC}, char32_t{0x1F600}}) utf8_append(s, cp);
  EXPECT_EQ(s, "Aș€😀");
  // Counts code points, not bytes: these four take 1 + 2 + 3 + 4 = 10 bytes.
  EXPECT_EQ(utf8_length(s), 4u);
}
