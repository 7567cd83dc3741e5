#pragma once
// The five rank tiers of an Elo rating, each with its text key and colour.
#include <array>
#include <string_view>

#include "common/color.hpp"

namespace zp {

class Rank {
 public:
  Rank() = delete;

  struct Tier {
    int below;  // the tier holds ratings under this threshold
    std::string_view key;
    Color color;
  };
  static const std::array<Tier, 4>& tiers();
  static constexpr std::string_view TOP_KEY = "rank.legend";
  static Color top_color();

  // "rank.bronze" … "rank.legend".
  static std::string_view key_for(int elo);
  // The tier's name in the current language.
  static std::string name_for(int elo);
  static Color color_for(int elo);
};

}  // namespace zp
