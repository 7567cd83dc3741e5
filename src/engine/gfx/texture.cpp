#include "engine/gfx/texture.hpp"

#include <stb/stb_image.h>

namespace zp::eng {

std::shared_ptr<Texture> Texture::load(const std::string& path, bool srgb) {
  int w = 0, h = 0, n = 0;
  unsigned char* px = stbi_load(path.c_str(), &w, &h, &n, 4);
  if (!px) return nullptr;
  auto t = std::make_shared<Texture>();
  t->width = w;
  t->height = h;
  t->rgba.assign(px, px + static_cast<std::size_t>(w) * h * 4);
  t->srgb = srgb;
  stbi_image_free(px);
  return t;
}

}  // namespace zp::eng
