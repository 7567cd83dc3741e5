#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace zp::eng {

inline constexpr char32_t REPLACEMENT_CHAR = 0xFFFD;

// Decodes the code point at s[i] and moves i past it. Malformed input
// (stray continuation bytes, overlong forms, surrogates, truncation) gives
// U+FFFD and skips one byte, so decoding always advances.
char32_t utf8_next(std::string_view s, std::size_t& i);
void utf8_append(std::string& out, char32_t cp);
std::u32string utf8_decode(std::string_view s);
std::size_t utf8_length(std::string_view s);

}  // namespace zp::eng
