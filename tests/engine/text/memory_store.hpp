/*
 * Implements TextureStore on a map from id to pixel bytes. Creating copies the caller's pixels,
 * updating overwrites a rectangle of that copy and destroying erases the entry, so the map holds
 * just the live textures.
 */
#pragma once
#include <cstring>
#include <map>
#include <vector>

#include "engine/backend/texture_store.hpp"

// Keeps textures in memory so tests can look at what was uploaded.
struct MemoryStore : zp::eng::TextureStore {
  struct Tex {
    int w = 0, h = 0;
    zp::eng::TextureFormat fmt{};
    std::vector<std::uint8_t> px;
  };
  std::map<zp::eng::TextureId, Tex> textures;
  zp::eng::TextureId next = 1;
  int updates = 0;

  zp::eng::TextureId create_texture(int w, int h, zp::eng::TextureFormat fmt, const std::uint8_t* p) override {
    Tex t{w, h, fmt, {}};
    size_t n = static_cast<size_t>(w) * h * (fmt == zp::eng::TextureFormat::A8 ? 1 : 4);
    t.px.assign(p, p + n);
    textures[next] = std::move(t);
    return next++;
  }
  void update_texture(zp::eng::TextureId id, int x, int y, int w, int h, const std::uint8_t* p) override {
    Tex& t = textures.at(id);
    int bpp = t.fmt == zp::eng::TextureFormat::A8 ? 1 : 4;
    // Copied row by row, since source rows are packed at w texels and the texture's are t.w apart.
    // The rectangle must lie inside the texture.
    for (int r = 0; r < h; ++r)
      std::memcpy(&t.px[(static_cast<size_t>(y + r) * t.w + x) * bpp], p + static_cast<size_t>(r) * w * bpp,
                  static_cast<size_t>(w) * bpp);
    ++updates;
  }
  void destroy_texture(zp::eng::TextureId id) override { textures.erase(id); }
};
