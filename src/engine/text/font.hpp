#pragma once
// A TrueType font at one pixel size with a lazily filled glyph atlas.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/backend/texture_store.hpp"

namespace zp::eng {

struct GlyphQuad {
  float x0, y0, x1, y1;  // pixels relative to the pen at the baseline
  float u0, v0, u1, v1;
};

struct TextMetrics {
  float width = 0;    // advance of the whole run
  float ascent = 0;   // above the baseline (positive)
  float descent = 0;  // below the baseline (positive)
  float line_height = 0;
};

class Font {
 public:
  virtual ~Font() = default;
  virtual float pixel_size() const = 0;
  virtual TextMetrics measure(std::string_view utf8) const = 0;
  virtual float line_height() const = 0;
  virtual float ascent() const = 0;
  // Quad of one code point at pen position 0; advances the pen in *advance.
  // Fills the atlas on first use. False for a glyph with no outline (space).
  virtual bool glyph(char32_t cp, GlyphQuad& quad, float& advance) = 0;
  virtual float kerning(char32_t left, char32_t right) const = 0;
  virtual TextureId atlas() const = 0;
  // Texture coordinates of a fully covered texel in the atlas, if it keeps
  // one: untextured shapes drawn next to text then share its draw call.
  virtual bool white_texel(float& /*u*/, float& /*v*/) const { return false; }
};

// Loads fonts by file and size, shares them (one atlas per file and size).
class FontCache {
 public:
  explicit FontCache(TextureStore& store);
  ~FontCache();
  // path relative to the game data folder, e.g. "fonts/Anton-Regular.ttf".
  // nullptr when the file cannot be read.
  Font* get(std::string_view path, float pixel_size);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zp::eng
