#pragma once
// The player's kit: palettes, defaults, validation of edits, repair of stored or
// received kits, colour rules for shirt print, flags, and the shirt clash rule.
// Pure (no engine): the game server validates kits with the same code.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "common/color.hpp"
#include "pitch/math/celebration_pose.hpp"

namespace zp {

struct Kit {
  std::string shirt = "#C6FF3D";
  int number = 10;
  std::optional<std::string> flag;
  std::string gloves = "#F5F5F5";
  std::string celebration = "arms_up";
  // Shirt-back name, only on the pitch; never stored.
  std::optional<std::string> name;
  friend bool operator==(const Kit&, const Kit&) = default;
};

// The five stored keys; "name" too when the kit carries one.
void to_json(nlohmann::json& j, const Kit& k);

class PlayerKit {
 public:
  static constexpr int NUMBER_MIN = 1;
  static constexpr int NUMBER_MAX = 99;
  static constexpr std::array<std::string_view, 12> SHIRTS = {"#C6FF3D", "#FF5A4E", "#3DA5FF", "#FFD23D",
                                                              "#FFFFFF", "#1B1F2E", "#9B5DE5", "#00C2A8",
                                                              "#FF8A00", "#E63946", "#2EC4B6", "#F4A261"};
  static constexpr std::array<std::string_view, 6> GLOVES = {"#F5F5F5", "#C6FF3D", "#FF5A4E",
                                                             "#3DA5FF", "#FFD23D", "#1B1F2E"};
  static constexpr auto& CELEBRATIONS = zp::CELEBRATIONS;
  static constexpr std::string_view ROBOT_NAME = "ROBOT";
  static constexpr std::string_view LEGACY_OPPONENT_SHIRT = "#FF5A4E";
  static constexpr std::string_view INK_DARK = "#141826";
  static constexpr std::string_view INK_LIGHT = "#FFFFFF";
  static constexpr double INK_DARK_ABOVE = 0.3;
  static constexpr std::size_t FLAG_COUNT = 249;

  static Kit default_kit();
  static Kit robot_kit();

  // The 249 ISO 3166-1 alpha-2 codes, upper case, sorted.
  static const std::array<std::string_view, FLAG_COUNT>& flag_codes();
  // Exactly one of the codes (upper case); constant time.
  static bool is_flag(std::string_view code);
  // The same for any JSON value: true only for a string that is a code.
  static bool is_flag_value(const nlohmann::json& value);
  // "assets/flags/<CODE>.png" for a flag code; nothing for any other text, so a
  // received value never becomes a path of its choosing.
  static std::optional<std::string> flag_path(std::string_view code);
  // The flag image through the caller's loader (the engine's texture cache),
  // or nothing when the value is not a flag code.
  template <class Loader>
  static auto flag_texture(std::string_view code, Loader&& load)
      -> std::optional<decltype(std::forward<Loader>(load)(std::string{}))> {
    auto path = flag_path(code);
    if (!path) return std::nullopt;
    return std::forward<Loader>(load)(*path);
  }
  // The kit's flag image; nothing for a kit without a flag.
  template <class Loader>
  static auto flag_texture(const Kit& kit, Loader&& load)
      -> std::optional<decltype(std::forward<Loader>(load)(std::string{}))> {
    if (!kit.flag) return std::nullopt;
    return flag_texture(std::string_view(*kit.flag), std::forward<Loader>(load));
  }

  // An edit applied to a base kit (null or broken base means DEFAULT). Nothing
  // when the input is not a record or any of its five keys is invalid.
  static std::optional<Kit> validate(const nlohmann::json& input, const nlohmann::json& base);
  static std::optional<Kit> validate(const nlohmann::json& input, const Kit& base);
  // Repairs a stored or received kit field by field; never fails.
  static Kit with_defaults(const nlohmann::json& stored);
  static Kit of_user(const nlohmann::json& user);
  static Kit of_opponent(const nlohmann::json& opponent);
  static Kit from_color(const Color& c);

  // Parsed colours; the default kit's when the text is not a colour.
  static Color shirt_color(const Kit& k);
  static Color gloves_color(const Kit& k);

  static double luminance(const Color& c);
  static double contrast(const Color& a, const Color& b);
  static Color ink_for(const Color& shirt);
  // A text that is not a colour is taken as the default shirt.
  static Color ink_for(std::string_view shirt);
};

class KitClash {
 public:
  static constexpr double MIN_DELTA_E = 30.0;
  // The opponent's shirt to show next to yours, upper case.
  static std::string resolve(std::string_view yours, std::string_view opponent);
  // CIE76 difference in L*a*b* (D65).
  static double delta_e(const Color& a, const Color& b);
  static std::optional<double> delta_e(std::string_view a, std::string_view b);
};

}  // namespace zp
