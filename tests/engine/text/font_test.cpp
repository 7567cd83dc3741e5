/*
 * Runs the real font files through FontCache into a MemoryStore and checks glyph coverage,
 * metrics, kerning and atlas growth. A test asks the cache for a file and pixel size, casts the
 * Font to FtFont where it needs the atlas, and reads the uploaded pixels back from the store. The
 * store is declared before the cache, so the cache is destroyed first, while its store still
 * exists. The damaged-table test goes around the cache and takes a raw GPOS table from FreeType.
 */
#include "engine/text/font.hpp"

#include <gtest/gtest.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cstdlib>

#include <string>

#include "engine/text/fonts.hpp"
#include "engine/text/gpos_kerning.hpp"
#include "engine/text/ft_font.hpp"
#include "engine/text/memory_store.hpp"
#include "engine/text/utf8.hpp"

using namespace zp::eng;

namespace {

// The last four letters are the cedilla forms, U+015F, U+0163, U+015E and U+0162. They are
// separate code points from the comma-below letters before them, so a font has to cover both sets.
const std::string ROMANIAN = "ăâîșțĂÂÎȘȚşţŞŢ";
const std::string FILES[] = {std::string(DISPLAY_FONT_FILE), std::string(BODY800_FILE), std::string(BODY900_FILE)};

// Coverage of a glyph's bitmap in the atlas.
int inked_texels(const MemoryStore& store, const FtFont& font, char32_t cp) {
  FtFont& f = const_cast<FtFont&>(font);
  GlyphQuad q{};
  float adv = 0;
  if (!f.glyph(cp, q, adv)) return 0;
  // Looked up only after glyph(), because rasterising can grow the atlas and replace the texture
  // id.
  const auto& tex = store.textures.at(f.atlas());
  // UVs are fractions of the atlas: 0.25 in a 512 wide texture is texel 128. The right and bottom
  // edges are exclusive.
  int x0 = static_cast<int>(q.u0 * tex.w), x1 = static_cast<int>(q.u1 * tex.w);
  int y0 = static_cast<int>(q.v0 * tex.h), y1 = static_cast<int>(q.v1 * tex.h);
  int n = 0;
  // Counts texels above half coverage. Indexing without a pixel size relies on the atlas holding
  // one byte per texel.
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += tex.px[static_cast<size_t>(y) * tex.w + x] > 128;
  return n;
}

}  // namespace

TEST(Font, AllThreeFilesLoadAndCoverRomanian) {
  MemoryStore store;
  FontCache cache(store);
  for (const auto& file : FILES) {
    auto* font = dynamic_cast<FtFont*>(cache.get(file, 48));
    ASSERT_NE(font, nullptr) << file;
    for (char32_t cp : utf8_decode(ROMANIAN)) {
      EXPECT_TRUE(font->has_glyph(cp)) << file << " U+" << std::hex << static_cast<unsigned>(cp);
      // The accented letter carries more ink than its base letter.
      char32_t base = (cp == 0x103 || cp == 0xE2)    ? 'a'
                      : (cp == 0xEE)                 ? 0x131
                      : (cp == 0x219 || cp == 0x15F) ? 's'
                      : (cp == 0x21B || cp == 0x163) ? 't'
                      : (cp == 0x102 || cp == 0xC2)  ? 'A'
                      : (cp == 0xCE)                 ? 'I'
                      : (cp == 0x218 || cp == 0x15E) ? 'S'
                                                     : 'T';
      // î is compared with the dotless ı (U+0131), since the dot of a plain i is ink that the
      // accented letter does not have.
      EXPECT_GT(inked_texels(store, *font, cp), inked_texels(store, *font, base))
          << file << " U+" << std::hex << static_cast<unsigned>(cp);
    }
  }
}

TEST(Font, CommaBelowAndCedillaAreDistinctShapes) {
  MemoryStore store;
  FontCache cache(store);
  auto* font = dynamic_cast<FtFont*>(cache.get(BODY800_FILE, 64));
  ASSERT_NE(font, nullptr);
  GlyphQuad comma{}, cedilla{};
  float a = 0;
  ASSERT_TRUE(font->glyph(0x219, comma, a));
  ASSERT_TRUE(font->glyph(0x15F, cedilla, a));
  EXPECT_NE(comma.u0, cedilla.u0);  // two atlas entries
  // Quad y runs downwards from the baseline at 0, so a positive bottom edge lies below it.
  EXPECT_GT(comma.y1, 0.f);         // both reach below the baseline
  EXPECT_GT(cedilla.y1, 0.f);
}

TEST(Font, SharesOneFontPerFileAndSize) {
  MemoryStore store;
  FontCache cache(store);
  Font* a = cache.get(DISPLAY_FONT_FILE, 40);
  // In quarter pixels, 40 and 40.05 are 160 and 160.2 and share a step, while 41 is 164.
  EXPECT_EQ(a, cache.get(DISPLAY_FONT_FILE, 40.05f));  // quarter-pixel key
  EXPECT_NE(a, cache.get(DISPLAY_FONT_FILE, 41));
  EXPECT_NE(a, cache.get(BODY800_FILE, 40));
  // A request that cannot be met gives null, not a fallback font, so callers have to check the
  // pointer.
  EXPECT_EQ(cache.get("fonts/Missing.ttf", 40), nullptr);
  EXPECT_EQ(cache.get("../../etc/passwd", 40), nullptr);
  EXPECT_EQ(cache.get(DISPLAY_FONT_FILE, 0), nullptr);
  EXPECT_EQ(cache.get(DISPLAY_FONT_FILE, -5), nullptr);
}

TEST(Font, NonFontFileIsRefused) {
  MemoryStore store;
  FontCache cache(store);
  EXPECT_EQ(cache.get("fonts/OFL-Anton.txt", 40), nullptr);
}

TEST(Font, MeasureMatchesTheGlyphAdvancesAndScales) {
  MemoryStore store;
  FontCache cache(store);
  Font* f = cache.get(BODY800_FILE, 40);
  ASSERT_NE(f, nullptr);
  const std::string text = "Șut la poartă!";
  float pen = 0;
  char32_t prev = 0;
  for (char32_t cp : utf8_decode(text)) {
    GlyphQuad q{};
    float adv = 0;
    // Zero means there is no previous letter yet, so n letters take n - 1 kerning pairs.
    if (prev) pen += f->kerning(prev, cp);
    // The result is ignored on purpose: a space returns false but still sets the advance that the
    // pen needs.
    f->glyph(cp, q, adv);
    pen += adv;
    prev = cp;
  }
  TextMetrics m = f->measure(text);
  EXPECT_FLOAT_EQ(m.width, pen);
  EXPECT_GT(m.ascent, 25.f);
  EXPECT_GT(m.descent, 5.f);
  EXPECT_GE(m.line_height, m.ascent + m.descent - 1.f);
  EXPECT_EQ(f->measure("").width, 0.f);

  Font* big = cache.get(BODY800_FILE, 80);
  EXPECT_NEAR(big->measure(text).width / m.width, 2.f, 0.1f);
  // With several lines, width is that of the widest one, here "abcd", and line_height grows beyond
  // that of a single line.
  EXPECT_NEAR(f->measure("ab\nabcd").width, f->measure("abcd").width, 0.01f);
  EXPECT_GT(f->measure("ab\nabcd").line_height, m.line_height);
}

TEST(Font, SpaceAdvancesWithoutAQuadAndHeavierWeightIsWider) {
  MemoryStore store;
  FontCache cache(store);
  Font* f = cache.get(BODY800_FILE, 40);
  GlyphQuad q{};
  float adv = 0;
  EXPECT_FALSE(f->glyph(' ', q, adv));
  EXPECT_GT(adv, 5.f);
  // The 900 file is the heavier weight: more ink in the same letter.
  auto* heavy = dynamic_cast<FtFont*>(cache.get(BODY900_FILE, 40));
  EXPECT_GT(inked_texels(store, *heavy, 'O'), inked_texels(store, *dynamic_cast<FtFont*>(f), 'O'));
  EXPECT_EQ(body_font_file(800), BODY800_FILE);
  EXPECT_EQ(body_font_file(900), BODY900_FILE);
}

TEST(Font, AtlasGrowsAndKeepsEarlierGlyphs) {
  MemoryStore store;
  FontCache cache(store);
  auto* f = dynamic_cast<FtFont*>(cache.get(BODY900_FILE, 120));
  ASSERT_NE(f, nullptr);
  int before_w = f->atlas_width(), before_h = f->atlas_height();
  // Counted before the growth, so the same count afterwards shows that the pixels and the UVs of
  // 'A' both survived it.
  int ink_a = inked_texels(store, *f, 'A');
  ASSERT_GT(ink_a, 100);
  std::string many;
  // 350 code points, 0x21 to 0x17E, at 120 pixels: enough to outgrow the first atlas.
  for (char32_t cp = 0x21; cp < 0x17F; ++cp) utf8_append(many, cp);
  f->prefill(many);
  EXPECT_GT(f->atlas_width() * f->atlas_height(), before_w * before_h);
  EXPECT_EQ(store.textures.size(), 1u);  // the old texture was released
  EXPECT_EQ(store.textures.at(f->atlas()).w, f->atlas_width());
  EXPECT_EQ(inked_texels(store, *f, 'A'), ink_a);
  // Each glyph is rasterised once.
  size_t n = f->rasterised_glyphs();
  f->prefill(many);
  EXPECT_EQ(f->rasterised_glyphs(), n);
}

TEST(Font, WhiteTexelIsFullCoverageBeforeAndAfterGrowing) {
  MemoryStore store;
  FontCache cache(store);
  auto* f = dynamic_cast<FtFont*>(cache.get(BODY800_FILE, 100));
  ASSERT_NE(f, nullptr);
  // Asks for the UV and the texture anew on each call, because growing changes both the atlas size
  // and its id.
  auto covered = [&] {
    float u = 0, v = 0;
    EXPECT_TRUE(f->white_texel(u, v));
    const auto& t = store.textures.at(f->atlas());
    int x = static_cast<int>(u * t.w), y = static_cast<int>(v * t.h);
    // The texel and its neighbours: bilinear sampling at its centre stays 255.
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) EXPECT_EQ(t.px[static_cast<size_t>(y + dy) * t.w + x + dx], 255);
  };
  f->prefill("A");
  covered();
  std::string many;
  for (char32_t cp = 0x21; cp < 0x17F; ++cp) utf8_append(many, cp);
  f->prefill(many);
  covered();
}

TEST(Font, KerningComesFromTheFontsPairTables) {
  MemoryStore store;
  FontCache cache(store);
  for (const auto& file : FILES) {
    auto* f = dynamic_cast<FtFont*>(cache.get(file, 64));
    ASSERT_NE(f, nullptr);
    // Fatal, as the pair checks below mean nothing without a loaded table.
    ASSERT_TRUE(f->has_kerning()) << file;
    // Classic kerning pairs pull together; a plain pair is left alone.
    EXPECT_LT(f->kerning('A', 'V'), -0.5f) << file;
    EXPECT_LT(f->kerning('T', 'o'), -0.5f) << file;
    EXPECT_EQ(f->kerning('H', 'H'), 0.f) << file;
    // Kerning scales with the size.
    auto* big = dynamic_cast<FtFont*>(cache.get(file, 128));
    EXPECT_NEAR(big->kerning('A', 'V'), 2.f * f->kerning('A', 'V'), 0.01f) << file;
    EXPECT_NEAR(f->measure("AV").width, f->measure("A").width + f->measure("V").width + f->kerning('A', 'V'), 0.01f);
  }
}

int benchmark_sink = 0;  // keeps the lookups from being optimised away

TEST(Font, DamagedPairTablesGiveNoKerningAndNoCrash) {
  GposKerning k;
  EXPECT_FALSE(k.load(""));
  // The explicit length keeps the zero bytes; built from the bare literal, the string would end at
  // the first one and be empty.
  EXPECT_FALSE(k.load(std::string("\x00\x01\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF", 10)));
  EXPECT_EQ(k.pair(1, 2), 0);
  // A real table cut short answers without reading past its end.
  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face = nullptr;
  // Needs ZANTO_DATA_DIR to be set, since a std::string cannot be built from a null pointer.
  std::string path = std::string(std::getenv("ZANTO_DATA_DIR")) + "/" + std::string(BODY800_FILE);
  ASSERT_EQ(FT_New_Face(lib, path.c_str(), 0, &face), 0);
  FT_ULong len = 0;
  const FT_ULong tag = FT_MAKE_TAG('G', 'P', 'O', 'S');
  // With a null buffer and a zero length, FreeType only reports the table's size; the second call
  // fills the buffer.
  ASSERT_EQ(FT_Load_Sfnt_Table(face, tag, 0, nullptr, &len), 0);
  std::string table(len, '\0');
  ASSERT_EQ(FT_Load_Sfnt_Table(face, tag, 0, reinterpret_cast<FT_Byte*>(table.data()), &len), 0);
  GposKerning whole;
  ASSERT_TRUE(whole.load(table));
  for (size_t cut : {table.size() / 2, table.size() / 8, size_t{64}}) {
    GposKerning part;
    // The result of load() is not checked, because a cut table may be refused or accepted. Either
    // way the lookups below have to return.
    part.load(table.substr(0, cut));
    // Steps of 7 and 3 sample 43 x 100 = 4300 glyph pairs for each cut.
    for (std::uint16_t l = 0; l < 300; l += 7)
      for (std::uint16_t r = 0; r < 300; r += 3) benchmark_sink += part.pair(l, r);
  }
  // The face goes first, because closing the library also destroys the faces still open in it.
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}
