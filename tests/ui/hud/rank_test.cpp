/*
 * Checks how an elo maps to a rank's key, colour and translated name. Elos on both sides of each
 * bound are tried first, then names are read after switching the language on the shared Tr
 * instance.
 */
#include <gtest/gtest.h>

#include "i18n/tr.hpp"
#include "ui/rank/rank.hpp"

namespace zp {
namespace {

TEST(Rank, TiersAtTheirBounds) {
  struct Case {
    int elo;
    const char* key;
    const char* color;
  };
  // Two elos per tier, at its edges: 1149 is still silver while 1150 is already gold, and -50
  // falls to bronze.
  const Case cases[] = {{-50, "rank.bronze", "#D98A4A"},    {999, "rank.bronze", "#D98A4A"},
                        {1000, "rank.silver", "#C5CEE3"},   {1149, "rank.silver", "#C5CEE3"},
                        {1150, "rank.gold", "#FFC933"},     {1299, "rank.gold", "#FFC933"},
                        {1300, "rank.platinum", "#7FE7E0"}, {1499, "rank.platinum", "#7FE7E0"},
                        {1500, "rank.legend", "#C77DFF"},   {2900, "rank.legend", "#C77DFF"}};
  for (const Case& c : cases) {
    EXPECT_EQ(Rank::key_for(c.elo), c.key) << c.elo;
    EXPECT_EQ(Rank::color_for(c.elo), *Color::parse(c.color)) << c.elo;
  }
  EXPECT_EQ(Rank::TOP_COLOR, *Color::parse("#C77DFF"));
  // Five ranks come from four entries; the colour of the highest is TOP_COLOR.
  EXPECT_EQ(Rank::TIERS.size(), 4u);
}

TEST(Rank, NamesInTheCurrentLanguage) {
  Tr::instance().reload();
  Tr::instance().set_lang("ro");
  EXPECT_EQ(Rank::name_for(1320), "Platină");
  EXPECT_EQ(Rank::name_for(1600), "Legendă");
  Tr::instance().set_lang("en");
  EXPECT_EQ(Rank::name_for(999), "Bronze");
  EXPECT_EQ(Rank::name_for(1000), "Silver");
}

}  // namespace
}  // namespace zp
