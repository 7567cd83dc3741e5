#pragma once
// An RGBA8 image for the 3-D renderer; uploaded on first use.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zp::eng {

struct Texture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // top row first
  bool srgb = true;                // colour data; false for normal maps and masks
  bool mipmaps = true;
  bool repeat = true;

  // The smaller mipmap levels (half size each, down to 1x1), made on the CPU by
  // make_mip_chain: the renderer then uploads them instead of having the driver make
  // them, which a software rasteriser does slowly on the main loop.
  struct Level {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
  };
  std::vector<Level> mip_chain;
  // Box-filtered levels, averaged as linear light for colour data. Any thread.
  void make_mip_chain();

  std::shared_ptr<void> gpu;  // renderer-owned

  // nullptr when the file cannot be read as an image. With mipmaps on, the chain is made.
  static std::shared_ptr<Texture> load(const std::string& path, bool srgb = true);
};

using TexturePtr = std::shared_ptr<Texture>;

}  // namespace zp::eng
