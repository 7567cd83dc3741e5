/*
 * Turns a font into an atlas of distance fields and a line of text into textured quads. A font is
 * either a FreeType face, whose glyphs are rendered and packed when first asked for, or a finished
 * atlas with its metrics; then impl_ stays null and lookups use only the stored tables. Label3D
 * fetches kerning and glyphs character by character, so laying out new text can itself change the
 * shared atlas. Setters that affect the layout rebuild the mesh at once.
 */
#include "engine/gfx/sdf_text.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <fstream>
#include <sstream>

#include "engine/text/utf8.hpp"

namespace zp::eng {

namespace {
constexpr int ATLAS = 1024;
}

// The face reads from bytes for as long as it lives, since FreeType does not copy a memory font.
// The destructor body frees the face, then the library, before bytes itself goes.
struct SdfFont::Impl {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  std::string bytes;
  ~Impl() {
    if (face) FT_Done_Face(face);
    if (lib) FT_Done_FreeType(lib);
  }
};

SdfFont::~SdfFont() = default;

std::shared_ptr<SdfFont> SdfFont::load(const std::string& path, std::string* error) {
  std::shared_ptr<SdfFont> f(new SdfFont());
  f->impl_ = std::make_unique<Impl>();
  Impl& m = *f->impl_;
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  m.bytes = ss.str();
  auto fail = [&](const char* what) {
    if (error) *error = path + ": " + what;
    return std::shared_ptr<SdfFont>();
  };
  if (!in || m.bytes.empty()) return fail("cannot read");
  if (FT_Init_FreeType(&m.lib)) return fail("no FreeType");
  if (FT_New_Memory_Face(m.lib, reinterpret_cast<const FT_Byte*>(m.bytes.data()), FT_Long(m.bytes.size()), 0, &m.face))
    return fail("not a font");
  FT_Set_Pixel_Sizes(m.face, 0, PIXEL_SIZE);
  f->atlas_ = std::make_shared<Texture>();
  f->atlas_->width = ATLAS;
  f->atlas_->height = ATLAS;
  f->atlas_->rgba.assign(std::size_t(ATLAS) * ATLAS * 4, 0);
  // Alpha will hold distances, not colour, so there is no sRGB decoding. Smaller mip levels would
  // mix glyphs that lie one pixel apart.
  f->atlas_->srgb = false;
  f->atlas_->mipmaps = false;
  f->atlas_->repeat = false;
  // Cap height from the outline of "H", which is what the print is measured by.
  if (FT_Load_Char(m.face, 'H', FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING) == 0) {
    // Outline units are 1/64 pixel: yMax 2944 with yMin 0 gives 46. A part below the baseline is
    // not counted.
    FT_BBox box;
    FT_Outline_Get_CBox(&m.face->glyph->outline, &box);
    f->cap_height_ = float(box.yMax - std::max<FT_Pos>(box.yMin, 0)) / 64.0f;
  }
  // Label3D::rebuild divides by this, so a font without a usable H gets 44.8.
  if (f->cap_height_ <= 0) f->cap_height_ = PIXEL_SIZE * 0.7f;
  return f;
}

// Reads whitespace-separated words: a fixed header, then g records for glyphs and k records for
// kerning pairs. One bad record rejects the whole font. The range is read but not kept.
std::shared_ptr<SdfFont> SdfFont::load_msdf(const std::string& image_path, const std::string& metrics_path,
                                            std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = what;
    return std::shared_ptr<SdfFont>();
  };
  std::ifstream in(metrics_path);
  std::string word;
  if (!(in >> word) || word != "msdf") return fail(metrics_path + ": not a distance-field font");
  int version = 0, size = 0, w = 0, h = 0;
  double range = 0, cap = 0;
  std::string k1, k2, k3, k4;
  if (!(in >> version >> k1 >> size >> k2 >> range >> k3 >> cap >> k4 >> w >> h) || version != 1 || k1 != "size" ||
      k2 != "range" || k3 != "cap" || k4 != "atlas" || size <= 0 || cap <= 0)
    return fail(metrics_path + ": bad header");
  TexturePtr tex = Texture::load(image_path, false);
  if (!tex || tex->width != w || tex->height != h)
    return fail(image_path + ": missing or not the atlas of its metrics");
  tex->mipmaps = false;
  tex->repeat = false;
  std::shared_ptr<SdfFont> f(new SdfFont());
  f->multichannel_ = true;
  f->pixel_size_ = float(size);
  f->cap_height_ = float(cap);
  f->atlas_ = tex;
  while (in >> word) {
    if (word == "g") {
      std::uint32_t cp = 0;
      Glyph g;
      if (!(in >> cp >> g.advance >> g.left >> g.top >> g.w >> g.h >> g.ax >> g.ay))
        return fail(metrics_path + ": bad glyph");
      // A box may touch the atlas edge: in a 1024 wide atlas ax 1000 with w 24 passes, w 25 fails.
      if (g.w < 0 || g.h < 0 || g.ax < 0 || g.ay < 0 || g.ax + g.w > w || g.ay + g.h > h)
        return fail(metrics_path + ": glyph outside the atlas");
      g.empty = g.w == 0 || g.h == 0;
      f->glyphs_[char32_t(cp)] = g;
    } else if (word == "k") {
      std::uint32_t a = 0, b = 0;
      float x = 0;
      if (!(in >> a >> b >> x)) return fail(metrics_path + ": bad kerning");
      f->kern_[{char32_t(a), char32_t(b)}] = x;
    } else {
      return fail(metrics_path + ": unknown line " + word);
    }
  }
  return f;
}

// Glyphs are kept by character once rendered; the pointer stays good while others are added,
// because unordered_map never moves its elements. A character the font lacks gets index 0, the
// font's own missing-glyph shape.
const SdfFont::Glyph* SdfFont::glyph(char32_t cp) {
  auto it = glyphs_.find(cp);
  if (it != glyphs_.end()) return &it->second;
  if (!impl_) return nullptr;  // a prebuilt atlas has what it has
  Impl& m = *impl_;
  Glyph g;
  const FT_UInt index = FT_Get_Char_Index(m.face, cp);
  if (FT_Load_Glyph(m.face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_HINTING) == 0) {
    FT_GlyphSlot slot = m.face->glyph;
    g.advance = float(slot->advance.x) / 64.0f;
    // A space has no outline: it keeps its advance and stays empty. Left and top are read after
    // rendering, so they belong to the box widened by the distance margin.
    if (slot->outline.n_points > 0 && FT_Render_Glyph(slot, FT_RENDER_MODE_SDF) == 0) {
      const FT_Bitmap& bm = slot->bitmap;
      g.w = int(bm.width);
      g.h = int(bm.rows);
      g.left = slot->bitmap_left;
      g.top = slot->bitmap_top;
      if (g.w > 0 && g.h > 0) {
        // Shelf packing with a one pixel gap: at shelf_x_ 1000 a glyph 40 wide needs 1041, so a
        // new row starts below the tallest glyph of this one.
        if (shelf_x_ + g.w + 1 > ATLAS) {
          shelf_x_ = 0;
          shelf_y_ += shelf_h_ + 1;
          shelf_h_ = 0;
        }
        if (shelf_y_ + g.h > ATLAS) return nullptr;  // full
        g.ax = shelf_x_;
        g.ay = shelf_y_;
        shelf_x_ += g.w + 1;
        shelf_h_ = std::max(shelf_h_, g.h);
        for (int y = 0; y < g.h; ++y)
          for (int x = 0; x < g.w; ++x) {
            const std::uint8_t d = bm.buffer[std::ptrdiff_t(y) * bm.pitch + x];
            std::uint8_t* px = &atlas_->rgba[(std::size_t(g.ay + y) * ATLAS + std::size_t(g.ax + x)) * 4];
            px[0] = px[1] = px[2] = 255;
            px[3] = d;
          }
        g.empty = false;
        atlas_->gpu.reset();  // upload again with the new glyph
      }
    }
  }
  return &glyphs_.emplace(cp, g).first->second;
}

// Pixels to add to the pen between a and b. FreeType's value is taken unscaled, in font units: -50
// in a 1000 unit em gives -50 * 64 / 1000 = -3.2.
float SdfFont::kerning(char32_t a, char32_t b) const {
  if (!impl_) {
    auto it = kern_.find({a, b});
    return it == kern_.end() ? 0.0f : it->second;
  }
  if (!FT_HAS_KERNING(impl_->face)) return 0;
  FT_Vector k{};
  FT_Get_Kerning(impl_->face, FT_Get_Char_Index(impl_->face, a), FT_Get_Char_Index(impl_->face, b), FT_KERNING_UNSCALED,
                 &k);
  return float(k.x) * float(PIXEL_SIZE) / float(impl_->face->units_per_EM);
}

// The quads are partly see-through, so they blend, and they leave depth alone lest their clear
// margins hide things drawn later.
Label3D::Label3D(std::string name) : MeshInstance3D(std::move(name)) {
  material = Material::custom("sdf_text");
  material->blend = BlendMode::Alpha;
  material->cull_back = false;
  material->depth_write = false;
  material->set("color", glm::vec3(1.0f));
}

void Label3D::set_font(SdfFontPtr f) {
  font_ = std::move(f);
  rebuild();
}

void Label3D::set_text(std::string_view utf8) {
  text_ = std::string(utf8);
  rebuild();
}

void Label3D::set_cap_height(float metres) {
  cap_height_ = metres;
  rebuild();
}

void Label3D::set_centred_vertically(bool on) {
  centred_v_ = on;
  rebuild();
}

// Only a shader value changes, so the mesh stays; alpha is ignored.
void Label3D::set_color(Color c) { material->set("color", glm::vec3(c.r, c.g, c.b)); }

void Label3D::rebuild() {
  width_ = 0;
  if (!font_ || text_.empty()) {
    mesh.reset();
    return;
  }
  material->texture = font_->atlas();
  material->shader = font_->multichannel() ? "msdf_text" : "sdf_text";
  auto m = std::make_shared<Mesh>();
  const float s = cap_height_ / font_->cap_height();  // metres per glyph pixel
  const float inv_w = 1.0f / float(font_->atlas()->width), inv_h = 1.0f / float(font_->atlas()->height);
  const std::u32string cps = utf8_decode(text_);
  float pen = 0;
  for (std::size_t i = 0; i < cps.size(); ++i) {
    if (i > 0) pen += font_->kerning(cps[i - 1], cps[i]);
    const SdfFont::Glyph* g = font_->glyph(cps[i]);
    if (!g) continue;
    if (!g->empty) {
      const float x0 = (pen + float(g->left)) * s, x1 = x0 + float(g->w) * s;
      const float y1 = float(g->top) * s, y0 = y1 - float(g->h) * s;
      const float u0 = float(g->ax) * inv_w, u1 = float(g->ax + g->w) * inv_w;
      const float v0 = float(g->ay) * inv_h, v1 = float(g->ay + g->h) * inv_h;
      const auto base = static_cast<std::uint32_t>(m->positions.size());
      m->positions.insert(m->positions.end(), {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}});
      m->normals.insert(m->normals.end(), 4, glm::vec3(0, 0, 1));
      // Atlas rows run downwards while y runs upwards, so the bottom corners take v1.
      m->uvs.insert(m->uvs.end(), {{u0, v1}, {u1, v1}, {u1, v0}, {u0, v0}});
      m->indices.insert(m->indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    pen += g->advance;
  }
  // Measured by pen travel, so side bearings and the last advance count, not just the ink.
  width_ = pen * s;
  const float dy = centred_v_ ? -cap_height_ / 2 : 0.0f;
  for (glm::vec3& p : m->positions) {
    p.x -= width_ / 2;  // centred
    p.y += dy;
  }
  mesh = m;
}

}  // namespace zp::eng
