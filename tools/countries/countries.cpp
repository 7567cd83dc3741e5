// Writes the country.<CODE> text keys for both languages from Debian's
// iso-codes: English names from the ISO 3166-1 JSON, Romanian ones from
// its gettext catalogue, with a few names written by hand where the
// catalogue has none or gives the formal "X, Republic of" form.
//
//   zp_countries <iso_3166-1.json> <ro iso_3166-1.mo> <out dir>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>
#include "common/json_text.hpp"

namespace {

// Binary mode matters because the catalogue is addressed by byte offsets. False means the file
// could not be opened; an empty file still gives true and is turned down by the later checks.
bool read_all(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Reads a GNU .mo catalogue into msgid -> msgstr.
bool read_mo(const std::string& data, std::map<std::string, std::string>& out) {
  // The .mo header is seven 32-bit words, 28 bytes in all.
  if (data.size() < 28) return false;
  // Reads one 32-bit word in either byte order; a position past the end gives 0 instead of reading
  // outside the data.
  auto u32 = [&](std::size_t at, bool swap) -> std::uint32_t {
    if (at + 4 > data.size()) return 0;
    // The step through unsigned char stops sign extension: a byte of 0xDE would otherwise widen to
    // 0xFFFFFFDE and spoil the other bits.
    auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + i])); };
    return swap ? (b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3)) : (b(3) << 24 | b(2) << 16 | b(1) << 8 | b(0));
  };
  // The magic number tells the byte order: if it only fits when read backwards, all later words
  // are swapped too.
  bool swap = false;
  if (u32(0, false) != 0x950412de) {
    swap = true;
    if (u32(0, true) != 0x950412de) return false;
  }
  // The header gives the number of strings, then the offsets of the table of originals and the
  // table of translations.
  const std::uint32_t n = u32(8, swap), orig = u32(12, swap), trans = u32(16, swap);
  for (std::uint32_t i = 0; i < n; ++i) {
    // A table entry is 8 bytes, length first and then offset: with a table at 28, entry 2 has its
    // length at 44 and its offset at 48.
    std::uint32_t ol = u32(orig + 8 * i, swap), oo = u32(orig + 8 * i + 4, swap);
    std::uint32_t tl = u32(trans + 8 * i, swap), to = u32(trans + 8 * i + 4, swap);
    // Widened before adding, so that with a 64-bit size_t two large 32-bit values cannot wrap
    // round and pass the check.
    if (std::size_t(oo) + ol > data.size() || std::size_t(to) + tl > data.size()) return false;
    out[data.substr(oo, ol)] = data.substr(to, tl);
  }
  return true;
}

// Short everyday names for a flag list, where the catalogue's are formal
// or missing.
const std::map<std::string, std::string> ENGLISH = {
    {"BN", "Brunei"},
    {"CD", "DR Congo"},
    {"FK", "Falkland Islands"},
    {"FM", "Micronesia"},
    {"MF", "Saint Martin"},
    {"PS", "Palestine"},
    {"RU", "Russia"},
    {"SX", "Sint Maarten"},
    {"VA", "Vatican City"},
    {"VG", "British Virgin Islands"},
    {"VI", "U.S. Virgin Islands"},
};
// These win over the catalogue even where it has a translation.
const std::map<std::string, std::string> ROMANIAN = {
    {"AS", "Samoa Americană"},
    {"CD", "Republica Democrată Congo"},
    {"CF", "Republica Centrafricană"},
    {"FK", "Insulele Falkland"},
    {"FM", "Micronezia"},
    {"GS", "Georgia de Sud și Insulele Sandwich de Sud"},
    {"IR", "Iran"},
    {"KM", "Comore"},
    {"KP", "Coreea de Nord"},
    {"KR", "Coreea de Sud"},
    {"KZ", "Kazahstan"},
    {"LA", "Laos"},
    {"MD", "Republica Moldova"},
    {"MF", "Saint-Martin"},
    {"MK", "Macedonia de Nord"},
    {"MU", "Mauritius"},
    {"PS", "Palestina"},
    {"RU", "Rusia"},
    {"SX", "Sint Maarten"},
    {"SY", "Siria"},
    {"SZ", "Eswatini"},
    {"TF", "Teritoriile Franceze de Sud"},
    {"TH", "Thailanda"},
    {"TR", "Turcia"},
    {"TZ", "Tanzania"},
    {"UM", "Insulele Minore Îndepărtate ale Statelor Unite"},
    {"VE", "Venezuela"},
    {"VG", "Insulele Virgine Britanice"},
    {"VI", "Insulele Virgine Americane"},
    {"ZA", "Africa de Sud"},
};

bool write_json(const std::string& path, const nlohmann::ordered_json& j) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << zp::dump_json(j, 1) << "\n";
  // This covers a failed open as well, since writing to a stream that is already in error does
  // nothing.
  return static_cast<bool>(out);
}

}  // namespace

// Returns 2 for wrong usage and 1 for bad input or output. Nothing is written until every code has
// both names and the count is right.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <iso_3166-1.json> <ro iso_3166-1.mo> <out dir>\n", argv[0]);
    return 2;
  }
  std::string text, mo;
  if (!read_all(argv[1], text)) {
    std::fprintf(stderr, "countries: cannot read %s\n", argv[1]);
    return 1;
  }
  if (!read_all(argv[2], mo)) {
    std::fprintf(stderr, "countries: cannot read %s\n", argv[2]);
    return 1;
  }
  nlohmann::json doc = zp::parse_json(text);
  std::map<std::string, std::string> ro_cat;
  // contains() comes before the lookup because operator[] on a non-const object would insert the
  // missing key.
  if (doc.is_discarded() || !doc.contains("3166-1") || !doc["3166-1"].is_array()) {
    std::fprintf(stderr, "countries: %s is not the ISO 3166-1 list\n", argv[1]);
    return 1;
  }
  if (!read_mo(mo, ro_cat)) {
    std::fprintf(stderr, "countries: %s is not a gettext catalogue\n", argv[2]);
    return 1;
  }

  // The pair holds the Romanian name first and the English one second.
  std::map<std::string, std::pair<std::string, std::string>> names;  // sorted by code
  for (const auto& e : doc["3166-1"]) {
    if (!e.contains("alpha_2") || !e.contains("name")) continue;
    const std::string code = e["alpha_2"].get<std::string>();
    const std::string name = e["name"].get<std::string>();
    const std::string common = e.value("common_name", "");
    std::string en = common.empty() ? name : common;
    std::string ro;
    // The catalogue is asked for the common name first and for the formal one only if that gives
    // nothing; an empty translation counts as none.
    if (!common.empty() && ro_cat.count(common) && !ro_cat[common].empty()) ro = ro_cat[common];
    if (ro.empty() && ro_cat.count(name)) ro = ro_cat[name];
    // The hand-written names come last so that they override: CD ends as "DR Congo" and "Republica
    // Democrată Congo".
    if (auto it = ENGLISH.find(code); it != ENGLISH.end()) en = it->second;
    if (auto it = ROMANIAN.find(code); it != ROMANIAN.end()) ro = it->second;
    // One missing name stops the whole run, so a list with gaps is never written.
    if (ro.empty()) {
      std::fprintf(stderr, "countries: no Romanian name for %s (%s)\n", code.c_str(), en.c_str());
      return 1;
    }
    names[code] = {ro, en};
  }
  // A repeated code overwrites its earlier entry and a skipped entry adds none, so both can show
  // up here as a wrong count.
  if (names.size() != 249) {
    std::fprintf(stderr, "countries: expected 249 codes, found %zu\n", names.size());
    return 1;
  }
  // ordered_json keeps the order of insertion, and the map is walked by code, so the files come
  // out sorted.
  nlohmann::ordered_json ro = nlohmann::ordered_json::object(), en = nlohmann::ordered_json::object();
  for (const auto& [code, n] : names) {
    ro["country." + code] = n.first;
    en["country." + code] = n.second;
  }
  const std::string dir = argv[3];
  // The Romanian file goes first; if it fails, the English one is not tried.
  if (!write_json(dir + "/countries.ro.json", ro) || !write_json(dir + "/countries.en.json", en)) {
    std::fprintf(stderr, "countries: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
