// Both text tables against each other and against the code: every literal
// key the sources use must have a text in both languages, both tables hold
// the same keys with the same placeholders, and the keys built at run time
// are checked by enumerating their known sets.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "common/data_path.hpp"
#include "i18n/tr.hpp"

namespace zp {
namespace {

namespace fs = std::filesystem;
using Table = Tr::Table;

// Split at the bars by families(). A family left out here is invisible to the source scan, so its
// missing texts would go unreported there. Every family but "err" also has a count in
// FAMILY_COUNTS.
const char* const FAMILIES =
    "common|menu|update|settings|tutorial|hud|chat|challenge|login|username|search|room|friends|"
    "leaderboard|stats|rank|profile|celebration|err|country";

// Keys per family, as the screens name them (the final card's "hud.unverified" among them).
const std::map<std::string, int> FAMILY_COUNTS = {
    {"common", 4},  {"menu", 23},    {"update", 9},      {"settings", 31},   {"tutorial", 36},
    {"hud", 50},    {"chat", 9},     {"challenge", 6},   {"login", 10},      {"username", 11},
    {"search", 10}, {"room", 15},    {"friends", 25},    {"leaderboard", 7}, {"stats", 15},
    {"rank", 5},    {"profile", 11}, {"celebration", 4}, {"country", 249},
};

// Error codes the server sends and the client makes.
const char* const ERROR_CODES[] = {
    "network",       "generic",       "offline",         "busy",         "no_username",     "not_found",  "full",
    "expired",       "host_away",     "already_friends", "self",         "too_many",        "not_friend", "email_taken",
    "invalid_email", "weak_password", "bad_credentials", "rate_limited", "google_disabled", "banned",     "length",
    "chars",         "name_banned",   "username_taken",  "too_soon",     "locked",          "too_late",   "invalid",
    "no_rematch"};
// Joined to "friends.err_". Each of these codes is also in ERROR_CODES, so "busy" needs two texts,
// friends.err_busy and err.busy.
const char* const FRIENDS_ERRORS[] = {"offline",         "busy", "no_username", "not_found",
                                      "already_friends", "self", "too_many",    "not_friend"};
// Endings for "stats.zone_", three columns by two heights.
const char* const ZONES[] = {"left_low", "center_low", "right_low", "left_high", "center_high", "right_high"};
const char* const CHAT[] = {"nice_save", "lucky", "gg", "see_corner", "wow", "oops", "again", "hi"};
// These four make up the whole count of 4 for "celebration", so a new one has to be added here and
// in FAMILY_COUNTS.
const char* const CELEBRATIONS[] = {"fist_pump", "knee_slide", "airplane", "arms_up"};

// Placeholders that callers fill; both languages must hold exactly these.
const std::map<std::string, std::set<std::string>> PLACEHOLDERS = {
    {"menu.crash", {"step", "model", "os", "gpu"}},
    {"update.banner", {"v"}},
    {"update.block_text_named", {"v"}},
    {"settings.version", {"v"}},
    {"tutorial.step", {"n", "total"}},
    {"tutorial.fb_power", {"p"}},
    {"tutorial.left_many", {"n"}},
    {"tutorial.final_score", {"you", "robot"}},
    {"hud.away", {"s"}},
    {"challenge.title", {"from"}},
    {"challenge.expires", {"s"}},
    {"search.seconds", {"n"}},
    {"search.robot_text", {"level"}},
    {"room.share", {"code", "link"}},
    {"room.challenged", {"name"}},
    {"leaderboard.me", {"rank", "elo"}},
    {"stats.quick", {"played", "wins"}},
};

// Reads the tables through Tr itself, so the tests see the texts as the program loads them. The
// logger has to be set before reload() to catch loading errors. The message calls errors.front()
// only when the check fails, and then the vector is not empty. The table is returned as a copy
// because the Tr ends with this function.
Table load(const std::string& lang) {
  Tr tr;
  std::vector<std::string> errors;
  tr.log_error = [&](const std::string& e) { errors.push_back(e); };
  tr.reload();
  EXPECT_TRUE(errors.empty()) << errors.front();
  return *tr.table(lang);
}

// ASCII only and independent of the locale. Capitals are not name characters, so "{Name}" does not
// count as a placeholder.
bool is_name_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

// Collects the names between braces: "{n} of {total}" gives n and total. The result is a set, so
// order and repeats do not matter and a translation may move its placeholders around. The search
// resumes one character after each opening brace, so in "{{n}" the second brace still yields n.
std::set<std::string> placeholders(const std::string& text) {
  std::set<std::string> out;
  for (std::size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1)) {
    std::size_t end = open + 1;
    while (end < text.size() && is_name_char(text[end])) ++end;
    // Drops an empty "{}", a name cut off by the end of the text and a brace followed by other
    // characters.
    if (end < text.size() && text[end] == '}' && end > open + 1) out.insert(text.substr(open + 1, end - open - 1));
  }
  return out;
}

// Built once, on the first call, and then shared; the reference stays valid because the set is
// static.
const std::set<std::string>& families() {
  static const std::set<std::string> f = [] {
    std::set<std::string> out;
    std::string all = FAMILIES;
    for (std::size_t at = 0; at <= all.size();) {
      std::size_t bar = all.find('|', at);
      // The last name has no bar after it. Without this, npos + 1 would wrap to 0 and the loop
      // would start over for ever.
      if (bar == std::string::npos) bar = all.size();
      out.insert(all.substr(at, bar - at));
      at = bar + 1;
    }
    return out;
  }();
  return f;
}

// Needed because some file names begin with a family name, as "settings.cfg" does. The price is
// that a real key ending in one of these extensions would be skipped by the scan.
bool is_file_name(const std::string& key) {
  for (const char* ext : {".cfg", ".json", ".txt", ".png", ".ogg", ".wav", ".glb", ".gltf", ".ttf", ".cpp", ".hpp"})
    if (key.ends_with(ext)) return true;
  return false;
}

// A literal of the form "family.name": lower-case words, one family prefix,
// not ending in "_" or "." (those are prefixes of built keys).
bool looks_like_key(const std::string& lit) {
  // The first dot ends the family, so "hud.robot_easy" is looked up as "hud". Later dots belong to
  // the name.
  auto dot = lit.find('.');
  if (dot == std::string::npos || !families().count(lit.substr(0, dot))) return false;
  // Turns away a bare prefix such as "err.", which has nothing after the dot.
  if (dot + 1 >= lit.size()) return false;
  for (std::size_t i = dot + 1; i < lit.size(); ++i)
    if (!is_name_char(lit[i]) && lit[i] != '.' && !(lit[i] >= 'A' && lit[i] <= 'Z')) return false;  // country.RO
  char last = lit.back();
  return last != '_' && last != '.' && !is_file_name(lit);
}

// Literal keys in the sources: any string literal of the form "family.name".
// File names ("settings.cfg") and prefixes ("err.", "stats.zone_") are left
// out; the keys they build are checked by the enumerations below.
std::map<std::string, std::string> keys_in_sources() {
  // emplace keeps the first file found for a key. Directory order is not specified, so the file
  // named in a failure may differ between machines.
  std::map<std::string, std::string> found;  // key -> first file
  for (const char* top : {"src", "server"}) {
    fs::path root = fs::path(ZP_SOURCE_DIR) / top;
    // A missing folder is skipped, because the recursive iterator would throw on it.
    if (!fs::exists(root)) continue;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (!e.is_regular_file()) continue;
      auto ext = e.path().extension();
      if (ext != ".cpp" && ext != ".hpp" && ext != ".h" && ext != ".cc") continue;
      std::ifstream in(e.path());
      std::stringstream ss;
      ss << in.rdbuf();
      const std::string text = ss.str();
      // Every double-quoted run on one line (escapes do not occur in keys).
      for (std::size_t open = text.find('"'); open != std::string::npos;) {
        // Stops at a quote or at the end of the line, whichever comes first. Comments are not
        // stripped, so a quoted key inside one also counts as used.
        std::size_t close = text.find_first_of("\"\n", open + 1);
        if (close == std::string::npos) break;
        // An unpaired quote is dropped at the end of its line. Otherwise it would shift the
        // pairing for the rest of the file, and the text between strings would be read as the
        // strings.
        if (text[close] == '\n') {
          open = text.find('"', close);
          continue;
        }
        std::string lit = text.substr(open + 1, close - open - 1);
        if (looks_like_key(lit)) found.emplace(lit, fs::relative(e.path(), ZP_SOURCE_DIR).string());
        // Starts after the closing quote, so that quote is not taken as the next opening one.
        open = text.find('"', close + 1);
      }
    }
  }
  return found;
}

// Holds both tables for the tests below. They are loaded once for the whole suite and shared, so a
// test must only read them; a change would leak into the tests that run after it.
struct Tables : ::testing::Test {
  static Table ro, en;
  static void SetUpTestSuite() {
    ro = load("ro");
    en = load("en");
  }
};
Table Tables::ro, Tables::en;

TEST_F(Tables, SameKeysInBothLanguages) {
  // Both directions are needed, since each loop sees only the keys its own table has.
  for (const auto& [k, v] : ro) EXPECT_TRUE(en.count(k)) << k << " has no English text";
  for (const auto& [k, v] : en) EXPECT_TRUE(ro.count(k)) << k << " has no Romanian text";
  for (const auto& [k, v] : ro) EXPECT_FALSE(v.empty()) << k;
  for (const auto& [k, v] : en) EXPECT_FALSE(v.empty()) << k;
}

TEST_F(Tables, SamePlaceholdersInBothLanguages) {
  for (const auto& [k, v] : ro) {
    // The key test above already reports a missing key; here at() would throw for it.
    if (!en.count(k)) continue;
    EXPECT_EQ(placeholders(v), placeholders(en.at(k))) << k;
  }
  // The loop above only proves that the languages agree. This one also catches a placeholder that
  // is wrong in the same way in both.
  for (const auto& [k, want] : PLACEHOLDERS) {
    ASSERT_TRUE(ro.count(k)) << k;
    EXPECT_EQ(placeholders(ro.at(k)), want) << k;
    EXPECT_EQ(placeholders(en.at(k)), want) << k;
  }
}

TEST_F(Tables, FamiliesHoldTheirKeys) {
  std::map<std::string, int> counts;
  // Counting one table is enough, because the key test above holds the two to the same keys.
  for (const auto& [k, v] : ro) {
    auto dot = k.find('.');
    ASSERT_NE(dot, std::string::npos) << k;
    counts[k.substr(0, dot)]++;
  }
  // Indexing adds a zero for a family with no keys, so a lost family fails with 0 against its
  // count. The names added this way are known ones and cannot upset the next loop.
  for (const auto& [family, n] : FAMILY_COUNTS) EXPECT_EQ(counts[family], n) << family;
  for (const auto& [family, n] : counts)
    EXPECT_TRUE(family == "err" || FAMILY_COUNTS.count(family)) << "unknown family " << family;
}

TEST_F(Tables, DynamicKeysExist) {
  // These keys are joined at run time, so the scan sees only their prefixes and turns those away.
  // A new code, zone or level has to be added to its list to be checked.
  std::vector<std::string> keys;
  for (auto c : ERROR_CODES) keys.push_back(std::string("err.") + c);
  for (auto c : FRIENDS_ERRORS) keys.push_back(std::string("friends.err_") + c);
  for (auto z : ZONES) keys.push_back(std::string("stats.zone_") + z);
  for (auto c : CHAT) keys.push_back(std::string("chat.") + c);
  for (auto c : CELEBRATIONS) keys.push_back(std::string("celebration.") + c);
  // Each level is used under three prefixes, which makes nine keys.
  for (const char* l : {"easy", "medium", "hard"}) {
    keys.push_back(std::string("hud.robot_") + l);
    keys.push_back(std::string("menu.level_") + l);
    keys.push_back(std::string("search.level_") + l);
  }
  for (const char* r : {"bronze", "silver", "gold", "platinum", "legend"}) keys.push_back(std::string("rank.") + r);
  for (const auto& k : keys) {
    EXPECT_TRUE(ro.count(k)) << k << " missing in ro";
    EXPECT_TRUE(en.count(k)) << k << " missing in en";
  }
}

TEST_F(Tables, CountryNamesForEveryFlagCode) {
  std::ifstream in(ZP_ISO_CODES_JSON);
  ASSERT_TRUE(in) << ZP_ISO_CODES_JSON;
  auto doc = nlohmann::json::parse(in);
  std::set<std::string> codes;
  for (const auto& e : doc["3166-1"]) codes.insert(e["alpha_2"].get<std::string>());
  // The same number stands in FAMILY_COUNTS for "country". With every code found below, the
  // Romanian table can then hold no country key beyond these codes.
  ASSERT_EQ(codes.size(), 249u);
  for (const auto& c : codes) {
    EXPECT_TRUE(ro.count("country." + c)) << c;
    EXPECT_TRUE(en.count("country." + c)) << c;
  }
  // Spot checks that the names are in the right language, which the presence checks cannot tell.
  EXPECT_EQ(ro.at("country.RO"), "România");
  EXPECT_EQ(en.at("country.RO"), "Romania");
  EXPECT_EQ(ro.at("country.TR"), "Turcia");
  EXPECT_EQ(ro.at("country.DE"), "Germania");
}

TEST_F(Tables, RomanianUsesCommaBelowLetters) {
  // ş and ţ (cedilla) are the wrong letters for Romanian; ș and ț are right.
  for (const auto& [k, v] : ro) {
    // The search is by UTF-8 bytes, since the cedilla and comma letters look nearly the same on
    // screen. Both cases of both letters are covered.
    EXPECT_EQ(v.find("\xC5\x9F"), std::string::npos) << k;  // ş
    EXPECT_EQ(v.find("\xC5\xA3"), std::string::npos) << k;  // ţ
    EXPECT_EQ(v.find("\xC5\x9E"), std::string::npos) << k;  // Ş
    EXPECT_EQ(v.find("\xC5\xA2"), std::string::npos) << k;  // Ţ
  }
}

TEST(KeyScan, TellsKeysFromOtherLiterals) {
  for (const char* yes : {"menu.play", "hud.robot_easy", "err.generic", "country.RO"})
    EXPECT_TRUE(looks_like_key(yes)) << yes;
  // The reasons differ: a file extension, nothing after the dot, a trailing underscore, a capital
  // in the family, an unknown family, no dot at all, and a space.
  for (const char* no : {"settings.cfg", "err.", "stats.zone_", "Menu.play", "data.balance", "menu", "menu.play now"})
    EXPECT_FALSE(looks_like_key(no)) << no;
}

TEST_F(Tables, EveryKeyTheCodeUsesHasATextInBothLanguages) {
  auto used = keys_in_sources();
  for (const auto& [key, file] : used) {
    EXPECT_TRUE(ro.count(key)) << key << " (used in " << file << ") missing in ro.json";
    EXPECT_TRUE(en.count(key)) << key << " (used in " << file << ") missing in en.json";
  }
  // With nothing found, the loop above would pass without checking a single key.
  EXPECT_TRUE(used.count("common.loading"));  // the loading card's text: the scan sees the sources
}

}  // namespace
}  // namespace zp
