#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace {

struct Png {
  int w = 0, h = 0;
  std::vector<unsigned char> px;
  unsigned rgb(int x, int y) const {
    const unsigned char* p = &px[(static_cast<size_t>(y) * w + x) * 4];
    return (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2];
  }
};

Png load(const std::string& path) {
  Png out;
  int n = 0;
  unsigned char* data = stbi_load(path.c_str(), &out.w, &out.h, &n, 4);
  if (data) {
    out.px.assign(data, data + static_cast<size_t>(out.w) * out.h * 4);
    stbi_image_free(data);
  }
  return out;
}

// Runs zanto under Xvfb when it is there, else with SDL's offscreen driver.
std::string shoot(const std::string& name, const std::string& args) {
  std::filesystem::create_directories(ZP_SHOT_DIR);
  std::string png = std::string(ZP_SHOT_DIR) + "/" + name + ".png";
  std::filesystem::remove(png);
  std::string user = std::string(ZP_SHOT_DIR) + "/user-" + name;
  std::string cmd = std::string(ZP_ZANTO_BIN) + " " + args + " shot=" + png + " user_dir=" + user +
                    " fixed_step=1 shot_frames=20";
  std::string xvfb = ZP_XVFB_RUN;
  if (!xvfb.empty() && std::getenv("ZP_NO_XVFB") == nullptr)
    cmd = xvfb + " -a -s '-screen 0 1280x1024x24' " + cmd;
  else
    cmd = "SDL_VIDEODRIVER=offscreen " + cmd;
  cmd = "SDL_AUDIODRIVER=dummy " + cmd + " 2>&1";
  int rc = std::system(cmd.c_str());
  EXPECT_EQ(rc, 0) << cmd;
  std::printf("screenshot: %s\n", png.c_str());
  return png;
}

}  // namespace

TEST(Visual, GalleryShowsThePaletteAndText) {
  Png img = load(shoot("gallery", "gallery=1"));
  ASSERT_EQ(img.w, 540);
  ASSERT_EQ(img.h, 960);
  std::map<unsigned, int> count;
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) ++count[img.rgb(x, y)];
  const int total = img.w * img.h;
  // The background is NIGHT, the accents are there in their exact hex values.
  EXPECT_GT(count[0x0B1630], total / 5) << "NIGHT background";
  EXPECT_GT(count[0xC6FF3D], 2000) << "LIME";
  EXPECT_GT(count[0xFF5A4E], 500) << "CORAL";
  EXPECT_GT(count[0x13224A], 2000) << "NIGHT_2";
  EXPECT_GT(count[0xFFF8EC], 300) << "WHITE text";
  // Anti-aliased text and edges give many in-between shades; a blank or
  // flat frame has a handful.
  EXPECT_GT(count.size(), 200u);
  // Not all in one half: content runs down the portrait screen.
  int top = 0, bottom = 0;
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x)
      if (img.rgb(x, y) != 0x0B1630) (y < img.h / 2 ? top : bottom)++;
  EXPECT_GT(top, total / 20);
  EXPECT_GT(bottom, total / 40);
}

TEST(Visual, ScalesToAnotherWindowSize) {
  Png img = load(shoot("gallery-720", "gallery=1 size=720x1280"));
  ASSERT_EQ(img.w, 720);
  ASSERT_EQ(img.h, 1280);
  int lime = 0;
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) lime += img.rgb(x, y) == 0xC6FF3D;
  EXPECT_GT(lime, 3000);
}

TEST(Visual, GlesContextDrawsTheSameFrame) {
  Png core = load(shoot("gallery-core", "gallery=1"));
  Png gles = load(shoot("gallery-gles", "gallery=1 gles=1"));
  ASSERT_EQ(core.w, gles.w);
  ASSERT_EQ(core.h, gles.h);
  ASSERT_FALSE(core.px.empty());
  int differ = 0;
  for (size_t i = 0; i < core.px.size(); i += 4)
    for (int k = 0; k < 3; ++k)
      if (std::abs(int(core.px[i + k]) - int(gles.px[i + k])) > 2) {
        ++differ;
        break;
      }
  EXPECT_LT(differ, core.w * core.h / 1000);
}

TEST(Program, ScriptedBackLeavesAndBadArgumentsAreRefused) {
  std::filesystem::create_directories(ZP_SHOT_DIR);
  std::string script = std::string(ZP_SHOT_DIR) + "/back.script";
  FILE* f = std::fopen(script.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("# the system back request on the only screen quits\n3 back\n", f);
  std::fclose(f);
  std::string env = "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ";
  std::string user = " user_dir=" + std::string(ZP_SHOT_DIR) + "/user-back";
  EXPECT_EQ(std::system((env + ZP_ZANTO_BIN + " gallery=1 input=" + script + user).c_str()), 0);
  // Our own keys with bad values stop the program with a message (exit 2).
  int rc = std::system((env + ZP_ZANTO_BIN + " size=12 2>/dev/null").c_str());
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 2);
  rc = std::system((env + ZP_ZANTO_BIN + " input=/nonexistent/script 2>/dev/null").c_str());
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 2);
}
