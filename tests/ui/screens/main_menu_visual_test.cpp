// The real program under a display server puts the main menu on screen with
// developer arguments and saves a PNG; the test reads the palette back from
// it. The shots stay in build/screenshots/ for people to look at.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "support/zanto_shot.hpp"

namespace {

using zp::test::Png;

Png shoot_menu(const std::string& name, const std::string& args) {
  const std::string dir = ZP_SHOT_DIR;
  return zp::test::zanto_shot(ZP_ZANTO_BIN, ZP_XVFB_RUN, args + " nosound=1", dir + "/" + name + ".png",
                              dir + "/user-" + name);
}

// One launch, two states: the screen as it opens (the shot "before", 28 frames
// in), then what `then` does to it, shot `frames` frames later.
std::pair<Png, Png> before_and_after(const std::string& name, const std::string& args, const std::string& then,
                                     int frames = 30) {
  const std::string dir = ZP_SHOT_DIR;
  const std::string script = "wait route: \n28 shot before\n30 " + then + "\n";
  auto shots = zp::test::zanto_shots(ZP_ZANTO_BIN, ZP_XVFB_RUN,
                                     args + " nosound=1 shot_frames=" + std::to_string(32 + frames),
                                     dir + "/" + name + ".png", dir + "/user-" + name, script, {"before"});
  return {shots["before"], shots[""]};
}

using zp::test::CORAL;
using zp::test::LIME;
constexpr unsigned NIGHT = 0x0B1630, WHITE = 0xFFF8EC;

TEST(MainMenuVisual, ProfileCardPlayButtonBadgeAndFlag) {
  Png img = shoot_menu("main-menu", "screen=menu profile=Ana:1240 flag=RO badge=3 lang=ro");
  ASSERT_EQ(img.w, 540);
  ASSERT_EQ(img.h, 960);
  // The play button: a wide LIME bar in the lower half, its centre column lime.
  EXPECT_GT(img.count_rows(LIME, img.h / 2, img.h), 25000);
  int lime_run = 0;
  for (int y = img.h / 2; y < img.h; ++y) lime_run += img.rgb(img.w / 2 - 120, y) == LIME;
  EXPECT_GT(lime_run, 40);
  // The brand and the Elo in LIME in the upper half; the badge's pill in CORAL.
  EXPECT_GT(img.count_rows(LIME, 0, img.h / 2), 8000);
  EXPECT_GT(img.count(CORAL), 150);
  EXPECT_GT(img.count(WHITE), 400);
  // The Romanian flag's blue, yellow and red on the profile card, the gold tier's name.
  const int card_bottom = img.h / 6;
  EXPECT_GT(img.count_rows(0x002B7F, 0, card_bottom), 200);
  EXPECT_GT(img.count_rows(0xFCD116, 0, card_bottom), 200);
  EXPECT_GT(img.count_rows(0xCE1126, 0, card_bottom), 200);
  int gold = 0;
  for (int y = 0; y < card_bottom; ++y)
    for (int x = 0; x < img.w; ++x) {
      const unsigned c = img.rgb(x, y);
      const int r = int(c >> 16), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
      gold += r > 200 && g > 160 && g < 225 && b < 90;
    }
  EXPECT_GT(gold, 30);
  // The backdrop's gradient ends in NIGHT at the bottom corners.
  EXPECT_EQ(img.rgb(2, img.h - 3), NIGHT);
}

TEST(MainMenuVisual, BackKeyAsksTheQuitQuestion) {
  // Back on the menu asks; it does not quit.
  auto [plain, asked] = before_and_after("main-menu-back", "screen=menu profile=Ana lang=en", "back", 20);
  ASSERT_EQ(asked.w, 540);
  // The notice panel's CORAL title and border appear, the LIME "Stay" button with them.
  EXPECT_GT(asked.count(CORAL), plain.count(CORAL) + 800);
  EXPECT_GT(asked.count_rows(LIME, asked.h / 3, asked.h * 2 / 3),
            plain.count_rows(LIME, plain.h / 3, plain.h * 2 / 3) + 5000);
}

TEST(MainMenuVisual, AChallengeDimsTheMenuUnderItsPopup) {
  auto [plain, popup] = before_and_after("main-menu-challenge", "screen=menu profile=Ana lang=ro",
                                         "args challenge=Ionut_7");
  ASSERT_EQ(popup.w, 540);
  // The dim backdrop takes the play button's lime away; the panel's lime border and accept button bring some back.
  const int lime_plain = plain.count_rows(LIME, plain.h / 2, plain.h);
  const int lime_popup = popup.count_rows(LIME, popup.h / 2, popup.h);
  EXPECT_LT(lime_popup, lime_plain / 2);
  EXPECT_GT(popup.count_rows(LIME, popup.h / 4, popup.h * 3 / 4), 5000);
  // The panel sits in the middle: its centre is the night-2 panel, not the backdrop.
  EXPECT_EQ(popup.rgb(52, popup.h / 2), 0x13224Au);
}

TEST(SearchVisual, WaitingAndTheRobotOffer) {
  auto [waiting, offer] = before_and_after("search-robot-offer", "screen=search waited=7.2 lang=en",
                                           "args waited=9 robot_offer=hard");
  ASSERT_EQ(waiting.w, 540);
  ASSERT_EQ(offer.w, 540);
  // The brand and the seconds in lime at the top; the offer card adds its lime title, border and button.
  EXPECT_GT(waiting.count_rows(LIME, 0, waiting.h / 2), 6000);
  EXPECT_GT(offer.count_rows(LIME, offer.h / 2, offer.h), waiting.count_rows(LIME, waiting.h / 2, waiting.h) + 8000);
}

}  // namespace
