/*
 * Reads kits from JSON, supplies defaults, checks edits and answers colour questions about shirts.
 * Stored data goes through with_defaults(), which drops bad fields one by one, while validate()
 * starts from such a kit and refuses the whole edit on a bad field. Colours stay as text in a kit
 * and are parsed when needed for ink, contrast or the clash test. KitClash compares shirts by
 * their distance in Lab space and picks a replacement for the opponent when they are too close.
 */
#include "pitch/math/player_kit.hpp"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace zp {
namespace {

using json = nlohmann::json;

constexpr std::array<std::string_view, PlayerKit::FLAG_COUNT> FLAG_CODES = {
    "AD", "AE", "AF", "AG", "AI", "AL", "AM", "AO", "AQ", "AR", "AS", "AT", "AU", "AW", "AX", "AZ", "BA", "BB",
    "BD", "BE", "BF", "BG", "BH", "BI", "BJ", "BL", "BM", "BN", "BO", "BQ", "BR", "BS", "BT", "BV", "BW", "BY",
    "BZ", "CA", "CC", "CD", "CF", "CG", "CH", "CI", "CK", "CL", "CM", "CN", "CO", "CR", "CU", "CV", "CW", "CX",
    "CY", "CZ", "DE", "DJ", "DK", "DM", "DO", "DZ", "EC", "EE", "EG", "EH", "ER", "ES", "ET", "FI", "FJ", "FK",
    "FM", "FO", "FR", "GA", "GB", "GD", "GE", "GF", "GG", "GH", "GI", "GL", "GM", "GN", "GP", "GQ", "GR", "GS",
    "GT", "GU", "GW", "GY", "HK", "HM", "HN", "HR", "HT", "HU", "ID", "IE", "IL", "IM", "IN", "IO", "IQ", "IR",
    "IS", "IT", "JE", "JM", "JO", "JP", "KE", "KG", "KH", "KI", "KM", "KN", "KP", "KR", "KW", "KY", "KZ", "LA",
    "LB", "LC", "LI", "LK", "LR", "LS", "LT", "LU", "LV", "LY", "MA", "MC", "MD", "ME", "MF", "MG", "MH", "MK",
    "ML", "MM", "MN", "MO", "MP", "MQ", "MR", "MS", "MT", "MU", "MV", "MW", "MX", "MY", "MZ", "NA", "NC", "NE",
    "NF", "NG", "NI", "NL", "NO", "NP", "NR", "NU", "NZ", "OM", "PA", "PE", "PF", "PG", "PH", "PK", "PL", "PM",
    "PN", "PR", "PS", "PT", "PW", "PY", "QA", "RE", "RO", "RS", "RU", "RW", "SA", "SB", "SC", "SD", "SE", "SG",
    "SH", "SI", "SJ", "SK", "SL", "SM", "SN", "SO", "SR", "SS", "ST", "SV", "SX", "SY", "SZ", "TC", "TD", "TF",
    "TG", "TH", "TJ", "TK", "TL", "TM", "TN", "TO", "TR", "TT", "TV", "TW", "TZ", "UA", "UG", "UM", "US", "UY",
    "UZ", "VA", "VC", "VE", "VG", "VI", "VN", "VU", "WF", "WS", "YE", "YT", "ZA", "ZM", "ZW",
};

// One bit per pair of capitals: membership is a table lookup, filled at
// compile time from the list above.
struct FlagTable {
  std::array<bool, 26 * 26> bits{};
  constexpr FlagTable() {
    // The first letter picks a row of 26 and the second a column, so RO lands at 17 * 26 + 14 =
    // 456.
    for (auto code : FLAG_CODES) bits[(code[0] - 'A') * 26 + (code[1] - 'A')] = true;
  }
};
constexpr FlagTable FLAGS;

constexpr bool sorted_codes() {
  // The strict comparison fails on duplicates as well as on wrong order.
  for (std::size_t i = 1; i < FLAG_CODES.size(); ++i)
    if (!(FLAG_CODES[i - 1] < FLAG_CODES[i])) return false;
  return true;
}
static_assert(sorted_codes(), "flag codes must stay sorted and unique");

std::string upper(std::string_view s) {
  std::string out(s);
  // Changes ASCII letters alone and ignores the locale; other bytes pass through.
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

template <std::size_t N>
bool in_list(const std::array<std::string_view, N>& list, std::string_view s) {
  for (auto e : list)
    if (e == s) return true;
  return false;
}

// A whole number in 1..99, given as an integer or as a real without fraction.
std::optional<int> kit_number(const json& v) {
  if (v.is_number_integer()) {
    // Large unsigned values are read as unsigned, so they cannot wrap into a negative or an
    // in-range number.
    if (v.is_number_unsigned()) {
      const auto u = v.get<std::uint64_t>();
      if (u < PlayerKit::NUMBER_MIN || u > PlayerKit::NUMBER_MAX) return std::nullopt;
      return static_cast<int>(u);
    }
    const auto i = v.get<std::int64_t>();
    if (i < PlayerKit::NUMBER_MIN || i > PlayerKit::NUMBER_MAX) return std::nullopt;
    return static_cast<int>(i);
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (!std::isfinite(d) || d != std::floor(d)) return std::nullopt;
    // The range is tested before the cast, as casting a double that does not fit an int is
    // undefined. 10.0 passes as 10, while 10.5 was refused above.
    if (d < PlayerKit::NUMBER_MIN || d > PlayerKit::NUMBER_MAX) return std::nullopt;
    return static_cast<int>(d);
  }
  return std::nullopt;
}

// A palette colour given in any letter case, returned upper-cased.
template <std::size_t N>
std::optional<std::string> palette_colour(const json& v, const std::array<std::string_view, N>& palette) {
  if (!v.is_string()) return std::nullopt;
  std::string up = upper(v.get_ref<const std::string&>());
  if (!in_list(palette, up)) return std::nullopt;
  return up;
}

// Undoes the sRGB transfer curve, since luminance and Lab need linear light.
double linear(double c) { return c < 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

struct Lab {
  double L, a, b;
};

Lab to_lab(const Color& c) {
  const double r = linear(c.r), g = linear(c.g), b = linear(c.b);
  const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
  const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
  // The cube root is too steep near black, so small values use a straight line that meets it at
  // the threshold.
  auto f = [](double v) { return v > 0.008856 ? std::cbrt(v) : 7.787 * v + 16.0 / 116.0; };
  const double fx = f(x), fy = f(y), fz = f(z);
  return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

Color parse_or(std::string_view text, std::string_view fallback) {
  if (auto c = Color::parse(text)) return *c;
  // The fallback is dereferenced unchecked, so callers must pass a colour that parses.
  return *Color::parse(fallback);
}

}  // namespace

void to_json(json& j, const Kit& k) {
  j = json::object();
  j["shirt"] = k.shirt;
  j["number"] = k.number;
  // A missing flag is written as an explicit null, whereas a missing name leaves its key out.
  j["flag"] = k.flag ? json(*k.flag) : json(nullptr);
  j["gloves"] = k.gloves;
  j["celebration"] = k.celebration;
  if (k.name) j["name"] = *k.name;
}

Kit PlayerKit::default_kit() { return Kit{}; }

Kit PlayerKit::robot_kit() {
  Kit k;
  k.shirt = "#FF5A4E";
  k.number = 1;
  return k;
}

const std::array<std::string_view, PlayerKit::FLAG_COUNT>& PlayerKit::flag_codes() { return FLAG_CODES; }

bool PlayerKit::is_flag(std::string_view code) {
  if (code.size() != 2) return false;
  const char a = code[0], b = code[1];
  // Must come before the lookup, because other characters would index outside the table.
  if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z') return false;
  return FLAGS.bits[(a - 'A') * 26 + (b - 'A')];
}

bool PlayerKit::is_flag_value(const json& value) {
  return value.is_string() && is_flag(std::string_view(value.get_ref<const std::string&>()));
}

std::optional<std::string> PlayerKit::flag_path(std::string_view code) {
  // The code goes into the path only once it is known to be two listed capitals, so no separators
  // can get in.
  if (!is_flag(code)) return std::nullopt;
  std::string path = "assets/flags/";
  path.append(code);
  path += ".png";
  return path;
}

Kit PlayerKit::with_defaults(const json& stored) {
  // Starts from a full default kit and overwrites a field only when its stored value passes, so
  // one bad entry does not cost the others. Anything but an object gives plain defaults.
  Kit kit;
  if (!stored.is_object()) return kit;
  if (auto it = stored.find("shirt"); it != stored.end())
    if (auto c = palette_colour(*it, SHIRTS)) kit.shirt = std::move(*c);
  if (auto it = stored.find("gloves"); it != stored.end())
    if (auto c = palette_colour(*it, GLOVES)) kit.gloves = std::move(*c);
  if (auto it = stored.find("number"); it != stored.end())
    if (auto n = kit_number(*it)) kit.number = *n;
  // Stored kits must already hold the upper-case code; anything else is dropped.
  if (auto it = stored.find("flag"); it != stored.end() && is_flag_value(*it)) kit.flag = it->get<std::string>();
  if (auto it = stored.find("celebration");
      it != stored.end() && it->is_string() && parse_celebration(it->get_ref<const std::string&>()))
    kit.celebration = it->get<std::string>();
  return kit;
}

std::optional<Kit> PlayerKit::validate(const json& input, const json& base) {
  if (!input.is_object()) return std::nullopt;
  // The base is cleaned first, so fields that the input leaves out have usable values.
  Kit kit = with_defaults(base);
  // Keys without a branch below are ignored rather than refused.
  for (const auto& [key, value] : input.items()) {
    if (key == "shirt") {
      auto c = palette_colour(value, SHIRTS);
      if (!c) return std::nullopt;
      kit.shirt = std::move(*c);
    } else if (key == "gloves") {
      auto c = palette_colour(value, GLOVES);
      if (!c) return std::nullopt;
      kit.gloves = std::move(*c);
    } else if (key == "number") {
      auto n = kit_number(value);
      if (!n) return std::nullopt;
      kit.number = *n;
    } else if (key == "flag") {
      if (value.is_null()) {
        // An explicit null removes the flag, while leaving the key out keeps the one from the
        // base.
        kit.flag.reset();
      } else if (value.is_string()) {
        // Lower case is accepted in an edit and stored as capitals, the form with_defaults()
        // requires later.
        std::string code = upper(value.get_ref<const std::string&>());
        if (!is_flag(code)) return std::nullopt;
        kit.flag = std::move(code);
      } else {
        return std::nullopt;
      }
    } else if (key == "celebration") {
      if (!value.is_string() || !parse_celebration(value.get_ref<const std::string&>())) return std::nullopt;
      kit.celebration = value.get<std::string>();
    }
  }
  return kit;
}

// Going through JSON puts the base through with_defaults() too, so a shirt outside the palette
// falls back to the default.
std::optional<Kit> PlayerKit::validate(const json& input, const Kit& base) { return validate(input, json(base)); }

Kit PlayerKit::of_user(const json& user) {
  if (!user.is_object()) return Kit{};
  auto it = user.find("kit");
  return it == user.end() ? Kit{} : with_defaults(*it);
}

Kit PlayerKit::of_opponent(const json& opponent) {
  if (opponent.is_object())
    if (auto it = opponent.find("kit"); it != opponent.end() && it->is_object()) return with_defaults(*it);
  Kit kit;
  kit.shirt = std::string(LEGACY_OPPONENT_SHIRT);
  return kit;
}

Kit PlayerKit::from_color(const Color& c) {
  Kit kit;
  // The colour is not held to the palette here; shirt_color() parses this text back.
  kit.shirt = c.to_hex();
  return kit;
}

Color PlayerKit::shirt_color(const Kit& k) { return parse_or(k.shirt, Kit{}.shirt); }
Color PlayerKit::gloves_color(const Kit& k) { return parse_or(k.gloves, Kit{}.gloves); }

double PlayerKit::luminance(const Color& c) {
  return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

double PlayerKit::contrast(const Color& a, const Color& b) {
  const double la = luminance(a), lb = luminance(b);
  // The order of the arguments does not matter. Equal colours give 1, and black against white
  // gives 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Color PlayerKit::ink_for(const Color& shirt) {
  return *Color::parse(luminance(shirt) > INK_DARK_ABOVE ? INK_DARK : INK_LIGHT);
}

Color PlayerKit::ink_for(std::string_view shirt) { return ink_for(parse_or(shirt, Kit{}.shirt)); }

double KitClash::delta_e(const Color& a, const Color& b) {
  const Lab p = to_lab(a), q = to_lab(b);
  // Plain straight-line distance in Lab, so 0 means equal and larger values look further apart.
  return std::sqrt((p.L - q.L) * (p.L - q.L) + (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b));
}

std::optional<double> KitClash::delta_e(std::string_view a, std::string_view b) {
  auto ca = Color::parse(a), cb = Color::parse(b);
  if (!ca || !cb) return std::nullopt;
  return delta_e(*ca, *cb);
}

std::string KitClash::resolve(std::string_view yours, std::string_view opponent) {
  // Upper-casing both lets the text comparison below ignore letter case.
  const std::string a = upper(yours), b = upper(opponent);
  const auto ca = Color::parse(a);
  const auto cb = Color::parse(b);
  // Your own shirt is always shown; an unreadable one cannot clash with anything.
  if (!ca) return b;
  // An unreadable opponent colour fails this test and is replaced from the palette like a clashing
  // one.
  if (cb && a != b && delta_e(*ca, *cb) >= MIN_DELTA_E) return b;
  // Takes the first palette shirt that is far enough away, so the order of SHIRTS decides and the
  // same pair gives the same answer. If none qualifies, the opponent's own shirt stays.
  for (auto s : PlayerKit::SHIRTS)
    if (delta_e(*ca, *Color::parse(s)) >= MIN_DELTA_E) return std::string(s);
  return b;
}

}  // namespace zp
