#pragma once
// A multichannel signed-distance-field font atlas made from a font's outlines.
// Each glyph's outline is split at its corners into runs of edges, the runs
// coloured so that the two edges meeting at a corner never share all three
// channels; each channel stores the distance to the nearest edge of its
// colour. The median of the three channels then keeps corners sharp where a
// single distance would round them off.
#include <cstdint>
#include <string>
#include <vector>

namespace zp::msdf {

struct Vec {
  double x = 0, y = 0;
};

// One straight piece of an outline (curves are flattened into these), in
// glyph pixels with y up. `color` is a mask of the channels it counts for
// (1 red, 2 green, 4 blue).
struct Segment {
  Vec a, b;
  int color = 7;
};

struct Shape {
  std::vector<std::vector<Segment>> contours;
  // Non-zero winding of p: inside when not 0.
  int winding(Vec p) const;
  // Distance to the outline (no sign).
  double distance(Vec p) const;
};

struct GlyphBox {
  std::uint32_t codepoint = 0;
  double advance = 0;                   // glyph pixels
  int left = 0, top = 0, w = 0, h = 0;  // bitmap box to the pen; top above the baseline
  int ax = 0, ay = 0;                   // place in the atlas
};

struct Atlas {
  int glyph_size = 48;  // pixels per em
  double range = 8;     // pixels of distance from 0 to 1 in a channel
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // rgb: the channels; a: the true distance
  std::vector<GlyphBox> glyphs;
  double cap_height = 0;  // pixels, of "H"
  double units_per_em = 0;
  struct Kern {
    std::uint32_t a, b;
    double x;  // glyph pixels
  };
  std::vector<Kern> kerning;
};

// Fills one glyph's box of the atlas (w × h texels, origin at the bottom-left
// of the box is (left, top - h) in glyph pixels). Texel rows go top first.
void render(const Shape& shape, int left, int top, int w, int h, double range, std::uint8_t* rgba, int stride_px);

// Reads the font and lays out the given code points.
bool build(const std::string& font_path, const std::vector<std::uint32_t>& codepoints, Atlas& out, std::string* error);

// The glyph's outline as the builder sees it (tests).
bool outline(const std::string& font_path, std::uint32_t codepoint, int glyph_size, Shape& out, double* advance);

// The metrics file beside the atlas image.
std::string metrics_json(const Atlas& atlas);

// The code points of a shirt print: ASCII and the Romanian letters.
std::vector<std::uint32_t> print_charset();

}  // namespace zp::msdf
