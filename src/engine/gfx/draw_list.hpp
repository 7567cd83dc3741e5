#pragma once
// The 2-D draw list: what the UI and the canvas produce each frame and a
// backend renders. Triangles only; texture 0 is a 1x1 white texture, so
// untextured shapes and text share one shader and batch together.
#include <cstdint>
#include <vector>

namespace zp::eng {

using TextureId = std::uint32_t;
inline constexpr TextureId WHITE_TEXTURE = 0;

struct Vertex2D {
  float x, y;          // window pixels, origin top-left
  float u, v;          // texture coordinates
  std::uint32_t rgba;  // 0xAABBGGRR, straight (not premultiplied) alpha
};

struct ClipRect {
  float x = 0, y = 0, w = 1e9f, h = 1e9f;
};

struct DrawCmd {
  TextureId texture = WHITE_TEXTURE;
  std::uint32_t first_index = 0;
  std::uint32_t index_count = 0;
  ClipRect clip;
  // Alpha-only textures (glyph atlases) sample .r as coverage.
  bool alpha_texture = false;
};

struct DrawList {
  std::vector<Vertex2D> vertices;
  std::vector<std::uint32_t> indices;
  std::vector<DrawCmd> cmds;
  // Keeps capacity: a steady frame allocates nothing.
  void clear() {
    vertices.clear();
    indices.clear();
    cmds.clear();
  }
};

}  // namespace zp::eng
