/*
 * Writes an RGBA image as an opaque PNG, creating missing parent folders, and reports success as a
 * bool.
 */
#include "app/screenshot.hpp"

#include <stb/stb_image_write.h>

#include <filesystem>

namespace zp::app {

bool save_png(const std::string& path, const eng::Image& img) {
  if (img.width <= 0 || img.height <= 0 || img.rgba.size() != static_cast<size_t>(img.width) * img.height * 4)
    return false;
  // Works on a copy, so forcing alpha to 255 leaves the caller's image unchanged.
  std::vector<std::uint8_t> px = img.rgba;
  for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  std::error_code ec;
  auto parent = std::filesystem::path(path).parent_path();
  // A folder error is not reported here; the write below then fails and returns false.
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  return stbi_write_png(path.c_str(), img.width, img.height, 4, px.data(), img.width * 4) != 0;
}

}  // namespace zp::app
