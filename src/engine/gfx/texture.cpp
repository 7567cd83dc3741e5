/*
 * Decodes an image file to four-channel pixels and prepares its mipmap levels on the CPU. Loading
 * records the colour space before it builds the levels, because the averaging depends on it. Each
 * level is made from the one before it, not from the full image.
 */
#include "engine/gfx/texture.hpp"

#include <stb/stb_image.h>

#include <algorithm>
#include <array>
#include <cmath>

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
  if (t->mipmaps) t->make_mip_chain();
  return t;
}

void Texture::make_mip_chain() {
  mip_chain.clear();
  // Pixels that do not match the stated size leave the chain empty.
  if (width <= 0 || height <= 0 || rgba.size() != std::size_t(width) * std::size_t(height) * 4) return;
  // sRGB <-> linear through tables: the decode exactly, the encode by nearest of 4096 steps.
  static const std::array<float, 256> to_lin = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) {
      const float c = float(i) / 255.0f;
      t[std::size_t(i)] = c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
    }
    return t;
  }();
  static const std::array<std::uint8_t, 4097> to_srgb = [] {
    std::array<std::uint8_t, 4097> t{};
    for (int i = 0; i <= 4096; ++i) {
      const float l = float(i) / 4096.0f;
      const float c = l <= 0.0031308f ? l * 12.92f : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
      t[std::size_t(i)] = std::uint8_t(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f));
    }
    return t;
  }();
  const std::vector<std::uint8_t>* src = &rgba;
  int sw = width, sh = height;
  // A 5x3 image gives 2x1, then 1x1.
  while (sw > 1 || sh > 1) {
    Level l;
    l.width = std::max(1, sw / 2);
    l.height = std::max(1, sh / 2);
    l.rgba.resize(std::size_t(l.width) * std::size_t(l.height) * 4);
    for (int y = 0; y < l.height; ++y)
      for (int x = 0; x < l.width; ++x)
        for (int c = 0; c < 4; ++c) {
          float sum = 0;
          for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) {
              // The clamp acts once a side is down to one pixel: that row or column is then read
              // twice and the sum still has four samples.
              const int sx = std::min(2 * x + dx, sw - 1), sy = std::min(2 * y + dy, sh - 1);
              const std::uint8_t v = (*src)[(std::size_t(sy) * std::size_t(sw) + std::size_t(sx)) * 4 + std::size_t(c)];
              sum += srgb && c < 3 ? to_lin[v] : float(v);
            }
          // Two black and two white pixels average to 0.5 in linear light, entry 2048, which
          // encodes to 188 instead of 128. Alpha is averaged as plain numbers.
          sum *= 0.25f;
          l.rgba[(std::size_t(y) * std::size_t(l.width) + std::size_t(x)) * 4 + std::size_t(c)] =
              srgb && c < 3 ? to_srgb[std::size_t(std::lround(std::clamp(sum, 0.0f, 1.0f) * 4096.0f))]
                            : std::uint8_t(std::lround(std::clamp(sum, 0.0f, 255.0f)));
        }
    mip_chain.push_back(std::move(l));
    // Must follow the push: growing mip_chain can move its levels, so src is pointed at the new
    // last one.
    src = &mip_chain.back().rgba;
    sw = mip_chain.back().width;
    sh = mip_chain.back().height;
  }
}

}  // namespace zp::eng
