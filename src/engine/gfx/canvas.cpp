/*
 * Turns shapes and text into coloured triangles in a DrawList. A shape is transformed to window
 * pixels and cut into triangles; its vertices go straight into the list, its indices into
 * staging_. ensure_cmd opens a primitive for one texture and clip, and commit moves the finished
 * primitive's indices into a batch, an earlier one where the picture stays the same, to save draw
 * calls. Only finish writes the index list and the commands, so it must follow the last shape;
 * reset starts over. The shapes share the scratch vectors pts_, pts2_ and normals_.
 */
#include "engine/gfx/canvas.hpp"

#include <algorithm>
#include <cmath>

#include "engine/text/font.hpp"
#include "engine/text/utf8.hpp"

namespace zp::eng {

namespace {
constexpr float PI = 3.14159265358979f;

Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
Vec2 operator*(Vec2 a, float k) { return {a.x * k, a.y * k}; }
float dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
float cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }
float len(Vec2 a) { return std::sqrt(dot(a, a)); }
// A vector too short to have a direction gives zero instead of a division by almost nothing.
Vec2 norm(Vec2 a) {
  float l = len(a);
  return l > 1e-12f ? a * (1.f / l) : Vec2{0, 0};
}
// A quarter turn: (1, 0) becomes (0, 1). Strokes call this side left, and fills choose the outward
// side by the winding.
Vec2 perp(Vec2 a) { return {-a.y, a.x}; }

// Rectangles that do not meet give size 0, not a negative one: x 0..10 and 20..30 yield x0 = 20,
// x1 = 10 and width 0.
ClipRect intersect(const ClipRect& a, const ClipRect& b) {
  float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  float x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  return {x0, y0, std::max(0.f, x1 - x0), std::max(0.f, y1 - y0)};
}
bool same_clip(const ClipRect& a, const ClipRect& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }
// Alpha sits in the top byte and the colour bytes stay untouched: alpha 200 with k = 0.5 becomes
// 100.
std::uint32_t with_alpha(std::uint32_t rgba, float k) {
  auto a = static_cast<std::uint32_t>(std::lround(static_cast<float>(rgba >> 24) * std::clamp(k, 0.f, 1.f)));
  return (rgba & 0x00FFFFFFu) | (a << 24);
}
}  // namespace

Affine Affine::inverse() const {
  const float det = a * d - b * c;
  // A transform that flattens the plane, such as a scale by 0, has no inverse; the default
  // transform is returned instead.
  if (std::fabs(det) < 1e-20f) return {};
  const float id = 1.f / det;
  Affine r{d * id, -b * id, -c * id, a * id, 0, 0};
  // The new translation is the old one sent through the inverted 2x2 part and negated, so it needs
  // r.a to r.d first.
  r.tx = -(r.a * tx + r.c * ty);
  r.ty = -(r.b * tx + r.d * ty);
  return r;
}

Affine Affine::rotate(float radians) {
  const float c = std::cos(radians), s = std::sin(radians);
  return {c, s, -s, c, 0, 0};
}

// The square root of the area factor: a scale of 2 by 8 counts as 4. Widths and radii use it, so
// under uneven scaling a stroke keeps one average width.
float Affine::unit_scale() const { return std::sqrt(std::fabs(a * d - b * c)); }

Canvas::Canvas(DrawList& list) : list_(&list) { reset(); }

void Canvas::reset() {
  list_->clear();
  clip_depth_ = transform_depth_ = opacity_depth_ = 0;
  clips_[0] = ClipRect{};
  transforms_[0] = Affine{};
  opacities_[0] = 1.f;
  tint_depth_ = 0;
  tints_[0] = Color(1, 1, 1, 1);
  prim_open_ = false;
  staging_.clear();
  // The index vectors are emptied but kept in the pool, so their memory serves again. This must
  // come before batches_ is cleared, as the batches hold the slot numbers.
  for (auto& b : batches_) pool_[b.slot].clear();
  batches_.clear();
  white_.clear();
}

void Canvas::push_clip(const Rect& r) {
  // The clip is axis-aligned in window pixels: the bounds of the transformed rectangle.
  const Affine& t = transform();
  Vec2 p[4] = {t.apply({r.x, r.y}), t.apply({r.x + r.w, r.y}), t.apply({r.x, r.y + r.h}),
               t.apply({r.x + r.w, r.y + r.h})};
  float x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (auto& q : p) {
    x0 = std::min(x0, q.x);
    x1 = std::max(x1, q.x);
    y0 = std::min(y0, q.y);
    y1 = std::max(y1, q.y);
  }
  // A nested clip can only shrink the one around it.
  ClipRect next = intersect(clip(), {x0, y0, x1 - x0, y1 - y0});
  if (clip_depth_ + 1 < 16) clips_[++clip_depth_] = next;
}
void Canvas::pop_clip() {
  if (clip_depth_ > 0) --clip_depth_;
}
void Canvas::push_transform(const Affine& t) {
  if (transform_depth_ + 1 < 16) {
    transforms_[transform_depth_ + 1] = transforms_[transform_depth_] * t;
    ++transform_depth_;
  }
}
void Canvas::push_transform_absolute(const Affine& t) {
  // Unlike push_transform this ignores the current transform; pop_transform brings it back.
  if (transform_depth_ + 1 < 16) transforms_[++transform_depth_] = t;
}
void Canvas::pop_transform() {
  if (transform_depth_ > 0) --transform_depth_;
}
void Canvas::push_opacity(float alpha) {
  if (opacity_depth_ + 1 < 16) {
    // Each level stores the finished product, so 0.5 inside 0.5 reads 0.25 and a pop needs only to
    // step down.
    opacities_[opacity_depth_ + 1] = opacities_[opacity_depth_] * std::clamp(alpha, 0.f, 1.f);
    ++opacity_depth_;
  }
}
void Canvas::pop_opacity() {
  if (opacity_depth_ > 0) --opacity_depth_;
}

void Canvas::push_tint(Color t) {
  if (tint_depth_ + 1 < 16) {
    const Color& c = tints_[tint_depth_];
    tints_[tint_depth_ + 1] = Color(c.r * t.r, c.g * t.g, c.b * t.b, c.a * t.a);
    ++tint_depth_;
  }
}
void Canvas::pop_tint() {
  if (tint_depth_ > 0) --tint_depth_;
}

// Tint and opacity are worked into the vertex colour at the time of the call, so changing them
// does not split a batch.
std::uint32_t Canvas::pack(Color c) const {
  const Color& t = tints_[tint_depth_];
  return Color(c.r * t.r, c.g * t.g, c.b * t.b, c.a * t.a * opacity()).to_rgba8();
}

// Consecutive shapes with the same texture, kind and clip grow one primitive; a change commits it
// first. Call this before adding vertices, because prim_v0_ marks where the primitive's vertices
// begin and commit measures its bounds from there.
void Canvas::ensure_cmd(TextureId tex, bool alpha, float& u, float& v) {
  const ClipRect& cl = clip();
  if (prim_open_ && (prim_tex_ != tex || prim_alpha_ != alpha || !same_clip(prim_clip_, cl))) commit();
  if (!prim_open_) {
    prim_open_ = true;
    prim_tex_ = tex;
    prim_alpha_ = alpha;
    prim_clip_ = cl;
    prim_v0_ = static_cast<std::uint32_t>(list_->vertices.size());
  }
  // Plain fills sample the middle of the white texture; for other textures the caller's
  // coordinates are left alone.
  if (tex == WHITE_TEXTURE) u = v = 0.5f;
}

void Canvas::commit() {
  if (!prim_open_) return;
  prim_open_ = false;
  if (staging_.empty()) return;
  auto& V = list_->vertices;
  // Starts inside out, so the first vertex sets all four sides.
  Box box{1e30f, 1e30f, -1e30f, -1e30f};
  for (std::size_t i = prim_v0_; i < V.size(); ++i) {
    box.x0 = std::min(box.x0, V[i].x);
    box.y0 = std::min(box.y0, V[i].y);
    box.x1 = std::max(box.x1, V[i].x);
    box.y1 = std::max(box.y1, V[i].y);
  }
  // A plain fill can also join a text batch, if its vertices point at a solid texel of that glyph
  // atlas; this avoids a texture change between a panel and its label.
  const bool white = prim_tex_ == WHITE_TEXTURE && !prim_alpha_;
  Batch* target = nullptr;
  const WhiteTexel* via = nullptr;
  // Walk back while nothing in between overlaps this primitive.
  int looked = 0;
  // Joining an earlier batch draws this primitive before all the batches behind it, which is
  // invisible only if it overlaps none of them. The match is tested before the overlap because the
  // batch joined may lie underneath: the new indices go after its own. The count of 32 bounds the
  // search for each primitive.
  for (std::size_t i = batches_.size(); i-- > 0 && looked < 32; ++looked) {
    Batch& b = batches_[i];
    if (same_clip(b.clip, prim_clip_)) {
      if (b.tex == prim_tex_ && b.alpha == prim_alpha_) {
        target = &b;
        break;
      }
      if (white && b.alpha) {
        // white_ holds the texels that text() has noted since the last reset; an atlas not listed
        // there cannot take fills.
        for (auto& w : white_)
          if (w.tex == b.tex) via = &w;
        if (via) {
          target = &b;
          break;
        }
      }
    }
    // Boxes that only touch along an edge count as apart.
    const bool apart = box.x1 <= b.box.x0 || box.x0 >= b.box.x1 || box.y1 <= b.box.y0 || box.y0 >= b.box.y1;
    if (!apart) break;
  }
  if (via)
    for (std::size_t i = prim_v0_; i < V.size(); ++i) {
      // The fill's white-texture coordinates are replaced by the atlas texel; positions and
      // colours stay.
      V[i].u = via->u;
      V[i].v = via->v;
    }
  if (!target) {
    const std::size_t slot = batches_.size();
    // Batch number and pool slot are the same, and the pool grows only when there are more batches
    // than ever before.
    if (pool_.size() <= slot) pool_.emplace_back();
    batches_.push_back({prim_tex_, prim_alpha_, prim_clip_, box, slot});
    target = &batches_.back();
  } else {
    // The batch now covers this primitive too, and later overlap tests must see that.
    target->box = {std::min(target->box.x0, box.x0), std::min(target->box.y0, box.y0), std::max(target->box.x1, box.x1),
                   std::max(target->box.y1, box.y1)};
  }
  auto& idx = pool_[target->slot];
  idx.insert(idx.end(), staging_.begin(), staging_.end());
  staging_.clear();
}

// Indices and commands are rebuilt from the batches each time while the batches stay, so a second
// call gives the same result and more shapes may be added between calls.
void Canvas::finish() {
  commit();
  list_->indices.clear();
  list_->cmds.clear();
  for (const Batch& b : batches_) {
    const auto& idx = pool_[b.slot];
    if (idx.empty()) continue;
    DrawCmd cmd;
    cmd.texture = b.tex;
    cmd.alpha_texture = b.alpha;
    cmd.clip = b.clip;
    cmd.first_index = static_cast<std::uint32_t>(list_->indices.size());
    cmd.index_count = static_cast<std::uint32_t>(idx.size());
    list_->indices.insert(list_->indices.end(), idx.begin(), idx.end());
    list_->cmds.push_back(cmd);
  }
}

std::uint32_t Canvas::vtx(Vec2 p, float u, float v, std::uint32_t rgba) {
  list_->vertices.push_back({p.x, p.y, u, v, rgba});
  return static_cast<std::uint32_t>(list_->vertices.size() - 1);
}

// The indices wait in staging_ because the batch they belong to is known only at commit.
void Canvas::tri(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  staging_.push_back(a);
  staging_.push_back(b);
  staging_.push_back(c);
}

void Canvas::to_device(std::vector<Vec2>& pts) const {
  const Affine& t = transform();
  for (auto& p : pts) p = t.apply(p);
}

int Canvas::arc_segments(float device_radius, float angle) const {
  // Keep the chord within a quarter pixel of the true curve.
  const float r = std::max(device_radius, 0.5f);
  // A chord spanning the angle s strays from the circle by r * (1 - cos(s / 2)); setting that to
  // 0.25 gives this step. For r = 50 the step is 2 * acos(0.995), about 0.2, so a full circle
  // takes 32 segments.
  const float step = 2.f * std::acos(std::max(-1.f, 1.f - 0.25f / r));
  const int n = static_cast<int>(std::ceil(std::fabs(angle) / std::max(step, 0.01f)));
  return std::clamp(n, 3, 512);
}

// Gives n + 1 points with both ends included, so a full circle repeats its first point and the
// callers drop the last. The points stay in local units; the transform's scale only decides how
// many there are.
void Canvas::arc_points(Vec2 c, float r, float from, float to, std::vector<Vec2>& out, bool append) {
  if (!append) out.clear();
  const int n = arc_segments(r * transform().unit_scale(), to - from);
  for (int i = 0; i <= n; ++i) {
    const float a = from + (to - from) * static_cast<float>(i) / static_cast<float>(n);
    out.push_back({c.x + std::cos(a) * r, c.y + std::sin(a) * r});
  }
}

// Takes window pixels in either winding. Each corner gives two vertices: an even one half a pixel
// inside in full colour and an odd one half a pixel outside with alpha 0. A fan fills the inner
// ring and a strip between the rings fades over one pixel centred on the true edge.
void Canvas::fill_convex(std::span<const Vec2> p, std::uint32_t rgba) {
  const std::size_t n = p.size();
  if (n < 3 || (rgba >> 24) == 0) return;
  float u = 0.5f, v = 0.5f;
  ensure_cmd(WHITE_TEXTURE, false, u, v);
  float area = 0;
  // The sign of the summed cross products tells the winding, which decides on which side of an
  // edge the outside lies.
  for (std::size_t i = 0; i < n; ++i) area += cross(p[i], p[(i + 1) % n]);
  const float orient = area >= 0 ? 1.f : -1.f;
  normals_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Vec2 e0 = norm(p[i] - p[(i + n - 1) % n]), e1 = norm(p[(i + 1) % n] - p[i]);
    // Outward normals of both edges, then the miter between them.
    Vec2 n0 = perp(e0) * -orient, n1 = perp(e1) * -orient;
    Vec2 m = n0 + n1;
    float ml = len(m);
    // The edges double back on each other and their normals cancel, so there is no miter
    // direction; one normal has to do.
    if (ml < 1e-6f) {
      normals_[i] = n1;
      continue;
    }
    m = m * (1.f / ml);
    // Stretching the miter by 1 / cos keeps both edges the same distance away: at a square corner
    // the cosine is 0.707 and the factor 1.41. The floor of 0.25 stops sharp corners at a factor
    // of 4.
    const float cosh = std::max(dot(m, n1), 0.25f);
    normals_[i] = m * (1.f / cosh);
  }
  // Same colour with alpha 0: fading to transparent black would darken the edge.
  const std::uint32_t transparent = rgba & 0x00FFFFFFu;
  const std::uint32_t base = static_cast<std::uint32_t>(list_->vertices.size());
  for (std::size_t i = 0; i < n; ++i) {
    vtx(p[i] - normals_[i] * 0.5f, u, v, rgba);
    vtx(p[i] + normals_[i] * 0.5f, u, v, transparent);
  }
  for (std::size_t i = 1; i + 1 < n; ++i)
    tri(base, base + 2 * static_cast<std::uint32_t>(i), base + 2 * static_cast<std::uint32_t>(i + 1));
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t a = base + 2 * static_cast<std::uint32_t>(i),
                        b = base + 2 * static_cast<std::uint32_t>((i + 1) % n);
    tri(a, a + 1, b + 1);
    tri(a, b + 1, b);
  }
}

// A stroke is a strip of cross-sections (left, right around a centre). Round
// caps and the outer side of each joint add sections along an arc while the
// inner side stays on the miter point, so a translucent stroke never covers
// a pixel twice at a smooth bend.
void Canvas::stroke(std::span<const Vec2> pin, bool closed, bool round_caps, float hw, Color color) {
  // Drop repeated points.
  pts2_.clear();
  // A repeated point would make a segment of no length, for which dir() has no direction.
  for (auto& q : pin)
    if (pts2_.empty() || len(q - pts2_.back()) > 1e-3f) pts2_.push_back(q);
  // A closed line whose last point repeats the first would have the same trouble on its closing
  // segment.
  if (closed && pts2_.size() > 2 && len(pts2_.front() - pts2_.back()) <= 1e-3f) pts2_.pop_back();
  const std::size_t n = pts2_.size();
  std::uint32_t rgba = pack(color);
  if (hw < 0.5f) {  // thinner than a pixel: one pixel, fainter
    // A half width of 0.2 is drawn as 0.5 with 0.4 of the alpha, so a line being thinned fades
    // smoothly.
    rgba = with_alpha(rgba, hw * 2.f);
    hw = 0.5f;
  }
  if ((rgba >> 24) == 0) return;
  if (n == 0) return;
  // A single point has no direction: with round caps it becomes a dot of radius hw, without them
  // nothing.
  if (n == 1) {
    if (!round_caps) return;
    pts_.clear();
    arc_points(pts2_[0], hw, 0, 2 * PI, pts_);
    pts_.pop_back();
    fill_convex(pts_, rgba);
    return;
  }
  float u = 0.5f, v = 0.5f;
  ensure_cmd(WHITE_TEXTURE, false, u, v);
  const std::uint32_t clear = rgba & 0x00FFFFFFu;
  // Full colour reaches half a pixel short of the edge and fades out half a pixel beyond it: for
  // hw = 2 it is solid to 1.5 and clear at 2.5.
  const float core = std::max(hw - 0.5f, 0.f), outer = hw + 0.5f;
  bool first = true;
  std::uint32_t prev = 0;
  // Adds four vertices across the line (clear, solid, solid, clear) and ties them to the previous
  // section with three quads: fringe, core, fringe. Sections must therefore come in order along
  // the line.
  auto section = [&](Vec2 c, Vec2 l, Vec2 r) {  // l, r: unit offsets scaled by their lengths over hw
    const std::uint32_t b = static_cast<std::uint32_t>(list_->vertices.size());
    vtx(c + l * (outer / 1.f), u, v, clear);
    vtx(c + l * (core / 1.f), u, v, rgba);
    vtx(c + r * (core / 1.f), u, v, rgba);
    vtx(c + r * (outer / 1.f), u, v, clear);
    if (!first) {
      for (std::uint32_t k = 0; k < 3; ++k) {
        tri(prev + k, b + k, b + k + 1);
        tri(prev + k, b + k + 1, prev + k + 1);
      }
    }
    first = false;
    prev = b;
  };
  const std::size_t segs = closed ? n : n - 1;
  // The modulo lets the last segment of a closed line run back to point 0.
  auto dir = [&](std::size_t s) { return norm(pts2_[(s + 1) % n] - pts2_[s]); };
  const int cap_n = std::max(2, arc_segments(hw, PI / 2));

  auto joint = [&](std::size_t i, Vec2 d0, Vec2 d1, float l0, float l1) {
    const Vec2 c = pts2_[i];
    const Vec2 n0 = perp(d0), n1 = perp(d1);
    const float cr = cross(d0, d1), dt = dot(d0, d1);
    // The dot product tells going straight on from turning right back, where the cross product is
    // near zero as well.
    if (std::fabs(cr) < 1e-4f && dt > 0) {  // straight on
      section(c, n1, n1 * -1.f);
      return;
    }
    // Inner miter, limited so that short segments do not fold over.
    Vec2 m = norm(n0 + n1);
    // As in fill_convex the miter grows with 1 / cos of half the turn, here capped at 20 times.
    float ml = 1.f / std::max(dot(m, n1), 0.05f);
    // Offsets are counted in units of hw, so the shorter neighbouring segment is divided by it:
    // length 6 with hw = 4 allows 1.5. The limit is never less than 1, the half width itself.
    const float limit = std::min(l0, l1) / std::max(hw, 1e-3f);
    ml = std::min(ml, std::max(limit, 1.f));
    const float a0 = std::atan2(n0.y, n0.x);
    // Lies between -PI and PI, so the outer arc takes the short way from n0 to n1; a square turn
    // gives PI / 2 or -PI / 2.
    float sweep = std::atan2(cr, dt);  // signed turn
    const int k = std::max(1, arc_segments(hw, std::fabs(sweep)));
    if (cr > 0) {
      // Turning towards +perp: the outer side is -perp (right side).
      const Vec2 inner = m * ml;
      for (int j = 0; j <= k; ++j) {
        const float a = a0 + sweep * static_cast<float>(j) / static_cast<float>(k);
        section(c, inner, Vec2{std::cos(a), std::sin(a)} * -1.f);
      }
    } else {
      // The mirror case: m points to the left side, so the inner point on the right needs the
      // minus sign, and the arc takes the left place.
      const Vec2 inner = m * -ml;
      for (int j = 0; j <= k; ++j) {
        const float a = a0 + sweep * static_cast<float>(j) / static_cast<float>(k);
        section(c, Vec2{std::cos(a), std::sin(a)}, inner);
      }
    }
  };

  if (closed) {
    // Every joint once, then back to the first section: no pixel twice.
    const std::uint32_t first_section = static_cast<std::uint32_t>(list_->vertices.size());
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t sp = (i + n - 1) % n;
      // The segment before point 0 is the closing one, which is why the neighbours are found with
      // a modulo.
      joint(i, dir(sp), dir(i), len(pts2_[i] - pts2_[sp]), len(pts2_[(i + 1) % n] - pts2_[i]));
    }
    // The last section is tied to the first one's existing vertices instead of a new copy of it.
    for (std::uint32_t k = 0; k < 3; ++k) {
      tri(prev + k, first_section + k, first_section + k + 1);
      tri(prev + k, first_section + k + 1, prev + k + 1);
    }
    return;
  }
  // Start cap.
  const Vec2 d_start = dir(0);
  const Vec2 n_start = perp(d_start);
  if (round_caps) {
    for (int j = 0; j <= cap_n; ++j) {
      // The angle falls from a quarter turn to 0: both sides start together at the tip behind the
      // first point and open until they stand square to the line.
      const float a = PI / 2 * (1.f - static_cast<float>(j) / static_cast<float>(cap_n));
      const Vec2 l = n_start * std::cos(a) - d_start * std::sin(a);
      const Vec2 r = n_start * -std::cos(a) - d_start * std::sin(a);
      section(pts2_[0], l, r);
    }
  } else {
    section(pts2_[0], n_start, n_start * -1.f);
  }
  // Only inner points get a joint; a line of two points goes straight from cap to cap.
  for (std::size_t i = 1; i < segs; ++i)
    joint(i, dir(i - 1), dir(i), len(pts2_[i] - pts2_[i - 1]), len(pts2_[i + 1] - pts2_[i]));
  const Vec2 d_end = dir(n - 2);
  const Vec2 n_end = perp(d_end);
  if (round_caps) {
    for (int j = 0; j <= cap_n; ++j) {
      // The start cap in reverse: the sides close from square to a common tip beyond the last
      // point.
      const float a = PI / 2 * static_cast<float>(j) / static_cast<float>(cap_n);
      const Vec2 l = n_end * std::cos(a) + d_end * std::sin(a);
      const Vec2 r = n_end * -std::cos(a) + d_end * std::sin(a);
      section(pts2_[n - 1], l, r);
    }
  } else {
    section(pts2_[n - 1], n_end, n_end * -1.f);
  }
}

void Canvas::rect(const Rect& r, Color fill) {
  pts_.assign({{r.x, r.y}, {r.x + r.w, r.y}, {r.x + r.w, r.y + r.h}, {r.x, r.y + r.h}});
  to_device(pts_);
  fill_convex(pts_, pack(fill));
}

void Canvas::contour(const Rect& r, float radius, std::vector<Vec2>& out) {
  out.clear();
  // The radius is at most half the shorter side: on 100 by 40 a radius of 999 becomes 20 and gives
  // a pill.
  radius = std::clamp(radius, 0.f, std::min(r.w, r.h) / 2);
  if (radius <= 0) {
    out.assign({{r.x, r.y}, {r.x + r.w, r.y}, {r.x + r.w, r.y + r.h}, {r.x, r.y + r.h}});
    return;
  }
  // The four arcs run in one turning direction, each starting at the angle where the one before
  // ended, so the outline is convex and the straight sides need no points of their own.
  arc_points({r.x + r.w - radius, r.y + radius}, radius, -PI / 2, 0, out, true);
  arc_points({r.x + r.w - radius, r.y + r.h - radius}, radius, 0, PI / 2, out, true);
  arc_points({r.x + radius, r.y + r.h - radius}, radius, PI / 2, PI, out, true);
  arc_points({r.x + radius, r.y + radius}, radius, PI, 1.5f * PI, out, true);
  // Where corners meet (a pill, a circle) one arc ends where the next
  // starts. A zero-length edge has no direction: the fill's fringe would
  // fold back over its inside and show as a seam when translucent.
  const float eps = std::max(radius, 1.f) * 1e-4f;
  std::size_t kept = 0;
  // Compacts the points in place, comparing each with the last one kept. The loop after it does
  // the same across the seam, where the last arc meets the first.
  for (std::size_t i = 0; i < out.size(); ++i)
    if (kept == 0 || len(out[i] - out[kept - 1]) > eps) out[kept++] = out[i];
  while (kept > 3 && len(out[kept - 1] - out[0]) <= eps) --kept;
  out.resize(kept);
}

void Canvas::rounded_rect(const Rect& r, float radius, Color fill) {
  if (r.w <= 0 || r.h <= 0) return;
  contour(r, radius, pts_);
  to_device(pts_);
  fill_convex(pts_, pack(fill));
}

void Canvas::rounded_rect_outline(const Rect& r, float radius, Color color, float width) {
  if (r.w <= 0 || r.h <= 0 || width <= 0) return;
  // The stroke lies inside the rectangle, like a border.
  const float h = width / 2;
  // The centre line moves in by half the width and its radius shrinks by as much, so the outer
  // edge keeps the asked radius: radius 10 with width 4 gives a centre line of 8.
  contour({r.x + h, r.y + h, r.w - width, r.h - width}, std::max(radius - h, 0.f), pts_);
  to_device(pts_);
  std::vector<Vec2> tmp;
  // stroke may refill pts_ for a dot, so its input must not live there. The second swap hands the
  // buffer back for the next shape.
  tmp.swap(pts_);
  stroke(tmp, true, false, h * transform().unit_scale(), color);
  tmp.swap(pts_);
}

void Canvas::line(Vec2 a, Vec2 b, Color color, float width) {
  // The ends are transformed here and the width scaled separately, because stroke works in window
  // pixels.
  Vec2 p[2] = {transform().apply(a), transform().apply(b)};
  stroke(p, false, true, width / 2 * transform().unit_scale(), color);
}

void Canvas::polyline(std::span<const Vec2> points, Color color, float width, bool closed) {
  pts_.assign(points.begin(), points.end());
  to_device(pts_);
  std::vector<Vec2> tmp;
  tmp.swap(pts_);
  stroke(tmp, closed, true, width / 2 * transform().unit_scale(), color);
  tmp.swap(pts_);
}

void Canvas::arc(Vec2 center, float radius, float from, float to, Color color, float width, bool round_caps) {
  // A full turn is drawn as a closed ring; as an open arc its two ends would meet with caps or a
  // seam.
  if (std::fabs(to - from) >= 2 * PI - 1e-4f) {
    circle(center, radius, color, width);
    return;
  }
  arc_points(center, radius, from, to, pts_);
  to_device(pts_);
  std::vector<Vec2> tmp;
  tmp.swap(pts_);
  stroke(tmp, false, round_caps, width / 2 * transform().unit_scale(), color);
  tmp.swap(pts_);
}

void Canvas::circle(Vec2 center, float radius, Color color, float width) {
  arc_points(center, radius, 0, 2 * PI, pts_);
  // The last point repeats the first, and the closed stroke adds that segment itself.
  pts_.pop_back();
  to_device(pts_);
  std::vector<Vec2> tmp;
  tmp.swap(pts_);
  stroke(tmp, true, false, width / 2 * transform().unit_scale(), color);
  tmp.swap(pts_);
}

void Canvas::disc(Vec2 center, float radius, Color fill) {
  if (radius <= 0) return;
  arc_points(center, radius, 0, 2 * PI, pts_);
  pts_.pop_back();
  to_device(pts_);
  fill_convex(pts_, pack(fill));
}

// Points are in local units and either winding works; fewer than three draw nothing. Convex shapes
// go to fill_convex, others are cut into triangles one ear at a time.
void Canvas::polygon(std::span<const Vec2> points, Color fill) {
  const std::size_t n = points.size();
  if (n < 3) return;
  pts_.assign(points.begin(), points.end());
  to_device(pts_);
  const std::uint32_t rgba = pack(fill);
  if ((rgba >> 24) == 0) return;
  // Convex: the anti-aliased fan. Otherwise ear clipping plus a fringe.
  float area = 0;
  bool convex = true;
  int sign = 0;
  for (std::size_t i = 0; i < n; ++i) {
    area += cross(pts_[i], pts_[(i + 1) % n]);
    const float c = cross(pts_[(i + 1) % n] - pts_[i], pts_[(i + 2) % n] - pts_[(i + 1) % n]);
    // Corners on a nearly straight line have no clear turn and do not count; two real turns of
    // opposite sign make the shape concave.
    if (std::fabs(c) > 1e-6f) {
      const int s = c > 0 ? 1 : -1;
      if (sign && s != sign) convex = false;
      sign = s;
    }
  }
  if (convex) {
    fill_convex(pts_, rgba);
    return;
  }
  float u = 0.5f, v = 0.5f;
  ensure_cmd(WHITE_TEXTURE, false, u, v);
  const float orient = area >= 0 ? 1.f : -1.f;
  const std::uint32_t base = static_cast<std::uint32_t>(list_->vertices.size());
  const std::uint32_t clear = rgba & 0x00FFFFFFu;
  // One vertex for each point in the same order, so base + i is point i for the ears and the
  // fringe.
  for (auto& p : pts_) vtx(p, u, v, rgba);
  ear_idx_.resize(n);
  for (std::size_t i = 0; i < n; ++i) ear_idx_[i] = static_cast<int>(i);
  // The point is outside once it lies to the left of one side and to the right of another, so
  // either winding works and a point on the border counts as inside.
  auto inside = [](Vec2 p, Vec2 a, Vec2 b, Vec2 c) {
    const float d1 = cross(b - a, p - a), d2 = cross(c - b, p - b), d3 = cross(a - c, p - c);
    const bool neg = d1 < 0 || d2 < 0 || d3<0, pos = d1> 0 || d2 > 0 || d3 > 0;
    return !(neg && pos);
  };
  std::size_t guard = 0;
  // Each pass removes one corner, so n points end as n - 2 triangles. The guard only bounds the
  // number of passes.
  while (ear_idx_.size() > 3 && guard++ < n * n) {
    const std::size_t m = ear_idx_.size();
    bool clipped = false;
    for (std::size_t i = 0; i < m; ++i) {
      const int ia = ear_idx_[(i + m - 1) % m], ib = ear_idx_[i], ic = ear_idx_[(i + 1) % m];
      const Vec2 a = pts_[ia], b = pts_[ib], c = pts_[ic];
      if (cross(b - a, c - b) * orient <= 0) continue;  // reflex
      bool ear = true;
      // A corner may be cut off only if no other remaining point lies in its triangle; otherwise
      // the triangle would cover ground outside the shape.
      for (std::size_t j = 0; j < m && ear; ++j) {
        const int k = ear_idx_[j];
        if (k == ia || k == ib || k == ic) continue;
        if (inside(pts_[k], a, b, c)) ear = false;
      }
      if (!ear) continue;
      tri(base + ia, base + ib, base + ic);
      // The tip leaves the ring and its neighbours become adjacent, which can turn them into ears;
      // the search therefore starts again.
      ear_idx_.erase(ear_idx_.begin() + static_cast<std::ptrdiff_t>(i));
      clipped = true;
      break;
    }
    if (!clipped) break;  // not simple: keep what was clipped
  }
  if (ear_idx_.size() == 3) tri(base + ear_idx_[0], base + ear_idx_[1], base + ear_idx_[2]);
  // Fringe: a half-pixel strip outside every edge.
  const std::uint32_t fb = static_cast<std::uint32_t>(list_->vertices.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Vec2 e0 = norm(pts_[i] - pts_[(i + n - 1) % n]), e1 = norm(pts_[(i + 1) % n] - pts_[i]);
    Vec2 m = norm(perp(e0) * -orient + perp(e1) * -orient);
    // Full colour reaches the true edge here and the fade lies wholly outside. The 0.75 is
    // measured along the corner's bisector: at a square corner it is about 0.53 pixels from either
    // edge.
    vtx(pts_[i] + m * 0.75f, u, v, clear);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t a = base + static_cast<std::uint32_t>(i), b = base + static_cast<std::uint32_t>((i + 1) % n);
    const std::uint32_t fa = fb + static_cast<std::uint32_t>(i), fbb = fb + static_cast<std::uint32_t>((i + 1) % n);
    tri(a, fa, fbb);
    tri(a, fbb, b);
  }
}

// A fan around one centre vertex; the colours are blended between it and the rim across each
// triangle. The rim gets no fading strip, so it is soft only if the outer colour is transparent.
void Canvas::radial_gradient(Vec2 center, float radius, Color inner, Color outer) {
  if (radius <= 0) return;
  arc_points(center, radius, 0, 2 * PI, pts_);
  pts_.pop_back();
  to_device(pts_);
  float u = 0.5f, v = 0.5f;
  ensure_cmd(WHITE_TEXTURE, false, u, v);
  // pts_ is already in window pixels, but the centre is not and has to be transformed by itself.
  const std::uint32_t c = vtx(transform().apply(center), u, v, pack(inner));
  const std::uint32_t oc = pack(outer);
  const std::uint32_t base = static_cast<std::uint32_t>(list_->vertices.size());
  const std::uint32_t n = static_cast<std::uint32_t>(pts_.size());
  for (auto& p : pts_) vtx(p, u, v, oc);
  for (std::uint32_t i = 0; i < n; ++i) tri(c, base + i, base + (i + 1) % n);
}

void Canvas::textured_quad(const Rect& r, TextureId texture, const Rect& uv, Color tint) {
  // ensure_cmd fills these only for the white texture; the quad uses the caller's uv rectangle.
  float u = 0, v = 0;
  ensure_cmd(texture, false, u, v);
  const Affine& t = transform();
  const std::uint32_t c = pack(tint);
  const std::uint32_t b = vtx(t.apply({r.x, r.y}), uv.x, uv.y, c);
  vtx(t.apply({r.x + r.w, r.y}), uv.x + uv.w, uv.y, c);
  vtx(t.apply({r.x + r.w, r.y + r.h}), uv.x + uv.w, uv.y + uv.h, c);
  vtx(t.apply({r.x, r.y + r.h}), uv.x, uv.y + uv.h, c);
  tri(b, b + 1, b + 2);
  tri(b, b + 2, b + 3);
}

// Draws one line from left to right and returns its advance in local units, kerning included.
// Fully transparent text adds no triangles but is still measured, and empty text gives 0.
float Canvas::text(Font& font, Vec2 pos, std::string_view utf8, Color color, float font_scale) {
  const Affine& t = transform();
  const std::uint32_t rgba = pack(color);
  const bool axis = t.b == 0 && t.c == 0;
  // On an axis-aligned transform the pen starts on a whole device pixel and
  // each glyph is placed on whole pixels: no blur from sampling between texels.
  Vec2 origin = t.apply(pos);
  if (axis) origin = {std::round(origin.x), std::round(origin.y)};
  // Without rotation or skew, glyph sizes are scaled straight to window pixels here; otherwise the
  // transform is applied to each corner and these stay unused.
  const float sx = axis ? t.a * font_scale : 1.f, sy = axis ? t.d * font_scale : 1.f;
  float pen = 0;  // font pixels
  char32_t prev = 0;
  std::size_t i = 0;
  GlyphQuad q{};
  while (i < utf8.size()) {
    const char32_t cp = utf8_next(utf8, i);
    // prev is 0 until a character has been read, so the first one is not kerned.
    if (prev) pen += font.kerning(prev, cp);
    float adv = 0;
    const bool has = font.glyph(cp, q, adv);
    if (has && (rgba >> 24) != 0) {
      float u = 0, v = 0;
      // Asked for after glyph() and for each glyph, as the atlas can be replaced by a bigger one
      // in the middle of a frame; ensure_cmd then starts a new primitive.
      const TextureId tex = font.atlas();
      ensure_cmd(tex, true, u, v);
      Vec2 p0, p1, p2, p3;
      if (axis) {
        // Only the drawn position is rounded while the pen keeps its fraction, so errors do not
        // add up: with advances of 7.4 at scale 1 from x = 0, glyphs without side offset land on
        // 0, 7 and 15.
        const float gx = std::round(origin.x + (pen + q.x0) * sx), gy = std::round(origin.y + q.y0 * sy);
        const float w = (q.x1 - q.x0) * sx, h = (q.y1 - q.y0) * sy;
        p0 = {gx, gy};
        p1 = {gx + w, gy};
        p2 = {gx + w, gy + h};
        p3 = {gx, gy + h};
      } else {
        const float k = font_scale;
        p0 = t.apply({pos.x + (pen + q.x0) * k, pos.y + q.y0 * k});
        p1 = t.apply({pos.x + (pen + q.x1) * k, pos.y + q.y0 * k});
        p2 = t.apply({pos.x + (pen + q.x1) * k, pos.y + q.y1 * k});
        p3 = t.apply({pos.x + (pen + q.x0) * k, pos.y + q.y1 * k});
      }
      const std::uint32_t b = vtx(p0, q.u0, q.v0, rgba);
      vtx(p1, q.u1, q.v0, rgba);
      vtx(p2, q.u1, q.v1, rgba);
      vtx(p3, q.u0, q.v1, rgba);
      tri(b, b + 1, b + 2);
      tri(b, b + 2, b + 3);
      float wu = 0, wv = 0;
      // Notes the atlas's solid texel for commit, which can then draw plain fills within text
      // batches; a known atlas gets its entry updated.
      if (font.white_texel(wu, wv)) {
        bool known = false;
        for (auto& w : white_)
          if (w.tex == tex) {
            w.u = wu;
            w.v = wv;
            known = true;
          }
        if (!known) white_.push_back({tex, wu, wv});
      }
    }
    // Characters without a picture, such as a space, still move the pen.
    pen += adv;
    prev = cp;
  }
  return pen * font_scale;
}

}  // namespace zp::eng
