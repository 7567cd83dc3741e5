#include "ui/rank/rank.hpp"

#include "i18n/tr.hpp"

namespace zp {

const std::array<Rank::Tier, 4>& Rank::tiers() {
  static const std::array<Tier, 4> t{{
      {1000, "rank.bronze", *Color::parse("#D98A4A")},
      {1150, "rank.silver", *Color::parse("#C5CEE3")},
      {1300, "rank.gold", *Color::parse("#FFC933")},
      {1500, "rank.platinum", *Color::parse("#7FE7E0")},
  }};
  return t;
}

Color Rank::top_color() { return *Color::parse("#C77DFF"); }

std::string_view Rank::key_for(int elo) {
  for (const Tier& t : tiers())
    if (elo < t.below) return t.key;
  return TOP_KEY;
}

std::string Rank::name_for(int elo) { return Tr::instance().t(key_for(elo)); }

Color Rank::color_for(int elo) {
  for (const Tier& t : tiers())
    if (elo < t.below) return t.color;
  return top_color();
}

}  // namespace zp
