/*
 * Lets tests lay out and draw text without font files or a rasteriser. FakeFont works out its
 * metrics and quads from the pixel size alone, and FakeFonts creates one on first request and
 * returns the same pointer afterwards.
 */
#pragma once
// A font with fixed metrics for layout tests: every code point advances
// half the pixel size, lines are 1.25 x the size.
#include <map>
#include <memory>
#include <string>

#include "engine/text/font.hpp"
#include "engine/text/utf8.hpp"
#include "engine/ui/ui_context.hpp"

namespace zp::eng::test {

class FakeFont : public Font {
 public:
  FakeFont(float px, TextureId atlas, bool white) : px_(px), atlas_(atlas), white_(white) {}
  float pixel_size() const override { return px_; }
  // At 20 pixels "ab" is 2 * 20 * 0.5 = 20 wide, with ascent 20 and descent 5. A newline counts as
  // one more code point, not a new line.
  TextMetrics measure(std::string_view s) const override {
    TextMetrics m;
    m.width = static_cast<float>(utf8_length(s)) * px_ * 0.5f;
    m.ascent = ascent();
    m.descent = line_height() - ascent();
    m.line_height = line_height();
    return m;
  }
  float line_height() const override { return px_ * 1.25f; }
  float ascent() const override { return px_; }
  bool glyph(char32_t cp, GlyphQuad& q, float& adv) override {
    adv = px_ * 0.5f;
    // The advance is already set, so a space moves the pen without a quad.
    if (cp == U' ') return false;
    q = {0, -px_ * 0.7f, px_ * 0.4f, 0, 0.5f, 0.5f, 1, 1};
    return true;
  }
  float kerning(char32_t, char32_t) const override { return 0; }
  TextureId atlas() const override { return atlas_; }
  // Sets u and v even when it returns false, so the result decides whether they count.
  bool white_texel(float& u, float& v) const override {
    u = v = 0.25f;
    return white_;
  }

 private:
  float px_;
  TextureId atlas_;
  bool white_;
};

class FakeFonts : public FontSource {
 public:
  explicit FakeFonts(TextureId atlas = 7, bool white = true) : atlas_(atlas), white_(white) {}
  Font* font(std::string_view path, float px) override {
    if (path.empty()) return nullptr;
    // The exact size is part of the key, with no quarter-pixel sharing. The map owns the fonts.
    auto& f = fonts_[std::string(path) + "@" + std::to_string(px)];
    if (!f) f = std::make_unique<FakeFont>(px, atlas_, white_);
    return f.get();
  }
  std::size_t count() const { return fonts_.size(); }

 private:
  TextureId atlas_;
  bool white_;
  std::map<std::string, std::unique_ptr<FakeFont>> fonts_;
};

}  // namespace zp::eng::test
