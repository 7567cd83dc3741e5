// The program's pitch view (pitch=1) under a display server: the saved frames
// and its argument errors. The shots stay in build/screenshots/.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct Png {
  int w = 0, h = 0;
  std::vector<unsigned char> px;
  const unsigned char* at(int x, int y) const { return &px[(static_cast<size_t>(y) * w + x) * 4]; }
};

// Under Xvfb when asked and there, else with SDL's offscreen driver.
int run(const std::string& args, std::string* out = nullptr, bool display = true) {
  std::string cmd = std::string(ZP_ZANTO_BIN) + " " + args;
  std::string xvfb = ZP_XVFB_RUN;
  if (display && !xvfb.empty() && std::getenv("ZP_NO_XVFB") == nullptr)
    cmd = xvfb + " -a -s '-screen 0 1280x1024x24' " + cmd;
  else
    cmd = "SDL_VIDEODRIVER=offscreen " + cmd;
  cmd = "SDL_AUDIODRIVER=dummy " + cmd + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[512];
  std::string text;
  while (fgets(buf, sizeof buf, p)) text += buf;
  const int rc = pclose(p);
  if (out) *out = text;
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

Png shoot(const std::string& name, const std::string& args) {
  std::filesystem::create_directories(ZP_SHOT_DIR);
  const std::string png = std::string(ZP_SHOT_DIR) + "/" + name + ".png";
  std::filesystem::remove(png);
  std::string out;
  EXPECT_EQ(run("pitch=1 nofps fixed_step=1 shot_frames=10 user_dir=" + std::string(ZP_SHOT_DIR) + "/user-" + name +
                    " " + args + " shot=" + png,
                &out),
            0)
      << out;
  Png img;
  int n = 0;
  if (unsigned char* d = stbi_load(png.c_str(), &img.w, &img.h, &n, 4)) {
    img.px.assign(d, d + static_cast<size_t>(img.w) * img.h * 4);
    stbi_image_free(d);
  }
  return img;
}

double green_below(const Png& img, int from_row) {
  int g = 0, n = 0;
  for (int y = from_row; y < img.h; y += 2)
    for (int x = 0; x < img.w; x += 2) {
      const unsigned char* c = img.at(x, y);
      ++n;
      g += c[1] > c[0] + 20 && c[1] > c[2] + 20;
    }
  return n ? double(g) / n : 0;
}

TEST(PitchView, ShooterAndKeeperViewsShowTheFloodlitPitch) {
  const Png shooter = shoot("pitch_shooter", "");
  ASSERT_EQ(shooter.w, 540);
  ASSERT_EQ(shooter.h, 960);
  EXPECT_GT(green_below(shooter, 600), 0.5);
  const Png keeper = shoot("pitch_keeper", "view=keeper");
  ASSERT_EQ(keeper.w, 540);
  EXPECT_GT(green_below(keeper, 600), 0.5);
  // The lime shooter stands in the lower left of the shooter's view.
  int lime = 0;
  for (int y = 550; y < 900; ++y)
    for (int x = 0; x < 270; ++x) {
      const unsigned char* c = shooter.at(x, y);
      lime += c[1] > 180 && c[0] > 120 && c[2] < 90;
    }
  EXPECT_GT(lime, 2000);
}

TEST(PitchView, BadArgumentsAreRefusedWithAReason) {
  struct Case {
    const char* args;
    const char* says;
  } cases[] = {{"kit_shooter=lime", "kit_shooter"}, {"view=goal", "view"}, {"cam=1,2", "cam"},
               {"graphics=ultra", "graphics"}, {"confetti=soon", "confetti"}};
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(run(std::string("pitch=1 ") + c.args, &out, false), 2) << c.args << ": " << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
  }
}

}  // namespace
