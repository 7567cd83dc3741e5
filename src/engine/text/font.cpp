/*
 * Rasterises glyphs with FreeType into a one-channel atlas that grows on demand, and hands out
 * quads, advances and kerning for text. FontCache::get() turns a path and size into a shared
 * FtFont; file bytes and parsed GPOS kerning are kept per path, so further sizes reuse them.
 * Measuring needs only advances and leaves the atlas alone, while glyph() places a bitmap on first
 * use and uploads it to the texture store. The pixels also stay on the CPU, because growing
 * rebuilds the texture from them. Store and FreeType library must outlive the fonts.
 */
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string_view>
#include <utility>

#include "common/data_path.hpp"
#include "engine/io/files.hpp"
#include "engine/text/ft_font.hpp"
#include "engine/text/utf8.hpp"

namespace zp::eng {

namespace {

constexpr int PAD = 1;  // blank texels around each glyph: no bleeding
constexpr int MAX_ATLAS = 4096;
constexpr int SOLID_AT = 1;  // corner of the solid block

// Romanian s and t with comma below and with cedilla stand in for each other
// in fonts that only carry one of the two forms.
char32_t romanian_twin(char32_t cp) {
  // The mapping runs both ways, so a font with either form serves text written with the other; 0
  // means no twin.
  switch (cp) {
    case 0x0218: return 0x015E;  // Ș -> Ş
    case 0x0219: return 0x015F;  // ș -> ş
    case 0x021A: return 0x0162;  // Ț -> Ţ
    case 0x021B: return 0x0163;  // ț -> ţ
    case 0x015E: return 0x0218;
    case 0x015F: return 0x0219;
    case 0x0162: return 0x021A;
    case 0x0163: return 0x021B;
    default: return 0;
  }
}

// Shared by metrics_for() and place(), so measured and drawn advances come from the same hinting.
constexpr FT_Int32 LOAD_FLAGS = FT_LOAD_TARGET_LIGHT;

}  // namespace

// Returns nullptr when the face cannot be opened, is not scalable or refuses the size; the
// half-built font's destructor then releases whatever face was opened.
std::unique_ptr<FtFont> FtFont::create(FT_Library lib, const std::shared_ptr<const std::string>& bytes,
                                       float pixel_size, TextureStore& store, std::shared_ptr<const GposKerning> gpos) {
  std::unique_ptr<FtFont> f(new FtFont());
  if (FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(bytes->data()), static_cast<FT_Long>(bytes->size()), 0,
                         &f->face_) != 0)
    return nullptr;
  // FreeType takes sizes in 26.6 fixed point, and at 72 dpi one point is one pixel: 16 px is
  // passed as 1024.
  if (!FT_IS_SCALABLE(f->face_) ||
      FT_Set_Char_Size(f->face_, 0, static_cast<FT_F26Dot6>(std::lround(pixel_size * 64.f)), 72, 72) != 0)
    return nullptr;
  FT_Select_Charmap(f->face_, FT_ENCODING_UNICODE);
  // FreeType reads a memory face in place without copying it, so the font shares ownership of the
  // bytes.
  f->bytes_ = bytes;
  f->gpos_ = std::move(gpos);
  // GPOS values are in font units: at 20 px with 1000 units per em the factor is 0.02, so -50
  // units become -1 px.
  f->units_to_px_ = pixel_size / static_cast<float>(f->face_->units_per_EM);
  f->store_ = &store;
  f->size_ = pixel_size;
  const FT_Size_Metrics& m = f->face_->size->metrics;
  f->ascent_ = static_cast<float>(m.ascender) / 64.f;
  // FreeType's descender is negative below the baseline; the sign is flipped to give a positive
  // descent.
  f->descent_ = static_cast<float>(-m.descender) / 64.f;
  f->line_height_ = static_cast<float>(m.height) / 64.f;
  // Start small; most sizes use a few dozen glyphs.
  int side = pixel_size <= 48 ? 256 : pixel_size <= 128 ? 512 : 1024;
  f->atlas_w_ = f->atlas_h_ = side;
  f->pixels_.assign(static_cast<size_t>(side) * side, 0);
  // A solid 3x3 block: its centre texel samples as full coverage even
  // with linear filtering.
  for (int y = SOLID_AT; y < SOLID_AT + 3; ++y)
    for (int x = SOLID_AT; x < SOLID_AT + 3; ++x) f->pixels_[static_cast<size_t>(y) * side + x] = 255;
  // The first shelf begins beside the solid block: the block covers texels 1 to 3, 4 stays blank,
  // and glyphs start at x = 5.
  f->shelf_x_ = SOLID_AT + 3 + PAD;
  f->shelf_h_ = 3;
  return f;
}

// The face is closed here in the body, before the members, and with them the font bytes it reads,
// are destroyed.
FtFont::~FtFont() {
  if (texture_made_ && store_) store_->destroy_texture(texture_);
  if (face_) FT_Done_Face(face_);
}

// Index 0 is the font's .notdef glyph, so it doubles as "not found" and triggers the try with the
// Romanian twin.
unsigned FtFont::index_for(char32_t cp) const {
  unsigned idx = FT_Get_Char_Index(face_, cp);
  if (idx == 0)
    if (char32_t twin = romanian_twin(cp)) idx = FT_Get_Char_Index(face_, twin);
  return idx;
}

bool FtFont::has_glyph(char32_t cp) const { return index_for(cp) != 0; }

bool FtFont::has_kerning() const { return FT_HAS_KERNING(face_) || (gpos_ && !gpos_->empty()); }

// Loads the advance without rendering. The flag is set before the load, so a glyph that fails
// keeps advance 0 and is not tried again. ASCII sits in a plain array to spare the hash lookup;
// the caches are mutable so that the const measure() can fill them.
FtFont::Glyph& FtFont::metrics_for(char32_t cp) const {
  Glyph& g = cp < 128 ? ascii_[cp] : others_[cp];
  if (!g.metrics) {
    g.metrics = true;
    if (FT_Load_Glyph(face_, index_for(cp), LOAD_FLAGS) == 0)
      g.advance = static_cast<float>(face_->glyph->advance.x) / 64.f;
  }
  return g;
}

// Doubles one side at a time, width first: 256x256 becomes 512x256, then 512x512. Height therefore
// reaches the limit last, and testing it alone is enough. Glyphs keep their texel positions, but
// their texture coordinates change.
bool FtFont::grow() {
  if (atlas_h_ >= MAX_ATLAS) return false;
  int new_w = atlas_w_, new_h = atlas_h_;
  if (atlas_w_ <= atlas_h_ && atlas_w_ < MAX_ATLAS) new_w *= 2;
  else new_h *= 2;
  std::vector<std::uint8_t> bigger(static_cast<size_t>(new_w) * new_h, 0);
  // Copied row by row, since the row stride changes with the width.
  for (int y = 0; y < atlas_h_; ++y)
    std::memcpy(&bigger[static_cast<size_t>(y) * new_w], &pixels_[static_cast<size_t>(y) * atlas_w_],
                static_cast<size_t>(atlas_w_));
  pixels_.swap(bigger);
  atlas_w_ = new_w;
  atlas_h_ = new_h;
  if (texture_made_) {
    // A new texture under a new id: quads batched earlier this frame keep
    // their old texture coordinates, so the old texture must stay drawable
    // until the frame is out.
    store_->retire_texture(texture_);
    // Uploads all pixels so far; a glyph being placed right now is not among them and follows
    // through update_texture().
    texture_ = store_->create_texture(atlas_w_, atlas_h_, TextureFormat::A8, pixels_.data());
  }
  return true;
}

bool FtFont::place(char32_t cp, Glyph& g) {
  // Set before anything can fail, so a glyph that cannot be loaded is not rasterised again on each
  // draw; its empty flag is still true, so glyph() reports nothing to draw.
  g.placed = true;
  if (FT_Load_Glyph(face_, index_for(cp), LOAD_FLAGS | FT_LOAD_RENDER) != 0) return false;
  FT_GlyphSlot slot = face_->glyph;
  const FT_Bitmap& bm = slot->bitmap;
  g.advance = static_cast<float>(slot->advance.x) / 64.f;
  g.left = slot->bitmap_left;
  g.top = slot->bitmap_top;
  g.w = static_cast<int>(bm.width);
  g.h = static_cast<int>(bm.rows);
  g.empty = g.w == 0 || g.h == 0;
  // A space ends here with its advance known and takes no room in the atlas.
  if (g.empty) return false;
  if (g.w + 2 * PAD > atlas_w_ && !grow()) return false;

  // Shelf packing: left to right, a new shelf when the row is full.
  if (shelf_x_ + g.w + PAD > atlas_w_) {
    // The next shelf starts below the tallest glyph of this one: from y = 1 with height 20 it
    // moves to 22.
    shelf_y_ += shelf_h_ + PAD;
    shelf_x_ = PAD;
    shelf_h_ = 0;
  }
  // One growth may only widen the atlas, so the height is tested again: at 256x256 the second
  // growth is the one that adds rows.
  while (shelf_y_ + g.h + PAD > atlas_h_) {
    if (!grow()) {
      g.empty = true;  // the atlas is full: draw nothing rather than garbage
      return false;
    }
  }
  g.ax = shelf_x_;
  g.ay = shelf_y_;
  shelf_x_ += g.w + PAD;
  shelf_h_ = std::max(shelf_h_, g.h);

  // The bitmap is written twice: tightly packed for the partial upload, and into the CPU atlas
  // that later growth copies from.
  std::vector<std::uint8_t> tight(static_cast<size_t>(g.w) * g.h);
  for (int y = 0; y < g.h; ++y) {
    // Rows are pitch bytes apart, which can differ from the glyph width.
    const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
    for (int x = 0; x < g.w; ++x) {
      // Monochrome bitmaps pack eight pixels per byte, highest bit first: x = 10 reads bit 5 of
      // byte 1 and becomes 0 or 255.
      std::uint8_t v = bm.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x >> 3] >> (7 - (x & 7))) & 1) * 255 : row[x];
      tight[static_cast<size_t>(y) * g.w + x] = v;
      pixels_[static_cast<size_t>(g.ay + y) * atlas_w_ + g.ax + x] = v;
    }
  }
  ++placed_;
  // The texture is created with the first visible glyph, which uploads the whole atlas, solid
  // block included.
  if (!texture_made_) {
    texture_ = store_->create_texture(atlas_w_, atlas_h_, TextureFormat::A8, pixels_.data());
    texture_made_ = true;
  } else {
    store_->update_texture(texture_, g.ax, g.ay, g.w, g.h, tight.data());
  }
  return true;
}

// The advance is set even when the result is false, so a space still moves the pen.
bool FtFont::glyph(char32_t cp, GlyphQuad& quad, float& advance) {
  Glyph& g = metrics_for(cp);
  if (!g.placed) place(cp, g);
  advance = g.advance;
  if (g.empty) return false;
  quad.x0 = static_cast<float>(g.left);
  // FreeType measures top upwards from the baseline while quads run downwards: top 12 and height
  // 15 give y from -12 to 3.
  quad.y0 = static_cast<float>(-g.top);
  quad.x1 = quad.x0 + static_cast<float>(g.w);
  quad.y1 = quad.y0 + static_cast<float>(g.h);
  // Computed from the current atlas size on each call, as cached coordinates would go stale when
  // the atlas grows.
  const float iw = 1.f / static_cast<float>(atlas_w_), ih = 1.f / static_cast<float>(atlas_h_);
  quad.u0 = static_cast<float>(g.ax) * iw;
  quad.v0 = static_cast<float>(g.ay) * ih;
  quad.u1 = static_cast<float>(g.ax + g.w) * iw;
  quad.v1 = static_cast<float>(g.ay + g.h) * ih;
  return true;
}

bool FtFont::white_texel(float& u, float& v) const {
  // The block's middle texel is 2, so its centre lies at 2.5 texels.
  u = (static_cast<float>(SOLID_AT) + 1.5f) / static_cast<float>(atlas_w_);
  v = (static_cast<float>(SOLID_AT) + 1.5f) / static_cast<float>(atlas_h_);
  return true;
}

// A usable GPOS table takes precedence: once it is there, the old kern table is not consulted,
// even for pairs GPOS leaves at 0.
float FtFont::kerning(char32_t left, char32_t right) const {
  const unsigned l = index_for(left), r = index_for(right);
  if (gpos_ && !gpos_->empty() && l < 0x10000 && r < 0x10000) {
    // Both indices fit in 16 bits after the check above, so each pair has its own key: 36 and 57
    // give 0x00240039.
    const std::uint32_t key = (l << 16) | r;
    if (auto it = kern_cache_.find(key); it != kern_cache_.end()) return it->second;
    float px = static_cast<float>(gpos_->pair(static_cast<std::uint16_t>(l), static_cast<std::uint16_t>(r))) *
               units_to_px_;
    // Zero results are cached too, sparing the table search for unkerned pairs.
    kern_cache_.emplace(key, px);
    return px;
  }
  if (!FT_HAS_KERNING(face_)) return 0.f;
  FT_Vector k{};
  if (FT_Get_Kerning(face_, l, r, FT_KERNING_DEFAULT, &k) != 0) return 0.f;
  return static_cast<float>(k.x) / 64.f;
}

// Width is that of the widest line and line_height grows by one line per newline; empty text
// measures as one line of width 0.
TextMetrics FtFont::measure(std::string_view utf8) const {
  TextMetrics m;
  m.ascent = ascent_;
  m.descent = descent_;
  m.line_height = line_height_;
  float pen = 0;
  char32_t prev = 0;
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = utf8_next(utf8, i);
    if (cp == '\n') {
      m.width = std::max(m.width, pen);
      pen = 0;
      // Stops kerning between the last character of one line and the first of the next.
      prev = 0;
      m.line_height += line_height_;
      continue;
    }
    if (prev) pen += kerning(prev, cp);
    pen += metrics_for(cp).advance;
    prev = cp;
  }
  // The last line has no newline to record its width.
  m.width = std::max(m.width, pen);
  return m;
}

// Only the side effect of glyph() matters here; quads and advances are dropped.
void FtFont::prefill(std::string_view utf8) {
  GlyphQuad q;
  float adv;
  for (size_t i = 0; i < utf8.size();) glyph(utf8_next(utf8, i), q, adv);
}

// --- FontCache ---------------------------------------------------------------

namespace {
struct FontKey {
  std::string path;
  int quarter = 0;
};
// Looks fonts up by a view of the path: a cached font costs no allocation.
struct FontKeyLess {
  using is_transparent = void;
  // Both overloads reduce a key to the same pair, so stored keys and lookup views sort alike: by
  // path, then by size.
  static std::pair<std::string_view, int> view(const FontKey& k) { return {k.path, k.quarter}; }
  static std::pair<std::string_view, int> view(const std::pair<std::string_view, int>& k) { return k; }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    return view(a) < view(b);
  }
};
}  // namespace

// Everything but fonts is keyed by path alone, so sizes of one file share bytes, kerning and
// failure state.
struct FontCache::Impl {
  TextureStore* store = nullptr;
  FT_Library lib = nullptr;
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> files;
  std::map<std::string, std::shared_ptr<const GposKerning>, std::less<>> kerning;
  std::map<std::string, bool, std::less<>> failed;
  std::map<FontKey, std::unique_ptr<FtFont>, FontKeyLess> fonts;
};

FontCache::FontCache(TextureStore& store) : impl_(std::make_unique<Impl>()) {
  impl_->store = &store;
  FT_Init_FreeType(&impl_->lib);
}

FontCache::~FontCache() {
  impl_->fonts.clear();  // faces before the library
  if (impl_->lib) FT_Done_FreeType(impl_->lib);
}

// The returned pointer belongs to the cache and stays valid as long as the cache does, since
// entries are not evicted.
Font* FontCache::get(std::string_view path, float pixel_size) {
  // Written as a negated comparison so that NaN is refused as well.
  if (!impl_->lib || !(pixel_size > 0.f) || pixel_size > 1024.f) return nullptr;
  // Sizes are kept to a quarter pixel so animated scales do not fill the cache.
  int quarter = static_cast<int>(std::lround(pixel_size * 4.f));
  // Sizes below an eighth of a pixel round to 0 and are raised to a quarter pixel.
  if (quarter < 1) quarter = 1;
  if (auto it = impl_->fonts.find(std::pair<std::string_view, int>(path, quarter)); it != impl_->fonts.end())
    return it->second.get();
  if (impl_->failed.find(path) != impl_->failed.end()) return nullptr;

  std::shared_ptr<const std::string> bytes;
  if (auto it = impl_->files.find(path); it != impl_->files.end()) {
    bytes = it->second;
  } else {
    std::string full;
    if (!path.empty() && path.front() == '/') full = std::string(path);
    else if (auto p = io::game_data_file(path)) full = *p;
    std::optional<std::string> data = full.empty() ? std::nullopt : io::read_file(full);
    if (!data) {
      // Remembered, so a missing file is not looked for on disk at each call.
      impl_->failed.emplace(std::string(path), true);
      return nullptr;
    }
    bytes = std::make_shared<const std::string>(std::move(*data));
    impl_->files.emplace(std::string(path), bytes);
  }
  // A null entry means not parsed yet. A font without pair kerning stores an empty object, so the
  // table is searched only once per path.
  std::shared_ptr<const GposKerning>& kern = impl_->kerning[std::string(path)];
  if (!kern) {
    auto k = std::make_shared<GposKerning>();
    FT_Face probe = nullptr;
    if (FT_New_Memory_Face(impl_->lib, reinterpret_cast<const FT_Byte*>(bytes->data()),
                           static_cast<FT_Long>(bytes->size()), 0, &probe) == 0) {
      FT_ULong len = 0;
      const FT_ULong tag = FT_MAKE_TAG('G', 'P', 'O', 'S');
      // The first call, without a buffer, only asks for the table's length; the second one fills
      // the string.
      if (FT_Load_Sfnt_Table(probe, tag, 0, nullptr, &len) == 0 && len > 0) {
        std::string table(len, '\0');
        if (FT_Load_Sfnt_Table(probe, tag, 0, reinterpret_cast<FT_Byte*>(table.data()), &len) == 0)
          k->load(std::move(table));
      }
      FT_Done_Face(probe);
    }
    kern = std::move(k);
  }
  // Uses the rounded size, not the requested one, so the font matches its key: 16.2 px is made at
  // 16.25.
  auto font = FtFont::create(impl_->lib, bytes, static_cast<float>(quarter) / 4.f, *impl_->store, kern);
  if (!font) {
    impl_->failed.emplace(std::string(path), true);
    return nullptr;
  }
  // Taken before the move below leaves the unique_ptr empty.
  Font* out = font.get();
  impl_->fonts.emplace(FontKey{std::string(path), quarter}, std::move(font));
  return out;
}

}  // namespace zp::eng
