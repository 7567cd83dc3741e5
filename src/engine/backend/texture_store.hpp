#pragma once
#include <cstdint>

#include "engine/gfx/draw_list.hpp"

namespace zp::eng {

enum class TextureFormat { RGBA8, A8 };

// Where textures live: the GPU for the SDL backend, nowhere (ids only) headless.
class TextureStore {
 public:
  virtual ~TextureStore() = default;
  virtual TextureId create_texture(int w, int h, TextureFormat fmt, const std::uint8_t* pixels) = 0;
  // Replaces a sub-rectangle; pixels are tightly packed w*h texels.
  virtual void update_texture(TextureId id, int x, int y, int w, int h, const std::uint8_t* pixels) = 0;
  virtual void destroy_texture(TextureId id) = 0;
  // Destroys a texture that draws already batched this frame may still use
  // (an atlas replaced by a bigger one mid-frame). A store that draws frames
  // keeps it until the frame has been drawn; any other destroys it now.
  virtual void retire_texture(TextureId id) { destroy_texture(id); }
};

}  // namespace zp::eng
