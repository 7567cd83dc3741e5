// The print font's multichannel atlas: decoded as the shader decodes it, it
// reproduces the outline, keeps corners a single distance field rounds off,
// and the game reads it back whole.
#include "msdf.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/data_path.hpp"
#include "engine/gfx/sdf_text.hpp"

namespace zp::msdf {
namespace {

const std::string& font() {
  static const std::string f = data_path("fonts/Anton-Regular.ttf");
  return f;
}

double median3(double a, double b, double c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

// What a linear sampler returns at (u, v) in texels of the glyph's box.
void sample(const Atlas& a, const GlyphBox& g, double u, double v, double out[4]) {
  u = std::clamp(u - 0.5, 0.0, double(g.w - 1));
  v = std::clamp(v - 0.5, 0.0, double(g.h - 1));
  const int x0 = int(u), y0 = int(v), x1 = std::min(x0 + 1, g.w - 1), y1 = std::min(y0 + 1, g.h - 1);
  const double fx = u - x0, fy = v - y0;
  auto at = [&](int x, int y, int c) {
    return a.rgba[(std::size_t(g.ay + y) * a.width + std::size_t(g.ax + x)) * 4 + c] / 255.0;
  };
  for (int c = 0; c < 4; ++c)
    out[c] = (at(x0, y0, c) * (1 - fx) + at(x1, y0, c) * fx) * (1 - fy) +
             (at(x0, y1, c) * (1 - fx) + at(x1, y1, c) * fx) * fy;
}

struct Errors {
  int multi = 0, single = 0, samples = 0;
};

// Inside or outside at many points between texels, against the outline's own winding.
Errors compare(const Atlas& a, std::uint32_t cp, int per_texel) {
  Shape shape;
  EXPECT_TRUE(outline(font(), cp, a.glyph_size, shape, nullptr));
  const auto it = std::find_if(a.glyphs.begin(), a.glyphs.end(), [&](const GlyphBox& g) { return g.codepoint == cp; });
  EXPECT_NE(it, a.glyphs.end());
  Errors e;
  if (it == a.glyphs.end()) return e;
  const GlyphBox& g = *it;
  for (int y = 0; y < g.h * per_texel; ++y)
    for (int x = 0; x < g.w * per_texel; ++x) {
      const double u = (x + 0.5) / per_texel, v = (y + 0.5) / per_texel;
      const Vec p{g.left + u, g.top - v};
      // Points right on the outline can go either way.
      if (shape.distance(p) < 0.05) continue;
      const bool inside = shape.winding(p) != 0;
      double s[4];
      sample(a, g, u, v, s);
      e.multi += (median3(s[0], s[1], s[2]) > 0.5) != inside;
      e.single += (s[3] > 0.5) != inside;
      ++e.samples;
    }
  return e;
}

TEST(Msdf, TheMedianReproducesTheOutlineAndKeepsCornersSharp) {
  Atlas a;
  std::string err;
  const std::vector<std::uint32_t> cps = {'H', 'E', 'M', 'W', 'A', 'K', '4', '7', 'O', 'S', 0x218 /* Ș */};
  ASSERT_TRUE(build(font(), cps, a, &err)) << err;
  ASSERT_EQ(a.glyphs.size(), cps.size());
  Errors square, all;
  for (std::uint32_t cp : cps) {
    const Errors e = compare(a, cp, 8);
    EXPECT_LT(e.multi, e.samples / 400 + 1) << "glyph " << cp << ": the atlas disagrees with the outline";
    all.multi += e.multi;
    all.single += e.single;
    all.samples += e.samples;
    if (cp == 'H' || cp == 'E' || cp == 'M' || cp == 'W' || cp == 'K') {
      square.multi += e.multi;
      square.single += e.single;
    }
  }
  // Letters made of corners: one distance rounds every corner by about a
  // texel, the median keeps most of them.
  EXPECT_GT(square.single, 0);
  EXPECT_LT(square.multi * 3, square.single) << "multi " << square.multi << " single " << square.single;
  EXPECT_LT(all.multi * 2, all.single);
  std::printf("disagreements over %d samples: multichannel %d, single %d (square letters %d vs %d)\n", all.samples,
              all.multi, all.single, square.multi, square.single);
}

TEST(Msdf, AGlyphTheFontLacksIsLeftOutAndNoFontIsAnError) {
  Atlas a;
  std::string err;
  ASSERT_TRUE(build(font(), {'A', 0x4E2D /* a Chinese character Anton lacks */}, a, &err)) << err;
  EXPECT_EQ(a.glyphs.size(), 1u);
  Atlas b;
  EXPECT_FALSE(build(data_path("data/balance.json"), {'A'}, b, &err));
  EXPECT_NE(err.find("not a font"), std::string::npos);
}

TEST(Msdf, TheGameReadsTheBuiltAtlasBack) {
  std::string err;
  auto f = eng::SdfFont::load_msdf(data_path("fonts/Anton-msdf.png"), data_path("fonts/Anton-msdf.txt"), &err);
  ASSERT_NE(f, nullptr) << err;
  EXPECT_TRUE(f->multichannel());
  EXPECT_EQ(f->pixel_size(), 48.0f);
  EXPECT_GT(f->cap_height(), 30.0f);
  for (char32_t cp : {U'A', U'Z', U'0', U'9', U'\u0218', U'\u021A', U'\u0102', U'\u00CE'}) {
    const eng::SdfFont::Glyph* g = f->glyph(cp);
    ASSERT_NE(g, nullptr) << std::uint32_t(cp);
    EXPECT_FALSE(g->empty);
  }
  EXPECT_TRUE(f->glyph(U' ')->empty);
  EXPECT_EQ(f->glyph(U'\u4E2D'), nullptr);
  // A label on it picks the multichannel shader and measures its capitals.
  eng::Label3D l;
  l.set_font(f);
  l.set_cap_height(0.1f);
  l.set_text("ȘTEFAN 10");
  EXPECT_EQ(l.material->shader, "msdf_text");
  EXPECT_GT(l.width(), 0.3f);
}

TEST(Msdf, ABrokenMetricsFileIsRefused) {
  const std::string dir = ::testing::TempDir();
  const std::string image = data_path("fonts/Anton-msdf.png");
  struct Case {
    const char* text;
    const char* says;
  } cases[] = {
      {"", "not a distance-field font"},
      {"msdf 1\nsize 48 range 8 cap 40 atlas 1 1\n", "not the atlas"},
      {"msdf 2\nsize 48 range 8 cap 40 atlas 512 376\n", "bad header"},
      {"msdf 1\nsize 48 range 8 cap 40 atlas 512 376\ng 65 20 0 40 30 40 500 0\n", "outside the atlas"},
      {"msdf 1\nsize 48 range 8 cap 40 atlas 512 376\nz 1\n", "unknown line"},
  };
  for (const Case& c : cases) {
    const std::string path = dir + "/msdf_metrics.txt";
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fputs(c.text, out);
    std::fclose(out);
    std::string err;
    EXPECT_EQ(eng::SdfFont::load_msdf(image, path, &err), nullptr) << c.text;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace zp::msdf
