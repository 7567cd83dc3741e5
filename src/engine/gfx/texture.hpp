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

  std::shared_ptr<void> gpu;  // renderer-owned

  // nullptr when the file cannot be read as an image.
  static std::shared_ptr<Texture> load(const std::string& path, bool srgb = true);
};

using TexturePtr = std::shared_ptr<Texture>;

}  // namespace zp::eng
