// The real program under a display server puts the main menu on screen with
// developer arguments and saves a PNG; the test reads the palette back from
// it. The shots stay in build/screenshots/ for people to look at.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

struct Png {
  int w = 0, h = 0;
  std::vector<unsigned char> px;
  unsigned rgb(int x, int y) const {
    const unsigned char* p = &px[(static_cast<size_t>(y) * w + x) * 4];
    return (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2];
  }
  // Pixels of exactly that colour inside rows [y0, y1).
  int count(unsigned color, int y0 = 0, int y1 = -1) const {
    if (y1 < 0) y1 = h;
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < w; ++x) n += rgb(x, y) == color;
    return n;
  }
};

Png load(const std::string& path) {
  Png out;
  int n = 0;
  if (unsigned char* data = stbi_load(path.c_str(), &out.w, &out.h, &n, 4)) {
    out.px.assign(data, data + static_cast<size_t>(out.w) * out.h * 4);
    stbi_image_free(data);
  }
  return out;
}

std::string shoot(const std::string& name, const std::string& args) {
  std::filesystem::create_directories(ZP_SHOT_DIR);
  const std::string png = std::string(ZP_SHOT_DIR) + "/" + name + ".png";
  std::filesystem::remove(png);
  const std::string user = std::string(ZP_SHOT_DIR) + "/user-" + name;
  std::filesystem::remove_all(user);
  std::string cmd = std::string(ZP_ZANTO_BIN) + " " + args + " shot=" + png + " user_dir=" + user +
                    " fixed_step=1 nosound=1";
  const std::string xvfb = ZP_XVFB_RUN;
  if (!xvfb.empty() && std::getenv("ZP_NO_XVFB") == nullptr)
    cmd = xvfb + " -a -s '-screen 0 1280x1024x24' " + cmd;
  else
    cmd = "SDL_VIDEODRIVER=offscreen " + cmd;
  // A port nobody listens on: the version check and socket fail at once.
  cmd = "SDL_AUDIODRIVER=dummy PELLAR_TEST_SERVER=http://127.0.0.1:1 " + cmd + " 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::printf("screenshot: %s\n", png.c_str());
  return png;
}

constexpr unsigned LIME = 0xC6FF3D, CORAL = 0xFF5A4E, NIGHT = 0x0B1630, WHITE = 0xFFF8EC;

TEST(MainMenuVisual, ProfileCardPlayButtonBadgeAndFlag) {
  Png img = load(shoot("main-menu", "screen=menu profile=Ana:1240 flag=RO badge=3 lang=ro"));
  ASSERT_EQ(img.w, 540);
  ASSERT_EQ(img.h, 960);
  // The play button: a wide LIME bar in the lower half, its centre column lime.
  EXPECT_GT(img.count(LIME, img.h / 2, img.h), 25000);
  int lime_run = 0;
  for (int y = img.h / 2; y < img.h; ++y) lime_run += img.rgb(img.w / 2 - 120, y) == LIME;
  EXPECT_GT(lime_run, 40);
  // The brand and the Elo in LIME in the upper half; the badge's pill in CORAL.
  EXPECT_GT(img.count(LIME, 0, img.h / 2), 8000);
  EXPECT_GT(img.count(CORAL), 150);
  EXPECT_GT(img.count(WHITE), 400);
  // The Romanian flag's blue, yellow and red on the profile card, the gold tier's name.
  const int card_bottom = img.h / 6;
  EXPECT_GT(img.count(0x002B7F, 0, card_bottom), 200);
  EXPECT_GT(img.count(0xFCD116, 0, card_bottom), 200);
  EXPECT_GT(img.count(0xCE1126, 0, card_bottom), 200);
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
  std::filesystem::create_directories(ZP_SHOT_DIR);
  const std::string script = std::string(ZP_SHOT_DIR) + "/menu-back.script";
  FILE* f = std::fopen(script.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("# back on the menu asks; it does not quit\n10 back\n", f);
  std::fclose(f);
  Png plain = load(shoot("main-menu-plain", "screen=menu profile=Ana lang=en"));
  Png asked = load(shoot("main-menu-back", "screen=menu profile=Ana lang=en input=" + script));
  ASSERT_EQ(asked.w, 540);
  // The notice panel's CORAL title and border appear, the LIME "Stay" button with them.
  EXPECT_GT(asked.count(CORAL), plain.count(CORAL) + 800);
  EXPECT_GT(asked.count(LIME, asked.h / 3, asked.h * 2 / 3), plain.count(LIME, plain.h / 3, plain.h * 2 / 3) + 5000);
}

TEST(MainMenuVisual, AChallengeDimsTheMenuUnderItsPopup) {
  Png plain = load(shoot("main-menu-plain-ro", "screen=menu profile=Ana lang=ro"));
  Png popup = load(shoot("main-menu-challenge", "screen=menu profile=Ana lang=ro challenge=Ionut_7"));
  ASSERT_EQ(popup.w, 540);
  // The dim backdrop takes the play button's lime away; the panel's lime border and accept button bring some back.
  const int lime_plain = plain.count(LIME, plain.h / 2, plain.h);
  const int lime_popup = popup.count(LIME, popup.h / 2, popup.h);
  EXPECT_LT(lime_popup, lime_plain / 2);
  EXPECT_GT(popup.count(LIME, popup.h / 4, popup.h * 3 / 4), 5000);
  // The panel sits in the middle: its centre is the night-2 panel, not the backdrop.
  EXPECT_EQ(popup.rgb(52, popup.h / 2), 0x13224Au);
}

TEST(SearchVisual, WaitingAndTheRobotOffer) {
  Png waiting = load(shoot("search-waiting", "screen=search waited=7.2 lang=en"));
  Png offer = load(shoot("search-robot-offer", "screen=search waited=9 robot_offer=hard lang=en"));
  ASSERT_EQ(waiting.w, 540);
  ASSERT_EQ(offer.w, 540);
  // The brand and the seconds in lime at the top; the offer card adds its lime title, border and button.
  EXPECT_GT(waiting.count(LIME, 0, waiting.h / 2), 6000);
  EXPECT_GT(offer.count(LIME, offer.h / 2, offer.h), waiting.count(LIME, waiting.h / 2, waiting.h) + 8000);
}

}  // namespace
