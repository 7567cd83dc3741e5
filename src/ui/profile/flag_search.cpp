/*
 * Makes typed text and country names comparable by folding both the same way, one code point at a
 * time. Entries carry their folded name, so matches and sort work on plain bytes; matches expects
 * a query that has already been through query().
 */
#include "ui/profile/flag_search.hpp"

#include <algorithm>

#include "engine/text/utf8.hpp"

namespace zp {
namespace {

char32_t lower_cp(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  // In these ranges the capital has the even code and its small letter the next one: 0x218 becomes
  // 0x219. The ranges below pair them the other way, odd then even.
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177) || (c >= 0x218 && c <= 0x21B))
    return (c & 1) ? c : c + 1;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
  return c;
}

// Lists small letters only, so lower_cp must run first: 0x21A becomes 0x21B there and 't' here.
char32_t fold_cp(char32_t c) {
  switch (c) {
    case 0x103:
    case 0xE2:
    case 0xE1:
    case 0xE0:
    case 0xE4:
    case 0xE5:
    case 0xE3: return 'a';  // ă â á à ä å ã
    case 0xEE:
    case 0xED:
    case 0xEC:
    case 0xEF: return 'i';  // î í ì ï
    case 0x219:
    case 0x15F: return 's';  // ș ş
    case 0x21B:
    case 0x163: return 't';  // ț ţ
    case 0xE9:
    case 0xE8:
    case 0xEA:
    case 0xEB: return 'e';  // é è ê ë
    case 0xF3:
    case 0xF2:
    case 0xF6:
    case 0xF4:
    case 0xF5: return 'o';  // ó ò ö ô õ
    case 0xFA:
    case 0xF9:
    case 0xFC:
    case 0xFB: return 'u';     // ú ù ü û
    case 0xE7: return 'c';     // ç
    case 0xF1: return 'n';     // ñ
    case 0x2019: return '\'';  // ’
    default: return c;
  }
}

}  // namespace

std::string FlagSearch::fold(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) eng::utf8_append(out, fold_cp(lower_cp(eng::utf8_next(text, i))));
  return out;
}

std::string FlagSearch::query(std::string_view typed) {
  std::string q = fold(typed);
  const auto b = q.find_first_not_of(" \t\r\n");
  // Text of blanks alone gives an empty query, which matches every entry.
  if (b == std::string::npos) return {};
  const auto e = q.find_last_not_of(" \t\r\n");
  return q.substr(b, e - b + 1);
}

bool FlagSearch::matches(const Entry& e, std::string_view q) {
  if (q.empty()) return true;
  if (e.folded.find(q) != std::string::npos) return true;
  if (q.size() == 2) {
    // Adding 32 lowers an ASCII capital, so "RO" is compared as "ro"; the code must be two such
    // letters.
    const char c0 = static_cast<char>(e.code[0] + 32), c1 = static_cast<char>(e.code[1] + 32);
    return q[0] == c0 && q[1] == c1;
  }
  return false;
}

void FlagSearch::sort(std::vector<Entry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.folded != b.folded ? a.folded < b.folded : a.code < b.code;
  });
}

}  // namespace zp
