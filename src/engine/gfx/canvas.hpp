#pragma once
// Immediate 2-D drawing into a DrawList: shapes are tessellated on the CPU
// with a one-pixel feathered edge for anti-aliasing.
#include <span>
#include <string_view>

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
};

class Canvas {
 public:
  explicit Canvas(DrawList& list);

  DrawList& list() { return *list_; }

  void push_clip(const Rect& r);  // intersected with the current clip
  void pop_clip();
  void push_transform(const Affine& t);  // composed with the current one
  void pop_transform();
  void push_opacity(float alpha);  // multiplied with the current opacity
  void pop_opacity();

  void rect(const Rect& r, Color fill);
  void rounded_rect(const Rect& r, float radius, Color fill);
  void rounded_rect_outline(const Rect& r, float radius, Color color, float width);
  void line(Vec2 a, Vec2 b, Color color, float width);
  // Round joints and caps.
  void polyline(std::span<const Vec2> points, Color color, float width, bool closed = false);
  // Angles in radians, clockwise on screen from +x; width is the stroke.
  void arc(Vec2 center, float radius, float from, float to, Color color, float width);
  void circle(Vec2 center, float radius, Color color, float width);
  void disc(Vec2 center, float radius, Color fill);
  // Any simple polygon (ear clipping).
  void polygon(std::span<const Vec2> points, Color fill);
  void radial_gradient(Vec2 center, float radius, Color inner, Color outer);
  void textured_quad(const Rect& r, TextureId texture, const Rect& uv, Color tint);
  // Text with its baseline starting at pos; returns the advance.
  float text(Font& font, Vec2 pos, std::string_view utf8, Color color);

 private:
  DrawList* list_;
  // State stacks in fixed arrays: drawing allocates nothing per frame.
  ClipRect clips_[16];
  int clip_depth_ = 0;
  Affine transforms_[16];
  int transform_depth_ = 0;
  float opacities_[16];
  int opacity_depth_ = 0;
};

}  // namespace zp::eng
