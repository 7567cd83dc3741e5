/*
 * Looks a code up in a cache that lives for the run and decodes the file on the first request
 * only, always to four channels. The images sit behind unique_ptr, so the returned pointers hold
 * as the map grows.
 */
#include "ui/kit/flag_image.hpp"

#include <stb/stb_image.h>

#include <map>
#include <memory>
#include <string>

#include "common/data_path.hpp"
#include "pitch/math/player_kit.hpp"

namespace zp {

namespace {
int g_decoded = 0;
}  // namespace

const eng::Image* flag_image(std::string_view code) {
  static std::map<std::string, std::unique_ptr<eng::Image>, std::less<>> cache;
  auto it = cache.find(code);
  if (it != cache.end()) return it->second.get();
  std::unique_ptr<eng::Image> img;
  if (auto rel = PlayerKit::flag_path(code)) {
    int w = 0, h = 0, n = 0;
    const std::string path = data_path(*rel);
    if (unsigned char* px = stbi_load(path.c_str(), &w, &h, &n, 4)) {
      img = std::make_unique<eng::Image>();
      img->width = w;
      img->height = h;
      img->rgba.assign(px, px + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
      stbi_image_free(px);
      ++g_decoded;
    }
  }
  const eng::Image* raw = img.get();
  // Failures are stored too, as null, so an unknown code or unreadable file is not tried again.
  cache.emplace(std::string(code), std::move(img));
  return raw;
}

int decoded_flag_images() { return g_decoded; }

}  // namespace zp
