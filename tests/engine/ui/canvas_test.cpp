#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/backend/headless/headless_backend.hpp"
#include "engine/gfx/canvas.hpp"
#include "engine/ui/fake_font.hpp"

using namespace zp::eng;
using zp::Color;

namespace {
// Renders one list on black and returns the image.
Image render(Canvas& c, const DrawList& dl, int w = 200, int h = 200) {
  c.finish();
  HeadlessBackend b(w, h);
  b.begin_frame();
  b.draw_2d(dl);
  b.end_frame();
  Image img;
  b.read_pixels(img);
  return img;
}
int red(const Image& img, int x, int y) { return img.rgba[(static_cast<std::size_t>(y) * img.width + x) * 4]; }
constexpr float PI = 3.14159265f;
}  // namespace

TEST(Canvas, ShapesAndTextShareADrawCallWhenTheAtlasHasAWhiteTexel) {
  test::FakeFont with_white(20, 7, true), without(20, 8, false);
  DrawList dl;
  Canvas c(dl);
  c.rect({0, 0, 10, 10}, Color(1, 1, 1, 1));
  c.text(with_white, {0, 20}, "ab", Color(1, 1, 1, 1));
  c.rounded_rect({0, 0, 50, 20}, 6, Color(1, 0, 0, 1));  // joins the atlas
  c.text(with_white, {0, 40}, "cd", Color(1, 1, 1, 1));
  c.finish();
  EXPECT_EQ(dl.cmds.size(), 2u);
  EXPECT_EQ(dl.cmds[1].texture, 7u);

  // Without a white texel the shape needs the white texture; text drawn
  // over it must come after it.
  c.reset();
  c.text(without, {0, 20}, "ab", Color(1, 1, 1, 1));
  c.rect({0, 0, 10, 10}, Color(1, 1, 1, 1));
  c.text(without, {0, 12}, "cd", Color(1, 1, 1, 1));
  c.finish();
  EXPECT_EQ(dl.cmds.size(), 3u);

  // A new clip is a new draw call; the same clip again merges.
  c.reset();
  c.rect({0, 0, 10, 10}, Color(1, 1, 1, 1));
  c.push_clip({0, 0, 5, 5});
  c.rect({0, 0, 10, 10}, Color(1, 1, 1, 1));
  c.disc({2, 2}, 2, Color(1, 1, 1, 1));
  c.pop_clip();
  c.finish();
  EXPECT_EQ(dl.cmds.size(), 2u);
  EXPECT_FLOAT_EQ(dl.cmds[1].clip.w, 5);
  c.finish();
  std::uint32_t total = 0;
  for (auto& cmd : dl.cmds) total += cmd.index_count;
  EXPECT_EQ(total, dl.indices.size());
}

TEST(Canvas, DrawsThatDoNotOverlapBatchAcrossOthersAndOverlapsKeepTheirOrder) {
  test::FakeFont a(20, 7, false), b(20, 8, false);
  DrawList dl;
  Canvas c(dl);
  // Two rows of (button, caption) in two fonts: the rows do not overlap.
  for (int row = 0; row < 4; ++row) {
    const float y = 40.f * static_cast<float>(row + 1);
    c.text(a, {0, y}, "JOACA", Color(1, 1, 1, 1));
    c.text(b, {200, y}, "normal", Color(1, 1, 1, 1));
  }
  c.finish();
  ASSERT_EQ(dl.cmds.size(), 2u);
  EXPECT_EQ(dl.cmds[0].index_count, 4u * 5 * 6);
  // A shape that covers earlier text of another font stays above it.
  c.reset();
  c.text(a, {0, 20}, "x", Color(1, 1, 1, 1));
  c.text(b, {0, 20}, "y", Color(1, 1, 1, 1));  // overlaps x
  c.text(a, {0, 20}, "z", Color(1, 1, 1, 1));  // overlaps y: cannot join x
  c.finish();
  ASSERT_EQ(dl.cmds.size(), 3u);
  EXPECT_EQ(dl.cmds[2].texture, 7u);
  // A steady frame reuses every buffer.
  const auto cap = dl.indices.capacity();
  for (int i = 0; i < 3; ++i) {
    c.reset();
    c.text(a, {0, 20}, "x", Color(1, 1, 1, 1));
    c.text(b, {0, 20}, "y", Color(1, 1, 1, 1));
    c.text(a, {0, 20}, "z", Color(1, 1, 1, 1));
    c.finish();
  }
  EXPECT_EQ(dl.indices.capacity(), cap);
}

TEST(Canvas, EdgesAreFeatheredAcrossOnePixel) {
  DrawList dl;
  Canvas c(dl);
  c.rect({50.5f, 50, 100, 100}, Color(1, 0, 0, 1));  // left edge through pixel centres
  c.disc({100, 100}, 30, Color(1, 0, 0, 1));
  const Image img = render(c, dl);
  EXPECT_EQ(red(img, 100, 100), 255);
  EXPECT_EQ(red(img, 52, 100), 255);
  EXPECT_EQ(red(img, 49, 100), 0);
  const int edge = red(img, 50, 100);  // half covered
  EXPECT_GT(edge, 40);
  EXPECT_LT(edge, 215);
}

TEST(Canvas, TranslucentPolylineCoversEachPixelOnce) {
  DrawList dl;
  Canvas c(dl);
  const Vec2 zig[] = {{20, 150}, {60, 60}, {100, 150}, {140, 60}, {180, 120}};
  c.polyline(zig, Color(1, 0, 0, 0.5f), 20);
  const Image img = render(c, dl);
  int peak = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) peak = std::max(peak, red(img, x, y));
  // Overlap at a joint would show as a brighter spot (0.75 of full).
  EXPECT_LE(peak, 132);
  EXPECT_GE(peak, 124);
  // A closed translucent ring: no joint is drawn twice either.
  DrawList dl2;
  Canvas c2(dl2);
  c2.circle({100, 100}, 60, Color(1, 0, 0, 0.5f), 12);
  const Vec2 tri_pts[] = {{30, 30}, {170, 40}, {90, 170}};
  c2.polyline(tri_pts, Color(0, 1, 0, 0.5f), 10, true);
  const Image ring = render(c2, dl2);
  int ring_peak = 0, green_peak = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) {
      const std::uint8_t* p = &ring.rgba[(static_cast<std::size_t>(y) * 200 + x) * 4];
      ring_peak = std::max(ring_peak, int(p[0]));
      if (p[0] == 0) green_peak = std::max(green_peak, int(p[1]));
    }
  EXPECT_LE(ring_peak, 132);
  EXPECT_LE(green_peak, 132);
  EXPECT_GE(green_peak, 124);
  // Round caps reach past the end points.
  EXPECT_GT(red(img, 20, 158), 100);
  EXPECT_GT(red(img, 60, 52), 100);  // round outer joint
}

TEST(Canvas, ConcavePolygonArcAndCircle) {
  DrawList dl;
  Canvas c(dl);
  const Vec2 l_shape[] = {{10, 10}, {90, 10}, {90, 40}, {40, 40}, {40, 90}, {10, 90}};
  c.polygon(l_shape, Color(1, 0, 0, 1));
  // A quarter arc from +x clockwise (downwards on screen).
  c.arc({150, 150}, 30, 0, PI / 2, Color(1, 0, 0, 1), 6);
  c.circle({150, 50}, 30, Color(1, 0, 0, 1), 4);
  const Image img = render(c, dl);
  EXPECT_EQ(red(img, 20, 80), 255);
  EXPECT_EQ(red(img, 80, 20), 255);
  EXPECT_EQ(red(img, 70, 70), 0);  // the notch of the L
  EXPECT_EQ(red(img, 150 + 21, 150 + 21), 255);
  EXPECT_EQ(red(img, 150 - 21, 150 - 21), 0);
  EXPECT_EQ(red(img, 180, 50), 255);
  EXPECT_EQ(red(img, 150, 50), 0);
}

TEST(Canvas, TransformsOpacityAndTintCompose) {
  DrawList dl;
  Canvas c(dl);
  c.push_transform(Affine::translate(10, 0));
  c.push_transform(Affine::scale(2, 2));
  c.push_opacity(0.5f);
  c.push_tint(Color(1, 0, 0, 1));
  c.textured_quad({1, 1, 4, 4}, 3, {0, 0, 1, 1}, Color(1, 1, 1, 1));
  ASSERT_EQ(dl.vertices.size(), 4u);
  EXPECT_FLOAT_EQ(dl.vertices[0].x, 12);
  EXPECT_FLOAT_EQ(dl.vertices[2].x, 20);
  EXPECT_FLOAT_EQ(dl.vertices[2].y, 10);
  EXPECT_EQ(dl.vertices[0].rgba, Color(1, 0, 0, 0.5f).to_rgba8());
  c.pop_tint();
  c.pop_opacity();
  c.pop_transform();
  c.pop_transform();
  c.pop_transform();  // one too many: stays at the identity
  EXPECT_FLOAT_EQ(c.transform().tx, 0);
  const Affine r = Affine::translate(5, 7) * Affine::rotate(0.7f) * Affine::scale(2, 3);
  const Vec2 p = r.inverse().apply(r.apply({3, -4}));
  EXPECT_NEAR(p.x, 3, 1e-4);
  EXPECT_NEAR(p.y, -4, 1e-4);
}

namespace {
// Largest step between a pixel and its right or lower neighbour, over the
// pixels whose 5x5 surroundings lie wholly inside the shape.
int interior_step(const Image& img, const std::function<bool(float, float)>& inside) {
  auto deep = [&](int x, int y) {
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        if (!inside(static_cast<float>(x + dx) + 0.5f, static_cast<float>(y + dy) + 0.5f)) return false;
    return true;
  };
  int worst = 0;
  for (int y = 0; y + 1 < img.height; ++y)
    for (int x = 0; x + 1 < img.width; ++x) {
      if (!deep(x, y) || !deep(x + 1, y) || !deep(x, y + 1)) continue;
      worst = std::max(
          {worst, std::abs(red(img, x, y) - red(img, x + 1, y)), std::abs(red(img, x, y) - red(img, x, y + 1))});
    }
  return worst;
}
}  // namespace

TEST(Canvas, TranslucentPillAndRoundFillsAreUniform) {
  // Corners of half the height meet on the straight sides; of half the
  // side, on all four.
  struct Case {
    Rect r;
    float radius;
  };
  const Case cases[] = {{{20, 40, 160, 60}, 30}, {{40.3f, 60.6f, 120, 50}, 25}, {{50, 50, 100, 100}, 50}};
  for (const Case& k : cases) {
    DrawList dl;
    Canvas c(dl);
    c.push_opacity(0.55f);
    c.rounded_rect(k.r, k.radius, Color(1, 0, 0, 1));
    c.pop_opacity();
    const Image img = render(c, dl);
    const float rad = k.radius;
    auto inside = [&](float x, float y) {
      const float cx = std::clamp(x, k.r.x + rad, k.r.x + k.r.w - rad);
      const float cy = std::clamp(y, k.r.y + rad, k.r.y + k.r.h - rad);
      return std::hypot(x - cx, y - cy) < rad;
    };
    EXPECT_LE(interior_step(img, inside), 1) << k.r.x;
    // Well inside, every pixel is the translucent colour once.
    const int expect = static_cast<int>(std::lround(0.55f * 255.f));
    int lo = 255, hi = 0;
    for (int y = 0; y < img.height; ++y)
      for (int x = 0; x < img.width; ++x) {
        const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
        bool deep = true;
        for (int d = 0; d < 8 && deep; ++d) {
          const float a = static_cast<float>(d) * PI / 4;
          deep = inside(px + 2.f * std::cos(a), py + 2.f * std::sin(a));
        }
        if (!deep) continue;
        lo = std::min(lo, red(img, x, y));
        hi = std::max(hi, red(img, x, y));
      }
    EXPECT_GE(lo, expect - 1) << k.r.x;
    EXPECT_LE(hi, expect + 1) << k.r.x;
  }
  // The same under a transform: the contour's meeting points stay single.
  DrawList dl;
  Canvas c(dl);
  c.push_transform(Affine::translate(100, 100) * Affine::scale(1.5f, 1.5f));
  c.push_opacity(0.55f);
  c.rounded_rect({-50, -20, 100, 40}, 20, Color(1, 0, 0, 1));
  const Image img = render(c, dl);
  auto inside = [](float x, float y) {
    const float cx = std::clamp(x, 100.f - 45.f, 100.f + 45.f);
    return std::hypot(x - cx, y - 100.f) < 30.f;
  };
  EXPECT_LE(interior_step(img, inside), 1);
}
