// The match screen in the real program: zanto screen=match puts it into a
// state and saves a PNG; the colours must be where the state puts them. The
// shots stay in build/screenshots/ for people to look at.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdlib>
#include <filesystem>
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
  // Pixels whose every channel is at least `min`, within rows y0..y1: the lit white ball and
  // goal frame of the drawn pitch have no single colour.
  int count_white(int min, double y0, double y1) const {
    int n = 0;
    for (int y = static_cast<int>(y0 * h); y < static_cast<int>(y1 * h); ++y)
      for (int x = 0; x < w; ++x) {
        const unsigned c = rgb(x, y);
        n += int((c >> 16) & 255u) >= min && int((c >> 8) & 255u) >= min && int(c & 255u) >= min;
      }
    return n;
  }
};

Png shoot(const std::string& name, const std::string& args, int frames) {
  std::filesystem::create_directories(ZP_SHOT_DIR);
  const std::string png = std::string(ZP_SHOT_DIR) + "/match-" + name + ".png";
  std::filesystem::remove(png);
  const std::string user = std::string(ZP_SHOT_DIR) + "/user-match";
  std::string cmd = std::string(ZP_ZANTO_BIN) + " screen=match seed=20261230 " + args + " shot=" + png +
                    " user_dir=" + user + " fixed_step=1 shot_frames=" + std::to_string(frames);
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

TEST(MatchVisual, ShooterMidChoiceShowsBannerRingTrailAndBall) {
  const Png img = shoot("choose", "shooter=1 skip_to=choose ghost=1", 60);
  ASSERT_GT(img.w, 0);
  EXPECT_GT(img.count(LIME, 0.0, 0.32), 2000);  // banner and countdown ring
  EXPECT_GT(img.count_white(170, 0.7, 0.85), 60);  // the ball on the spot
  EXPECT_GT(img.count_white(200, 0.4, 0.6), 300);   // posts and crossbar
}

TEST(MatchVisual, ResultFlashAfterTheFirstKick) {
  // The first kick on the clock's default shot, then its reaction.
  const Png img = shoot("react", "shooter=1 skip_to=anim", 140);
  ASSERT_GT(img.w, 0);
  EXPECT_GT(img.count(LIME, 0.36, 0.5) + img.count(CORAL, 0.36, 0.5), 5000);  // the big word
}

TEST(MatchVisual, FinalCardAndReplay) {
  const Png fin = shoot("final", "shooter=1 skip_to=finished", 40);
  ASSERT_GT(fin.w, 0);
  EXPECT_GT(fin.count(LIME, 0.25, 0.36) + fin.count(CORAL, 0.25, 0.36) + fin.count(0xFFFFFF, 0.25, 0.36), 1500);
  const Png rep = shoot("replay", "shooter=1 replay=0.7", 40);
  ASSERT_GT(rep.w, 0);
  EXPECT_GT(rep.count(LIME, 0.82, 0.95), 1000);  // the replay tag
  EXPECT_LT(rep.count(LIME, 0.5, 0.62), fin.count(LIME, 0.5, 0.62) + 1);  // the final card is gone
}

}  // namespace
