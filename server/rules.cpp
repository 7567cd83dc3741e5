#include "rules.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace zp::server {

using nlohmann::json;

std::string trim(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string check_credentials(std::string_view email, std::string_view password, bool registering) {
  const auto at = email.find('@');
  if (at == std::string_view::npos || at == 0 || email.substr(at + 1).find('.') == std::string_view::npos ||
      email.find(' ') != std::string_view::npos || email.back() == '.' || email.size() > kMaxEmail)
    return "invalid_email";
  // Control characters have no place in an address and would only end up in logs.
  if (std::any_of(email.begin(), email.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
    return "invalid_email";
  if (password.empty()) return "bad_credentials";
  if (registering && (password.size() < kMinPassword || password.size() > kMaxPassword)) return "weak_password";
  if (!registering && password.size() > kMaxPassword) return "bad_credentials";
  return {};
}

namespace {
// Matched anywhere in a name, case-insensitively: names that pose as staff or the
// robot, and the worst insults in both languages of the game.
constexpr std::array<std::string_view, 16> kBannedWords = {
    "admin", "moderator", "support", "official", "zanto", "pellar", "robot", "fuck",
    "shit", "nazi", "hitler", "nigger", "cunt", "pula", "muie", "curva"};
}  // namespace

std::string check_username(std::string_view name) {
  if (name.size() < 3 || name.size() > 16) return "length";
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return "chars";
  }
  const std::string lower = ascii_lower(name);
  for (auto w : kBannedWords)
    if (lower.find(w) != std::string::npos) return "name_banned";
  return {};
}

// ---- kit rules ----

namespace {
constexpr std::array<std::string_view, 12> kShirts = {"#C6FF3D", "#FF5A4E", "#3DA5FF", "#FFD23D",
                                                      "#FFFFFF", "#1B1F2E", "#9B5DE5", "#00C2A8",
                                                      "#FF8A00", "#E63946", "#2EC4B6", "#F4A261"};
constexpr std::array<std::string_view, 6> kGloves = {"#F5F5F5", "#C6FF3D", "#FF5A4E",
                                                     "#3DA5FF", "#FFD23D", "#1B1F2E"};
constexpr std::array<std::string_view, 4> kCelebrations = {"arms_up", "fist_pump", "knee_slide", "airplane"};
constexpr std::string_view kFlags = "AD AE AF AG AI AL AM AO AQ AR AS AT AU AW AX AZ BA BB BD BE BF BG BH BI BJ BL BM BN BO BQ BR BS BT BV BW BY BZ CA CC CD CF CG CH CI CK CL CM CN CO CR CU CV CW CX CY CZ DE DJ DK DM DO DZ EC EE EG EH ER ES ET FI FJ FK FM FO FR GA GB GD GE GF GG GH GI GL GM GN GP GQ GR GS GT GU GW GY HK HM HN HR HT HU ID IE IL IM IN IO IQ IR IS IT JE JM JO JP KE KG KH KI KM KN KP KR KW KY KZ LA LB LC LI LK LR LS LT LU LV LY MA MC MD ME MF MG MH MK ML MM MN MO MP MQ MR MS MT MU MV MW MX MY MZ NA NC NE NF NG NI NL NO NP NR NU NZ OM PA PE PF PG PH PK PL PM PN PR PS PT PW PY QA RE RO RS RU RW SA SB SC SD SE SG SH SI SJ SK SL SM SN SO SR SS ST SV SX SY SZ TC TD TF TG TH TJ TK TL TM TN TO TR TT TV TW TZ UA UG UM US UY UZ VA VC VE VG VI VN VU WF WS YE YT ZA ZM ZW";

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

template <std::size_t N>
bool in(const std::array<std::string_view, N>& list, std::string_view v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

bool is_flag(std::string_view v) {
  if (v.size() != 2) return false;
  for (std::size_t i = 0; i + 2 <= kFlags.size(); i += 3)
    if (kFlags.substr(i, 2) == v) return true;
  return false;
}

std::optional<int> whole_number(const json& v) {
  if (v.is_number_integer()) {
    const auto n = v.get<long long>();
    if (n >= 1 && n <= 99) return static_cast<int>(n);
    return std::nullopt;
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (std::isfinite(d) && d == std::floor(d) && d >= 1 && d <= 99) return static_cast<int>(d);
  }
  return std::nullopt;
}

json default_kit() {
  return json{{"shirt", "#C6FF3D"}, {"number", 10}, {"flag", nullptr}, {"gloves", "#F5F5F5"},
              {"celebration", "arms_up"}};
}
}  // namespace

json kit_with_defaults(const json& stored) {
  json kit = default_kit();
  if (!stored.is_object()) return kit;
  if (auto it = stored.find("shirt"); it != stored.end() && it->is_string()) {
    auto v = ascii_upper(it->get<std::string>());
    if (in(kShirts, v)) kit["shirt"] = v;
  }
  if (auto it = stored.find("number"); it != stored.end())
    if (auto n = whole_number(*it)) kit["number"] = *n;
  if (auto it = stored.find("flag"); it != stored.end() && it->is_string() && is_flag(it->get<std::string>()))
    kit["flag"] = it->get<std::string>();
  if (auto it = stored.find("gloves"); it != stored.end() && it->is_string()) {
    auto v = ascii_upper(it->get<std::string>());
    if (in(kGloves, v)) kit["gloves"] = v;
  }
  if (auto it = stored.find("celebration"); it != stored.end() && it->is_string() &&
                                             in(kCelebrations, it->get<std::string>()))
    kit["celebration"] = it->get<std::string>();
  return kit;
}

std::optional<json> validate_kit(const json& edit, const json& base) {
  if (!edit.is_object()) return std::nullopt;
  json kit = kit_with_defaults(base);
  for (auto it = edit.begin(); it != edit.end(); ++it) {
    const std::string& key = it.key();
    const json& v = it.value();
    if (key == "shirt" || key == "gloves") {
      if (!v.is_string()) return std::nullopt;
      auto up = ascii_upper(v.get<std::string>());
      if (key == "shirt" ? !in(kShirts, up) : !in(kGloves, up)) return std::nullopt;
      kit[key] = up;
    } else if (key == "number") {
      auto n = whole_number(v);
      if (!n) return std::nullopt;
      kit[key] = *n;
    } else if (key == "flag") {
      if (v.is_null()) {
        kit[key] = nullptr;
      } else if (v.is_string() && is_flag(ascii_upper(v.get<std::string>()))) {
        kit[key] = ascii_upper(v.get<std::string>());
      } else {
        return std::nullopt;
      }
    } else if (key == "celebration") {
      if (!v.is_string() || !in(kCelebrations, v.get<std::string>())) return std::nullopt;
      kit[key] = v;
    }
  }
  return kit;
}

}  // namespace zp::server
