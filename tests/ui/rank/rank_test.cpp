/*
 * Checks how an elo number becomes a tier's key, color and translated name.
 */
#include "ui/rank/rank.hpp"

#include <gtest/gtest.h>

#include "i18n/tr.hpp"

namespace zp {
namespace {

TEST(Rank, TiersAtTheirEdges) {
  // Every bound is tried from both sides: 1149 is still silver, 1150 is gold. The values -50 and
  // 3000 show that the outer tiers are open-ended.
  struct Case {
    int elo;
    const char* key;
    const char* color;
  } cases[] = {
      {-50, "rank.bronze", "#D98A4A"},   {999, "rank.bronze", "#D98A4A"},  {1000, "rank.silver", "#C5CEE3"},
      {1149, "rank.silver", "#C5CEE3"},  {1150, "rank.gold", "#FFC933"},   {1299, "rank.gold", "#FFC933"},
      {1300, "rank.platinum", "#7FE7E0"}, {1499, "rank.platinum", "#7FE7E0"}, {1500, "rank.legend", "#C77DFF"},
      {3000, "rank.legend", "#C77DFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Rank::key_for(c.elo), c.key) << c.elo;
    EXPECT_EQ(Rank::color_for(c.elo).to_hex(), Color::parse(c.color)->to_hex()) << c.elo;
  }
}

TEST(Rank, NamesInTheCurrentLanguage) {
  Tr& tr = Tr::instance();
  // Own tables keep the result apart from the real texts; 1400 falls in platinum, 1300 to 1499.
  tr.set_table("ro", {{"rank.platinum", "Platină"}});
  tr.set_table("en", {{"rank.platinum", "Platinum"}});
  tr.set_lang("ro");
  EXPECT_EQ(Rank::name_for(1400), "Platină");
  tr.set_lang("en");
  EXPECT_EQ(Rank::name_for(1400), "Platinum");
}

}  // namespace
}  // namespace zp
