#pragma once
// Rank tiers: an Elo rating turned into one of five named tiers, each with
// its colour (main menu, leaderboard, stats).
#include <array>
#include <string>
#include <string_view>

#include "common/color.hpp"

namespace zp {

class Rank {
 public:
  Rank() = delete;

  struct Tier {
    int below;  // ratings under this fall in the tier
    std::string_view key;
    Color color;
  };

  // The four bounded tiers, lowest first; ratings at or above the last
  // bound are legends.
  static const std::array<Tier, 4> TIERS;
  static const Color TOP_COLOR;
  static constexpr std::string_view TOP_KEY = "rank.legend";

  // Text key of the rating's tier ("rank.bronze" ... "rank.legend").
  static std::string_view key_for(int elo);
  // The tier's text in the current language.
  static std::string name_for(int elo);
  static Color color_for(int elo);
};

}  // namespace zp
