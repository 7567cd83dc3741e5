/*
 * Turns a kit's name and number into the text printed on the shirt and works out how to squeeze it
 * into a given width. A name is decoded from UTF-8 into code points, trimmed, cut, capitalised and
 * encoded again, so lengths are counted in characters and not in bytes. The functions keep no
 * state.
 */
#include "pitch/math/back_print_rules.hpp"

#include <cstdint>
#include <vector>

namespace zp {
namespace {

// Decodes one UTF-8 sequence at s[i]; a broken one yields U+FFFD for one byte.
char32_t decode(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  // Checks the bounds before reading, so a sequence cut off at the end of the text counts as
  // broken.
  auto cont = [&](std::size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
  auto byte = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
  if (b0 < 0x80) {
    i += 1;
    return b0;
  }
  // Lead bytes 0xC0 and 0xC1 could only spell ASCII in two bytes, so they are refused. As an
  // example, C8 99 gives (8 << 6) | 0x19 = 0x219.
  if (b0 >= 0xC2 && b0 < 0xE0 && cont(1)) {
    const char32_t c = ((b0 & 0x1F) << 6) | byte(1);
    i += 2;
    return c;
  }
  if (b0 >= 0xE0 && b0 < 0xF0 && cont(1) && cont(2)) {
    const char32_t c = ((b0 & 0x0F) << 12) | (byte(1) << 6) | byte(2);
    // Refuses overlong forms and surrogates, which then fall through to the replacement character.
    if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
      i += 3;
      return c;
    }
  }
  if (b0 >= 0xF0 && b0 < 0xF5 && cont(1) && cont(2) && cont(3)) {
    const char32_t c = ((b0 & 0x07) << 18) | (byte(1) << 12) | (byte(2) << 6) | byte(3);
    if (c >= 0x10000 && c <= 0x10FFFF) {
      i += 4;
      return c;
    }
  }
  // Moving on by one byte guarantees progress and lets the next call pick up at the following
  // valid lead byte.
  i += 1;
  return 0xFFFD;
}

void encode(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Capitals for the Latin letters a name can hold (Romanian included).
char32_t to_upper(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  // 0xF7 is the division sign, which sits among the small letters but has no capital.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;  // Latin-1
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {  // Latin Extended-A pairs
    // In these two runs the capital has the odd code, so 0x17E becomes 0x17D; in the rest of the
    // block it has the even one, so 0x103 becomes 0x102.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 0) ? c - 1 : c;
    if (c == 0x131) return 'I';
    if (c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c % 2 == 1) ? c - 1 : c;
  }
  if (c >= 0x218 && c <= 0x21B) return (c % 2 == 1) ? c - 1 : c;  // Ș ș Ț ț
  return c;
}

bool is_space(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0xA0 || c == 0x2007 || c == 0x202F || c == 0x3000 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x1680 || c == 0x205F || c == 0x85;
}

}  // namespace

Point2 BackPrintRules::fit(double w, double max) {
  if (w <= max || w <= 0.0) return {1.0, 1.0};
  const double s = max / w;
  if (s >= MIN_CONDENSE) return {s, 1.0};
  // Keeps x / y at MIN_CONDENSE: w = 0.6 and max = 0.3 give s = 0.5 and the scale (0.5, 0.714).
  // With w = 0.4, s is 0.75 and only the width shrinks.
  return {s, s / MIN_CONDENSE};
}

std::string BackPrintRules::name_text(std::optional<std::string_view> name) {
  if (!name) return {};
  std::vector<char32_t> chars;
  chars.reserve(name->size());
  for (std::size_t i = 0; i < name->size();) chars.push_back(decode(*name, i));
  std::size_t begin = 0, end = chars.size();
  while (begin < end && is_space(chars[begin])) ++begin;
  while (end > begin && is_space(chars[end - 1])) --end;
  // Cuts after the leading spaces are gone, so they do not use up the limit.
  if (end - begin > MAX_NAME_CHARS) end = begin + MAX_NAME_CHARS;
  std::string out;
  for (std::size_t i = begin; i < end; ++i) encode(to_upper(chars[i]), out);
  return out;
}

std::string BackPrintRules::number_text(int number) {
  if (number < 1 || number > 99) return {};
  return std::to_string(number);
}

}  // namespace zp
