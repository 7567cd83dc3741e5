/*
 * Turns an Elo rating into a tier's text key, name or colour by finding the first bound above it.
 */
#include "ui/rank/rank.hpp"

#include "i18n/tr.hpp"

namespace zp {

namespace {
constexpr Color hex(unsigned rgb) {
  return {static_cast<float>((rgb >> 16) & 0xFF) / 255.f, static_cast<float>((rgb >> 8) & 0xFF) / 255.f,
          static_cast<float>(rgb & 0xFF) / 255.f, 1.f};
}
}  // namespace

const std::array<Rank::Tier, 4> Rank::TIERS = {{
    {1000, "rank.bronze", hex(0xD98A4A)},
    {1150, "rank.silver", hex(0xC5CEE3)},
    {1300, "rank.gold", hex(0xFFC933)},
    {1500, "rank.platinum", hex(0x7FE7E0)},
}};
const Color Rank::TOP_COLOR = hex(0xC77DFF);

std::string_view Rank::key_for(int elo) {
  // Bounds are exclusive and must stay ascending: 1150 is not below 1150, so it gets gold, and
  // 1500 falls through to TOP_KEY.
  for (const Tier& t : TIERS)
    if (elo < t.below) return t.key;
  return TOP_KEY;
}

std::string Rank::name_for(int elo) { return tr(key_for(elo)); }

Color Rank::color_for(int elo) {
  for (const Tier& t : TIERS)
    if (elo < t.below) return t.color;
  return TOP_COLOR;
}

}  // namespace zp
