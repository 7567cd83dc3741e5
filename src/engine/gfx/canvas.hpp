#pragma once
// Immediate 2-D drawing into a DrawList: shapes are tessellated on the CPU
// with a one-pixel feathered edge for anti-aliasing.
#include <span>
#include <string_view>
#include <vector>

#include "common/color.hpp"
#include "engine/gfx/draw_list.hpp"

namespace zp::eng {

class Font;

struct Vec2 {
  float x = 0, y = 0;
};

struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
};

// 2x3 affine transform: p' = (a*x + c*y + tx, b*x + d*y + ty).
struct Affine {
  float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  Vec2 apply(Vec2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  // this after o: (this * o)(p) = this(o(p)).
  Affine operator*(const Affine& o) const {
    return {a * o.a + c * o.b, b * o.a + d * o.b,        a * o.c + c * o.d,
            b * o.c + d * o.d, a * o.tx + c * o.ty + tx, b * o.tx + d * o.ty + ty};
  }
  Affine inverse() const;
  static Affine translate(float x, float y) { return {1, 0, 0, 1, x, y}; }
  static Affine scale(float sx, float sy) { return {sx, 0, 0, sy, 0, 0}; }
  static Affine rotate(float radians);
  // Uniform size of a unit after the transform.
  float unit_scale() const;
};

class Canvas {
 public:
  explicit Canvas(DrawList& list);

  DrawList& list() { return *list_; }

  void push_clip(const Rect& r);  // intersected with the current clip
  void pop_clip();
  void push_transform(const Affine& t);  // composed with the current one
  void pop_transform();
  // Replaces the current transform until the matching pop_transform.
  void push_transform_absolute(const Affine& t);
  void push_opacity(float alpha);  // multiplied with the current opacity
  void pop_opacity();
  // Multiplies every colour (alpha included) with the tint.
  void push_tint(Color tint);
  void pop_tint();
  const Affine& transform() const { return transforms_[transform_depth_]; }
  const ClipRect& clip() const { return clips_[clip_depth_]; }
  float opacity() const { return opacities_[opacity_depth_]; }
  // Starts a frame: clears the list and the stacks.
  void reset();
  // Completes the list (commands and indices) after the last draw of a
  // frame. Draws are batched out of order where that cannot change the
  // picture: a primitive joins an earlier command of the same texture and
  // clip when nothing drawn in between overlaps it.
  void finish();

  void rect(const Rect& r, Color fill);
  void rounded_rect(const Rect& r, float radius, Color fill);
  void rounded_rect_outline(const Rect& r, float radius, Color color, float width);
  void line(Vec2 a, Vec2 b, Color color, float width);
  // Round joints and caps.
  void polyline(std::span<const Vec2> points, Color color, float width, bool closed = false);
  // Angles in radians, clockwise on screen from +x; width is the stroke.
  void arc(Vec2 center, float radius, float from, float to, Color color, float width, bool round_caps = false);
  void circle(Vec2 center, float radius, Color color, float width);
  void disc(Vec2 center, float radius, Color fill);
  // Any simple polygon (ear clipping).
  void polygon(std::span<const Vec2> points, Color fill);
  void radial_gradient(Vec2 center, float radius, Color inner, Color outer);
  void textured_quad(const Rect& r, TextureId texture, const Rect& uv, Color tint);
  // Text with its baseline starting at pos; returns the advance in local
  // units. font_scale maps the font's pixels to local units: a font
  // rasterised at the on-screen size is drawn with 1 / (UI scale), so its
  // glyphs land 1:1 on device pixels and stay crisp.
  float text(Font& font, Vec2 pos, std::string_view utf8, Color color, float font_scale = 1.f);

 private:
  struct Pair;
  void ensure_cmd(TextureId tex, bool alpha, float& u, float& v);
  std::uint32_t vtx(Vec2 p, float u, float v, std::uint32_t rgba);
  void tri(std::uint32_t a, std::uint32_t b, std::uint32_t c);
  std::uint32_t pack(Color c) const;
  // Device-space tessellation.
  void fill_convex(std::span<const Vec2> pts, std::uint32_t rgba);
  void stroke(std::span<const Vec2> pts, bool closed, bool round_caps, float half_width, Color color);
  void arc_points(Vec2 c, float r, float from, float to, std::vector<Vec2>& out, bool append = false);
  int arc_segments(float device_radius, float angle) const;
  void contour(const Rect& r, float radius, std::vector<Vec2>& out);
  void to_device(std::vector<Vec2>& pts) const;

  DrawList* list_;
  // Scratch buffers keep their capacity between frames.
  std::vector<Vec2> pts_, pts2_, normals_;
  std::vector<int> ear_idx_;
  void commit();
  struct Box {
    float x0, y0, x1, y1;
  };
  struct Batch {
    TextureId tex;
    bool alpha;
    ClipRect clip;
    Box box;
    std::size_t slot;  // index vector in pool_
  };
  struct WhiteTexel {
    TextureId tex;
    float u, v;
  };
  // The primitive being drawn: its vertices from prim_v0_, its indices in staging_.
  bool prim_open_ = false;
  TextureId prim_tex_ = WHITE_TEXTURE;
  bool prim_alpha_ = false;
  ClipRect prim_clip_;
  std::uint32_t prim_v0_ = 0;
  std::vector<std::uint32_t> staging_;
  std::vector<Batch> batches_;
  std::vector<std::vector<std::uint32_t>> pool_;  // keeps capacity between frames
  // Glyph atlases seen this frame with a fully covered texel: white shapes
  // may join their commands.
  std::vector<WhiteTexel> white_;
  // State stacks in fixed arrays: drawing allocates nothing per frame.
  ClipRect clips_[16];
  int clip_depth_ = 0;
  Affine transforms_[16];
  int transform_depth_ = 0;
  float opacities_[16];
  int opacity_depth_ = 0;
  Color tints_[16];
  int tint_depth_ = 0;
};

}  // namespace zp::eng
