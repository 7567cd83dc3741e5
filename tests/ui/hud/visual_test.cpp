// The overlay in the real program on the GPU path: zanto hud=STATE saves a
// PNG; the palette must be where the state puts it. The shots stay in
// build/screenshots/ for people to look at.
#include <string>

#include "support/zanto_shot.hpp"

namespace {

using zp::test::Png;

Png shoot_hud(const std::string& state, const std::string& extra = "") {
  return zp::test::zanto_shot(ZP_ZANTO_BIN, ZP_XVFB_RUN, "hud=" + state + " " + extra + " shot_frames=30",
                              std::string(ZP_SHOT_DIR) + "/hud-" + state + ".png",
                              std::string(ZP_SHOT_DIR) + "/user-hud-" + state);
}

using zp::test::CORAL;
using zp::test::LIME;

}  // namespace

TEST(HudVisual, ShooterHasTheLimeRingReadyButtonAndBanner) {
  const Png img = shoot_hud("shooter");
  ASSERT_EQ(img.w, 540);
  EXPECT_GT(img.count(LIME, 0.85, 1.0), 3000) << "ready button at the bottom";
  EXPECT_GT(img.count(LIME, 0.15, 0.30), 1000) << "role banner";
  EXPECT_GT(img.count(LIME, 0.0, 0.12), 200) << "ring and own row";
}

TEST(HudVisual, WonAndLostCardsSpeakInTheirColours) {
  // One launch: the won card, then the overlay afresh with the lost one.
  const std::string dir = ZP_SHOT_DIR;
  auto cards = zp::test::zanto_tour(ZP_ZANTO_BIN, ZP_XVFB_RUN, "", dir + "/hud-cards.png", dir + "/user-hud-cards", "",
                                    {{"won", "hud=won", 30}, {"lost", "hud=lost", 30}});
  const Png& won = cards["won"];
  const Png& lost = cards["lost"];
  // Title rows: LIME for a win, CORAL for a loss.
  EXPECT_GT(won.count(LIME, 0.18, 0.32), 2000);
  EXPECT_LT(won.count(CORAL, 0.18, 0.32), 50);
  EXPECT_GT(lost.count(CORAL, 0.18, 0.32), 2000);
  EXPECT_LT(lost.count(LIME, 0.18, 0.32), 50);
}

TEST(HudVisual, EnglishTextsFitTheScreen) {
  // The longest texts are English: the card must still show its whole title.
  const Png img = shoot_hud("forfeit", "lang=en");
  EXPECT_GT(img.count(LIME, 0.1, 0.35), 1500);
  int edge = 0;
  for (int y = 0; y < img.h; ++y) edge += img.rgb(0, y) == LIME || img.rgb(img.w - 1, y) == LIME;
  EXPECT_EQ(edge, 0) << "nothing LIME runs off the sides";
}
