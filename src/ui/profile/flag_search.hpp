#pragma once
// The flag picker's search: country names folded to plain lower-case letters
// (so "romania" finds "România" and "tara" finds "Țară"), the list sorted by
// folded name, and the filter. No engine: the rows are the screen's.
#include <string>
#include <string_view>
#include <vector>

namespace zp {

class FlagSearch {
 public:
  // Lower case, with the accented Latin letters of the country names turned
  // into their plain letters (both comma-below and cedilla forms of ș and ț)
  // and the right single quotation mark into an apostrophe.
  static std::string fold(std::string_view text);

  struct Entry {
    std::string code;    // "RO"
    std::string name;    // as shown, in the current language
    std::string folded;  // fold(name)
  };
  // Every flag code with its name through `name_of`, sorted by folded name.
  template <class NameOf>
  static std::vector<Entry> entries(NameOf&& name_of);
  // Whether the row shows for the query: empty, part of the folded name, or a
  // two-letter query equal to the code in lower case.
  static bool matches(const Entry& e, std::string_view folded_query);
  // Folds and trims the text typed.
  static std::string query(std::string_view typed);
  static void sort(std::vector<Entry>& entries);
};

}  // namespace zp

#include "pitch/math/player_kit.hpp"

namespace zp {

template <class NameOf>
std::vector<FlagSearch::Entry> FlagSearch::entries(NameOf&& name_of) {
  std::vector<Entry> out;
  out.reserve(PlayerKit::FLAG_COUNT);
  for (std::string_view code : PlayerKit::flag_codes()) {
    std::string name = name_of(code);
    std::string f = fold(name);
    out.push_back({std::string(code), std::move(name), std::move(f)});
  }
  sort(out);
  return out;
}

}  // namespace zp
