#pragma once
// Runs the real zanto with developer arguments until it saves a PNG, then
// reads the PNG back: the base of the visual tests of whole screens.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace zp::test {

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
  // Pixels whose every channel is at least `min`, within rows y0..y1: lit white
  // surfaces of the drawn pitch have no single colour.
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

// zanto ARGS shot=PNG user_dir=USER fixed_step=1 under xvfb-run (or the
// offscreen driver when there is none, or ZP_NO_XVFB is set), then the PNG.
inline Png zanto_shot(const std::string& zanto, const std::string& xvfb, const std::string& args,
                      const std::string& png, const std::string& user) {
  std::filesystem::create_directories(std::filesystem::path(png).parent_path());
  std::filesystem::remove(png);
  std::string cmd = zanto + " " + args + " shot=" + png + " user_dir=" + user + " fixed_step=1";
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

}  // namespace zp::test
