#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "support/zanto_shot.hpp"

namespace {

using zp::test::Png;

// The widget gallery (or another state) in the real program, 20 frames in.
Png shoot(const std::string& name, const std::string& args) {
  const std::string dir = ZP_SHOT_DIR;
  return zp::test::zanto_shot(ZP_ZANTO_BIN, ZP_XVFB_RUN, args + " shot_frames=20", dir + "/" + name + ".png",
                              dir + "/user-" + name);
}

}  // namespace

TEST(Visual, GalleryShowsThePaletteAndText) {
  Png img = shoot("gallery", "gallery=1");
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
  Png img = shoot("gallery-720", "gallery=1 size=720x1280");
  ASSERT_EQ(img.w, 720);
  ASSERT_EQ(img.h, 1280);
  int lime = 0;
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) lime += img.rgb(x, y) == 0xC6FF3D;
  EXPECT_GT(lime, 3000);
}

TEST(Visual, GlesContextDrawsTheSameFrame) {
  Png core = shoot("gallery-core", "gallery=1");
  Png gles = shoot("gallery-gles", "gallery=1 gles=1");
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
  const zp::test::RunOptions offscreen{.display = false};
  const std::string user = " user_dir=" + std::string(ZP_SHOT_DIR) + "/user-back";
  EXPECT_EQ(zp::test::run_zanto("gallery=1 input=" + script + user, offscreen).rc, 0);
  // Our own keys with bad values stop the program with a message (exit 2).
  EXPECT_EQ(zp::test::run_zanto("size=12", offscreen).rc, 2);
  EXPECT_EQ(zp::test::run_zanto("input=/nonexistent/script", offscreen).rc, 2);
}
