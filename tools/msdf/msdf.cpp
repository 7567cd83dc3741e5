/*
 * Turns font outlines into a packed distance-field atlas plus a text description of it. FreeType
 * walks a glyph and its callbacks collect flattened edges; these are turned to one direction,
 * split at corners and coloured, which gives a Shape. The builder loads all shapes first, since
 * the atlas height is known only after their boxes are packed, and then renders each into its
 * place. Rendering measures a distance per colour channel and falls back to the true distance
 * wherever the channels' median would put a point on the wrong side of the outline.
 */
#include "msdf.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <sstream>

namespace zp::msdf {

namespace {

constexpr int RED = 1, GREEN = 2, BLUE = 4;
// Any two of the two-channel colours share exactly one channel: cyan and magenta share blue, cyan
// and yellow green, magenta and yellow red.
constexpr int CYAN = GREEN | BLUE, MAGENTA = RED | BLUE, YELLOW = RED | GREEN, WHITE = 7;

Vec sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
double cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }
double len(Vec a) { return std::sqrt(dot(a, a)); }
Vec unit(Vec a) {
  const double l = len(a);
  // A zero-length vector stays zero instead of dividing by zero.
  return l > 0 ? Vec{a.x / l, a.y / l} : Vec{0, 0};
}

// Distance from p to the segment, and how squarely p faces it (for ties at a
// shared end: the segment p stands in front of wins).
struct Hit {
  double dist;
  // 1 when p lies straight out from the segment, falling towards 0 as p moves into line with it
  // beyond an end.
  double square;
};
Hit hit(const Segment& s, Vec p) {
  const Vec ab = sub(s.b, s.a), ap = sub(p, s.a);
  const double l2 = dot(ab, ab);
  double t = l2 > 0 ? dot(ap, ab) / l2 : 0;
  // Clamping keeps the nearest point on the piece itself. For (0,0) to (4,0) and p = (7,4), t =
  // 1.75 becomes 1, the nearest point is (4,0), dist is 5 and square is 0.8.
  t = std::clamp(t, 0.0, 1.0);
  const Vec q{s.a.x + ab.x * t, s.a.y + ab.y * t};
  const Vec d = sub(p, q);
  const double dist = len(d);
  const double square = dist > 0 && l2 > 0 ? std::fabs(cross(unit(ab), unit(d))) : 1.0;
  return {dist, square};
}

// Signed distance to the segment's line: positive on the segment's left.
double line_distance(const Segment& s, Vec p) {
  const Vec ab = sub(s.b, s.a);
  const double l = len(ab);
  if (l <= 0) return len(sub(p, s.a));
  // The line is not cut at the segment's ends, so a channel runs on straight past a corner, and
  // that is what keeps the corner sharp in the median. For (0,0) to (4,0), p = (2,3) gives 12 / 4
  // = 3.
  return cross(ab, sub(p, s.a)) / l;
}

// For 3, -1, 2 this is max(-1, min(3, 2)) = 2.
double median(double a, double b, double c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

std::uint8_t byte_of(double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

// The outline as FreeType walks it: edges of flattened pieces with their end
// tangents, so corners are found between edges, never inside a curve.
struct Edge {
  std::vector<Segment> pieces;
  Vec start_dir, end_dir;
};
struct Walk {
  std::vector<std::vector<Edge>> contours;
  Vec pen;
  // FreeType gives outline coordinates in 64ths of a pixel.
  double scale = 1.0 / 64.0;
  Vec at(const FT_Vector* v) const { return {double(v->x) * scale, double(v->y) * scale}; }
  // Takes the points of one edge, starting at the pen. Near-zero pieces are dropped, and so is an
  // edge left with none, such as a closing line when the contour is already closed; otherwise its
  // zero heading would pass for a corner.
  void add(std::vector<Vec> pts) {
    if (contours.empty()) return;
    Edge e;
    for (std::size_t i = 1; i < pts.size(); ++i)
      if (len(sub(pts[i], pts[i - 1])) > 1e-9) e.pieces.push_back({pts[i - 1], pts[i], WHITE});
    if (e.pieces.empty()) return;
    // The first and last chords stand in for the curve's tangents at its ends.
    e.start_dir = unit(sub(e.pieces.front().b, e.pieces.front().a));
    e.end_dir = unit(sub(e.pieces.back().b, e.pieces.back().a));
    contours.back().push_back(std::move(e));
  }
};

int move_to(const FT_Vector* to, void* user) {
  auto* w = static_cast<Walk*>(user);
  // Each move starts a new contour, and later edges go to the newest one. Returning 0 tells
  // FreeType to carry on.
  w->contours.emplace_back();
  w->pen = w->at(to);
  return 0;
}
int line_to(const FT_Vector* to, void* user) {
  auto* w = static_cast<Walk*>(user);
  const Vec b = w->at(to);
  w->add({w->pen, b});
  w->pen = b;
  return 0;
}
int conic_to(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto* w = static_cast<Walk*>(user);
  const Vec p0 = w->pen, p1 = w->at(control), p2 = w->at(to);
  std::vector<Vec> pts;
  constexpr int N = 12;
  // Both ends are included, and t = 0 and t = 1 give the end points exactly, so neighbouring edges
  // meet without a gap.
  for (int i = 0; i <= N; ++i) {
    const double t = double(i) / N, u = 1 - t;
    pts.push_back({u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x, u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y});
  }
  w->add(std::move(pts));
  w->pen = p2;
  return 0;
}
int cubic_to(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* w = static_cast<Walk*>(user);
  const Vec p0 = w->pen, p1 = w->at(c1), p2 = w->at(c2), p3 = w->at(to);
  std::vector<Vec> pts;
  constexpr int N = 16;
  for (int i = 0; i <= N; ++i) {
    const double t = double(i) / N, u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    pts.push_back({a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
  }
  w->add(std::move(pts));
  w->pen = p3;
  return 0;
}

struct Face {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  ~Face() {
    // The face belongs to the library, so it has to be released first. The null checks cover an
    // opening that failed halfway.
    if (face) FT_Done_Face(face);
    if (lib) FT_Done_FreeType(lib);
  }
};

// The outline of one glyph, coloured, with segments turned so that the
// inside is on their left.
bool load_shape(FT_Face face, std::uint32_t cp, Shape& out, double* advance) {
  out.contours.clear();
  const FT_UInt index = FT_Get_Char_Index(face, cp);
  // Index 0 is the font's missing-glyph shape, so an unmapped code point is refused rather than
  // drawn as a box.
  if (index == 0 && cp != 0) return false;
  // Embedded bitmaps are ruled out because an outline is needed, and hinting because it would bend
  // the outline to the pixel grid.
  if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING)) return false;
  FT_GlyphSlot slot = face->glyph;
  if (advance) *advance = double(slot->advance.x) / 64.0;
  Walk walk;
  FT_Outline_Funcs funcs{};
  funcs.move_to = move_to;
  funcs.line_to = line_to;
  funcs.conic_to = conic_to;
  funcs.cubic_to = cubic_to;
  // FreeType closes each contour with its own line back to the start.
  if (slot->outline.n_points > 0 && FT_Outline_Decompose(&slot->outline, &funcs, &walk)) return false;
  // TrueType outlines have the filled side on the right. Reversing them takes four steps together:
  // edge order, piece order, piece ends, and headings both swapped and negated.
  const bool flip = FT_Outline_Get_Orientation(&slot->outline) == FT_ORIENTATION_TRUETYPE;
  for (auto& contour : walk.contours) {
    if (contour.empty()) continue;
    if (flip) {
      std::reverse(contour.begin(), contour.end());
      for (Edge& e : contour) {
        std::reverse(e.pieces.begin(), e.pieces.end());
        for (Segment& s : e.pieces) std::swap(s.a, s.b);
        std::swap(e.start_dir, e.end_dir);
        e.start_dir = {-e.start_dir.x, -e.start_dir.y};
        e.end_dir = {-e.end_dir.x, -e.end_dir.y};
      }
    }
    // Corners: where one edge's end heading and the next edge's start heading part.
    const double sin_limit = std::sin(3.0);
    std::vector<std::size_t> corners;
    for (std::size_t i = 0; i < contour.size(); ++i) {
      // Corner i sits at the start of edge i; the edge before the first is the last one.
      const Vec a = contour[(i + contour.size() - 1) % contour.size()].end_dir, b = contour[i].start_dir;
      if (dot(a, b) <= 0 || std::fabs(cross(a, b)) > sin_limit) corners.push_back(i);
    }
    std::vector<Segment> segs;
    std::vector<std::size_t> first_piece;  // per edge, its first segment
    for (const Edge& e : contour) {
      first_piece.push_back(segs.size());
      segs.insert(segs.end(), e.pieces.begin(), e.pieces.end());
    }
    if (corners.empty()) {
      // With no corner to protect, every channel sees the same segments.
      for (Segment& s : segs) s.color = WHITE;
    } else if (corners.size() == 1) {
      // A teardrop: three runs from its one corner, so the corner still has two colours.
      while (segs.size() < 3) {
        std::vector<Segment> finer;
        for (const Segment& s : segs) {
          const Vec m{(s.a.x + s.b.x) / 2, (s.a.y + s.b.y) / 2};
          finer.push_back({s.a, m, s.color});
          finer.push_back({m, s.b, s.color});
        }
        segs.swap(finer);
        for (auto& f : first_piece) f *= 2;
      }
      const std::size_t start = first_piece[corners[0]], n = segs.size();
      const int colours[3] = {CYAN, MAGENTA, YELLOW};
      // With 12 segments, counted from the corner, 0 to 3 are cyan, 4 to 7 magenta and 8 to 11
      // yellow, so yellow meets cyan at the corner.
      for (std::size_t k = 0; k < n; ++k) segs[(start + k) % n].color = colours[std::min<std::size_t>(2, k * 3 / n)];
    } else {
      // Each run between corners takes the next colour; the last one also differs from the first.
      const int colours[3] = {CYAN, MAGENTA, YELLOW};
      int idx = 0;
      for (std::size_t c = 0; c < corners.size(); ++c) {
        if (c > 0) {
          idx = (idx + 1) % 3;
          // Four corners give cyan, magenta, yellow, magenta: the plain cycle would end on cyan,
          // which is also the colour of the first run beside it.
          if (c + 1 == corners.size() && idx == 0) idx = 1;  // neither the previous (2) nor the first (0)
        }
        const std::size_t from = first_piece[corners[c]];
        // The last run goes past the end of the list and wraps round to the first corner, hence
        // the modulo below.
        const std::size_t to = c + 1 < corners.size() ? first_piece[corners[c + 1]]
                                                      : first_piece[corners[0]] + segs.size();
        for (std::size_t k = from; k < to; ++k) segs[k % segs.size()].color = colours[idx];
      }
    }
    out.contours.push_back(std::move(segs));
  }
  return true;
}

}  // namespace

int Shape::winding(Vec p) const {
  int w = 0;
  for (const auto& c : contours)
    for (const Segment& s : c) {
      // Counts crossings to the right of p, upward ones as +1 and downward ones as -1. Each
      // segment includes its lower end but not its upper, so a ray through a shared vertex is not
      // counted twice and level segments never count.
      if (s.a.y <= p.y) {
        if (s.b.y > p.y && cross(sub(s.b, s.a), sub(p, s.a)) > 0) ++w;
      } else if (s.b.y <= p.y && cross(sub(s.b, s.a), sub(p, s.a)) < 0) {
        --w;
      }
    }
  return w;
}

double Shape::distance(Vec p) const {
  // Stays infinite for a shape without segments.
  double best = std::numeric_limits<double>::infinity();
  for (const auto& c : contours)
    for (const Segment& s : c) best = std::min(best, hit(s, p).dist);
  return best;
}

void render(const Shape& shape, int left, int top, int w, int h, double range, std::uint8_t* rgba, int stride_px) {
  const int chans[3] = {RED, GREEN, BLUE};
  auto true_sd = [&](Vec p) {
    const double d = shape.distance(p);
    // The sign comes from the winding, so it holds even where contours overlap.
    return shape.winding(p) != 0 ? d : -d;
  };
  auto channels = [&](Vec p, double out[3]) {
    for (int c = 0; c < 3; ++c) {
      const Segment* best = nullptr;
      Hit bh{std::numeric_limits<double>::infinity(), 0};
      for (const auto& contour : shape.contours)
        for (const Segment& s : contour) {
          if (!(s.color & chans[c])) continue;
          const Hit hh = hit(s, p);
          // At a shared end two segments are equally near, and rounding alone would choose between
          // them. The one facing p more squarely wins, as its line gives the right side there.
          if (hh.dist < bh.dist - 1e-9 || (std::fabs(hh.dist - bh.dist) <= 1e-9 && hh.square > bh.square)) {
            bh = hh;
            best = &s;
          }
        }
      // The nearest segment is picked by its real distance, but the distance to its line is what
      // gets stored. A channel with no segment counts as far outside.
      out[c] = best ? line_distance(*best, p) : -range;
    }
  };
  std::vector<double> field(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Texel centres; row 0 is the top of the box.
      const Vec p{left + x + 0.5, top - y - 0.5};
      double ch[3];
      channels(p, ch);
      const double t = true_sd(p);
      double* f = &field[(std::size_t(y) * w + x) * 4];
      // Where the median disagrees with the outline about inside and outside, the true distance stands.
      if ((median(ch[0], ch[1], ch[2]) > 0) != (t > 0)) ch[0] = ch[1] = ch[2] = t;
      f[0] = ch[0];
      f[1] = ch[1];
      f[2] = ch[2];
      f[3] = t;
    }
  // Between two texels the sampler blends the channels; where that blend's
  // median lands on the wrong side, both texels fall back to the true distance.
  std::vector<char> flat(std::size_t(w) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double* a = &field[(std::size_t(y) * w + x) * 4];
      for (int dir = 0; dir < 2; ++dir) {
        // Looking only right and down visits each neighbouring pair once.
        const int nx = x + (dir == 0), ny = y + (dir == 1);
        if (nx >= w || ny >= h) continue;
        const double* b = &field[(std::size_t(ny) * w + nx) * 4];
        const double m = median((a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2);
        const Vec mid{left + (x + nx) / 2.0 + 0.5, top - (y + ny) / 2.0 - 0.5};
        const double t = true_sd(mid);
        // Midpoints within a quarter pixel of the outline are let through, since a wrong side
        // matters little there. Texels are only marked here, so later pairs still compare the
        // original values.
        if (std::fabs(t) > 0.25 && (m > 0) != (t > 0))
          flat[std::size_t(y) * w + x] = flat[std::size_t(ny) * w + nx] = 1;
      }
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double* f = &field[(std::size_t(y) * w + x) * 4];
      std::uint8_t* px = rgba + (std::size_t(y) * stride_px + x) * 4;
      const bool fl = flat[std::size_t(y) * w + x];
      // The outline itself maps to 0.5. With a range of 8, a distance of +2 gives 0.75, or byte
      // 191, and anything beyond 4 pixels either way saturates.
      for (int c = 0; c < 3; ++c) px[c] = byte_of(0.5 + (fl ? f[3] : f[c]) / range);
      px[3] = byte_of(0.5 + f[3] / range);
    }
}

bool outline(const std::string& font_path, std::uint32_t cp, int glyph_size, Shape& out, double* advance) {
  Face f;
  if (FT_Init_FreeType(&f.lib) || FT_New_Face(f.lib, font_path.c_str(), 0, &f.face)) return false;
  // A width of 0 means the same as the height.
  FT_Set_Pixel_Sizes(f.face, 0, FT_UInt(glyph_size));
  return load_shape(f.face, cp, out, advance);
}

bool build(const std::string& font_path, const std::vector<std::uint32_t>& codepoints, Atlas& out, std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = font_path + ": " + what;
    return false;
  };
  Face f;
  if (FT_Init_FreeType(&f.lib)) return fail("no FreeType");
  if (FT_New_Face(f.lib, font_path.c_str(), 0, &f.face)) return fail("not a font");
  FT_Set_Pixel_Sizes(f.face, 0, FT_UInt(out.glyph_size));
  out.units_per_em = f.face->units_per_EM;
  // The field fades to 0 at half the range outside the outline, and one more texel leaves room for
  // sampling: a range of 8 gives 5.
  const int pad = int(std::ceil(out.range / 2)) + 1;
  struct Item {
    GlyphBox box;
    Shape shape;
  };
  std::vector<Item> items;
  for (std::uint32_t cp : codepoints) {
    Item it;
    double advance = 0;
    if (!load_shape(f.face, cp, it.shape, &advance)) continue;  // the font lacks it
    it.box.codepoint = cp;
    it.box.advance = advance;
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const auto& c : it.shape.contours)
      for (const Segment& s : c)
        for (Vec v : {s.a, s.b}) {
          x0 = std::min(x0, v.x);
          y0 = std::min(y0, v.y);
          x1 = std::max(x1, v.x);
          y1 = std::max(y1, v.y);
        }
    // A glyph without an outline, such as the space, keeps a zero box but is still listed for its
    // advance. Otherwise, x from 2.3 to 25.6 with a pad of 5 gives left = -3 and w = 34.
    if (x1 > x0) {
      it.box.left = int(std::floor(x0)) - pad;
      it.box.top = int(std::ceil(y1)) + pad;
      it.box.w = int(std::ceil(x1)) + pad - it.box.left;
      it.box.h = it.box.top - (int(std::floor(y0)) - pad);
    }
    if (cp == 'H') out.cap_height = y1;
    items.push_back(std::move(it));
  }
  if (items.empty()) return fail("none of the characters");
  // Shelves, tallest first.
  std::vector<std::size_t> order(items.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Only the indices are sorted, so the glyph list keeps the order of the code points.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return items[a].box.h > items[b].box.h; });
  out.width = 512;
  int x = 0, y = 0, shelf = 0;
  for (std::size_t i : order) {
    GlyphBox& b = items[i].box;
    if (b.w == 0) continue;
    // Starts a new shelf when the box would not fit: at x = 480 a box 34 wide would end at 514,
    // past 512. The extra 1 here and below leaves a blank texel between boxes.
    if (x + b.w > out.width) {
      x = 0;
      y += shelf + 1;
      shelf = 0;
    }
    b.ax = x;
    b.ay = y;
    x += b.w + 1;
    shelf = std::max(shelf, b.h);
  }
  // Rounds up to a multiple of 4: 101 rows become 104.
  out.height = (y + shelf + 3) / 4 * 4;
  // Zero means far outside, so the gaps between boxes read as empty. The buffer must have its
  // final size before rendering, which writes straight into it.
  out.rgba.assign(std::size_t(out.width) * out.height * 4, 0);
  out.glyphs.clear();
  for (Item& it : items) {
    const GlyphBox& b = it.box;
    if (b.w > 0)
      render(it.shape, b.left, b.top, b.w, b.h, out.range, &out.rgba[(std::size_t(b.ay) * out.width + b.ax) * 4],
             out.width);
    out.glyphs.push_back(b);
  }
  out.kerning.clear();
  if (FT_HAS_KERNING(f.face))
    for (const GlyphBox& a : out.glyphs)
      for (const GlyphBox& b : out.glyphs) {
        FT_Vector k{};
        if (FT_Get_Kerning(f.face, FT_Get_Char_Index(f.face, a.codepoint), FT_Get_Char_Index(f.face, b.codepoint),
                           FT_KERNING_UNSCALED, &k) == 0 &&
            k.x != 0)
          out.kerning.push_back({a.codepoint, b.codepoint, double(k.x) * out.glyph_size / out.units_per_em});
      }
  // Covers a missing or blank "H": at size 48 the height becomes 33.6.
  if (out.cap_height <= 0) out.cap_height = out.glyph_size * 0.7;
  return true;
}

std::string metrics_json(const Atlas& a) {
  // A plain line format: easy to read without a JSON library in the engine.
  std::ostringstream o;
  // Fractional values keep six significant digits; integers are written in full.
  o.precision(6);
  o << "msdf 1\n";
  o << "size " << a.glyph_size << " range " << a.range << " cap " << a.cap_height << " atlas " << a.width << ' '
    << a.height << '\n';
  // Fields are told apart only by position, so a reader must take them in this same order.
  for (const GlyphBox& g : a.glyphs)
    o << "g " << g.codepoint << ' ' << g.advance << ' ' << g.left << ' ' << g.top << ' ' << g.w << ' ' << g.h << ' '
      << g.ax << ' ' << g.ay << '\n';
  for (const auto& k : a.kerning) o << "k " << k.a << ' ' << k.b << ' ' << k.x << '\n';
  return o.str();
}

std::vector<std::uint32_t> print_charset() {
  std::vector<std::uint32_t> cps;
  // Printable ASCII, 32 to 126. Together with the letters below that makes 109 code points, and
  // the builder skips those the font lacks.
  for (std::uint32_t c = 32; c < 127; ++c) cps.push_back(c);
  // Romanian letters, with comma and cedilla forms both.
  for (std::uint32_t c :
       {0x102u, 0x103u, 0xC2u, 0xE2u, 0xCEu, 0xEEu, 0x218u, 0x219u, 0x21Au, 0x21Bu, 0x15Eu, 0x15Fu, 0x162u, 0x163u})
    cps.push_back(c);
  return cps;
}

}  // namespace zp::msdf
