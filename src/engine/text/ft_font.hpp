#pragma once
// The FreeType font behind FontCache, for callers that need more than the
// Font interface (coverage checks, atlas statistics, pre-filling). Fonts
// release their atlas textures in the store: a FontCache must go before
// the backend it uploads to.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/text/font.hpp"
#include "engine/text/gpos_kerning.hpp"

typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;

namespace zp::eng {

class FtFont final : public Font {
 public:
  // bytes must outlive the font (FontCache keeps them per file).
  static std::unique_ptr<FtFont> create(FT_Library lib, const std::shared_ptr<const std::string>& bytes,
                                        float pixel_size, TextureStore& store,
                                        std::shared_ptr<const GposKerning> gpos = nullptr);
  ~FtFont() override;

  float pixel_size() const override { return size_; }
  TextMetrics measure(std::string_view utf8) const override;
  float line_height() const override { return line_height_; }
  float ascent() const override { return ascent_; }
  bool glyph(char32_t cp, GlyphQuad& quad, float& advance) override;
  float kerning(char32_t left, char32_t right) const override;
  TextureId atlas() const override { return texture_; }

  // A fully covered texel of the atlas, so untextured shapes can share
  // text's draw call. Query it per use: growing the atlas moves it.
  bool white_texel(float& u, float& v) const override;

  float descent() const { return descent_; }
  // True when the font draws cp itself (no .notdef box), counting the
  // comma-below / cedilla stand-ins for Romanian s and t.
  bool has_glyph(char32_t cp) const;
  bool has_kerning() const;
  // Rasterises every code point of the text into the atlas now.
  void prefill(std::string_view utf8);
  int atlas_width() const { return atlas_w_; }
  int atlas_height() const { return atlas_h_; }
  const std::vector<std::uint8_t>& atlas_pixels() const { return pixels_; }
  std::size_t rasterised_glyphs() const { return placed_; }

 private:
  struct Glyph {
    bool metrics = false;  // advance known
    bool placed = false;   // bitmap in the atlas (or known to be empty)
    bool empty = true;     // no visible pixels
    float advance = 0;
    int left = 0, top = 0, w = 0, h = 0;  // bitmap offset from the pen, size
    int ax = 0, ay = 0;                   // place in the atlas
  };
  FtFont() = default;
  unsigned index_for(char32_t cp) const;
  Glyph& metrics_for(char32_t cp) const;
  bool place(char32_t cp, Glyph& g);
  bool grow();

  FT_Face face_ = nullptr;
  std::shared_ptr<const GposKerning> gpos_;  // shared by the sizes of one file
  float units_to_px_ = 0;
  mutable std::unordered_map<std::uint32_t, float> kern_cache_;
  std::shared_ptr<const std::string> bytes_;
  TextureStore* store_ = nullptr;
  float size_ = 0, line_height_ = 0, ascent_ = 0, descent_ = 0;
  mutable Glyph ascii_[128];
  mutable std::unordered_map<char32_t, Glyph> others_;
  TextureId texture_ = WHITE_TEXTURE;
  bool texture_made_ = false;
  int atlas_w_ = 0, atlas_h_ = 0;
  std::vector<std::uint8_t> pixels_;
  int shelf_x_ = 1, shelf_y_ = 1, shelf_h_ = 0;  // after the solid block at (1,1)
  std::size_t placed_ = 0;
};

}  // namespace zp::eng
