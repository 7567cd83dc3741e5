// The overlay in the real program on the GPU path: zanto hud=STATE saves a
// PNG; the palette must be where the state puts it. The shots stay in
// build/screenshots/ for people to look at.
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
  // Pixels of one colour within rows y0..y1 (fractions of the height).
  int count(unsigned rgb_value, double y0 = 0, double y1 = 1) const {
    int n = 0;
    for (int y = static_cast<int>(y0 * h); y < static_cast<int>(y1 * h); ++y)
      for (int x = 0; x < w; ++x) n += rgb(x, y) == rgb_value;
    return n;
  }
};

Png shoot(const std::string& state, const std::string& extra = "") {
  std::filesystem::create_directories(ZP_SHOT_DIR);
  const std::string png = std::string(ZP_SHOT_DIR) + "/hud-" + state + ".png";
  std::filesystem::remove(png);
  const std::string user = std::string(ZP_SHOT_DIR) + "/user-hud";
  std::string cmd = std::string(ZP_ZANTO_BIN) + " hud=" + state + " " + extra + " shot=" + png +
                    " user_dir=" + user + " fixed_step=1 shot_frames=30";
  const std::string xvfb = ZP_XVFB_RUN;
  if (!xvfb.empty() && std::getenv("ZP_NO_XVFB") == nullptr)
    cmd = xvfb + " -a -s '-screen 0 1280x1024x24' " + cmd;
  else
    cmd = "SDL_VIDEODRIVER=offscreen " + cmd;
  cmd = "SDL_AUDIODRIVER=dummy " + cmd + " > /dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  Png out;
  int n = 0;
  if (unsigned char* data = stbi_load(png.c_str(), &out.w, &out.h, &n, 4)) {
    out.px.assign(data, data + static_cast<size_t>(out.w) * out.h * 4);
    stbi_image_free(data);
  }
  return out;
}

constexpr unsigned LIME = 0xC6FF3D, CORAL = 0xFF5A4E;

}  // namespace

TEST(HudVisual, ShooterHasTheLimeRingReadyButtonAndBanner) {
  const Png img = shoot("shooter");
  ASSERT_EQ(img.w, 540);
  EXPECT_GT(img.count(LIME, 0.85, 1.0), 3000) << "ready button at the bottom";
  EXPECT_GT(img.count(LIME, 0.15, 0.30), 1000) << "role banner";
  EXPECT_GT(img.count(LIME, 0.0, 0.12), 200) << "ring and own row";
}

TEST(HudVisual, WonAndLostCardsSpeakInTheirColours) {
  const Png won = shoot("won");
  const Png lost = shoot("lost");
  // Title rows: LIME for a win, CORAL for a loss.
  EXPECT_GT(won.count(LIME, 0.18, 0.32), 2000);
  EXPECT_LT(won.count(CORAL, 0.18, 0.32), 50);
  EXPECT_GT(lost.count(CORAL, 0.18, 0.32), 2000);
  EXPECT_LT(lost.count(LIME, 0.18, 0.32), 50);
}

TEST(HudVisual, EnglishTextsFitTheScreen) {
  // The longest texts are English: the card must still show its whole title.
  const Png img = shoot("forfeit", "lang=en");
  EXPECT_GT(img.count(LIME, 0.1, 0.35), 1500);
  int edge = 0;
  for (int y = 0; y < img.h; ++y) edge += img.rgb(0, y) == LIME || img.rgb(img.w - 1, y) == LIME;
  EXPECT_EQ(edge, 0) << "nothing LIME runs off the sides";
}
