#pragma once
// 3-D text from a signed-distance-field font: glyphs rendered by FreeType's SDF
// mode into one atlas, laid out as quads and drawn with shaders/sdf_text, which
// stays sharp at any size. Sized by cap height in metres (the shirt-back print).
#include <memory>
#include <string>
#include <string_view>
#include <map>
#include <unordered_map>
#include <utility>

#include "engine/gfx/node3d.hpp"

namespace zp::eng {

class SdfFont {
 public:
  static constexpr int PIXEL_SIZE = 64;  // of the rendered glyphs
  static constexpr int SPREAD = 8;       // pixels of distance each side of the edge

  // nullptr with *error set when the file is no font.
  static std::shared_ptr<SdfFont> load(const std::string& path, std::string* error = nullptr);
  // A multichannel atlas made ahead of time (its image and its metrics file):
  // every glyph is there from the start, and corners stay sharp up close.
  static std::shared_ptr<SdfFont> load_msdf(const std::string& image_path, const std::string& metrics_path,
                                            std::string* error = nullptr);
  ~SdfFont();

  struct Glyph {
    float advance = 0;                    // pixels
    int left = 0, top = 0, w = 0, h = 0;  // bitmap box relative to the pen, pixels (top: above the baseline)
    int ax = 0, ay = 0;                   // place in the atlas
    bool empty = true;
  };
  // The glyph of cp, rendered into the atlas on first use; nullptr if the atlas is full.
  const Glyph* glyph(char32_t cp);
  float kerning(char32_t a, char32_t b) const;
  // Height of the capital letters in pixels at PIXEL_SIZE ("H").
  float cap_height() const { return cap_height_; }
  const TexturePtr& atlas() const { return atlas_; }
  bool multichannel() const { return multichannel_; }
  // Pixels per em of the glyph boxes.
  float pixel_size() const { return pixel_size_; }

 private:
  SdfFont() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::unordered_map<char32_t, Glyph> glyphs_;
  float cap_height_ = 0;
  float pixel_size_ = PIXEL_SIZE;
  bool multichannel_ = false;
  std::map<std::pair<char32_t, char32_t>, float> kern_;  // prebuilt atlases only
  TexturePtr atlas_;
  int shelf_x_ = 0, shelf_y_ = 0, shelf_h_ = 0;
};

using SdfFontPtr = std::shared_ptr<SdfFont>;

// A line of text in the node's xy plane facing +z, centred on x, the baseline at y = 0.
class Label3D : public MeshInstance3D {
 public:
  explicit Label3D(std::string name = {});
  void set_font(SdfFontPtr f);
  void set_text(std::string_view utf8);
  const std::string& text() const { return text_; }
  // Capital letters stand exactly this tall, metres.
  void set_cap_height(float metres);
  float cap_height() const { return cap_height_; }
  void set_color(Color c);
  // Capitals centred on y = 0 instead of standing on it.
  void set_centred_vertically(bool on);
  // Width of the laid-out line, metres.
  float width() const { return width_; }

 private:
  void rebuild();
  SdfFontPtr font_;
  std::string text_;
  float cap_height_ = 0.1f;
  float width_ = 0;
  bool centred_v_ = false;
};

}  // namespace zp::eng
