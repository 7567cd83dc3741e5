// 3-D text: the distance-field atlas and the label's exact cap-height sizing.
#include "engine/gfx/sdf_text.hpp"

#include <gtest/gtest.h>

#include "common/data_path.hpp"

using namespace zp::eng;

namespace {

// EXPECT is used because gtest's ASSERT macros need a function returning void. A failed load
// therefore still returns null, and callers must ASSERT on the result before using it.
SdfFontPtr anton() {
  std::string err;
  auto f = SdfFont::load(zp::data_path("fonts/Anton-Regular.ttf"), &err);
  EXPECT_NE(f, nullptr) << err;
  return f;
}

float mesh_height(const Label3D& l) {
  glm::vec3 lo, hi;
  l.mesh->bounds(lo, hi);
  return hi.y - lo.y;
}

TEST(SdfFont, RendersDistanceFieldsIntoTheAtlas) {
  auto f = anton();
  ASSERT_TRUE(f);
  EXPECT_GT(f->cap_height(), SdfFont::PIXEL_SIZE * 0.5f);
  const SdfFont::Glyph* h = f->glyph(U'H');
  ASSERT_NE(h, nullptr);
  ASSERT_FALSE(h->empty);
  // The field runs from outside (low) through the edge (128) to inside (high).
  const auto& px = f->atlas()->rgba;
  // Starting at the opposite extremes lets the first pixel set both bounds.
  int lo = 255, hi = 0;
  for (int y = 0; y < h->h; ++y)
    for (int x = 0; x < h->w; ++x) {
      // Rows are packed at the atlas width with four bytes a pixel, and +3 picks alpha, where the
      // field is stored.
      const int a = px[(std::size_t(h->ay + y) * std::size_t(f->atlas()->width) + std::size_t(h->ax + x)) * 4 + 3];
      lo = std::min(lo, a);
      hi = std::max(hi, a);
    }
  EXPECT_LT(lo, 40);
  EXPECT_GT(hi, 200);
  // A space must still be found, since its advance moves the pen even though it has nothing to
  // draw.
  EXPECT_TRUE(f->glyph(U' ')->empty);
  EXPECT_GT(f->glyph(U' ')->advance, 0);
  EXPECT_FALSE(f->glyph(U'\u0218')->empty) << "Romanian S with comma below";
}

TEST(SdfFont, NoFontGivesAnError) {
  std::string err;
  EXPECT_EQ(SdfFont::load(zp::data_path("data/balance.json"), &err), nullptr);
  EXPECT_NE(err.find("not a font"), std::string::npos);
  EXPECT_EQ(SdfFont::load("/nonexistent/font.ttf", &err), nullptr);
}

TEST(Label3D, CapitalsStandExactlyTheCapHeight) {
  auto f = anton();
  ASSERT_TRUE(f);
  Label3D l;
  l.set_font(f);
  l.set_text("H");
  for (float cap : {0.062f, 0.165f}) {
    l.set_cap_height(cap);
    ASSERT_TRUE(l.mesh);
    // The quad carries the field's spread on each side: without it, the letter's height.
    const float px = cap / f->cap_height();
    // px is the label's size of one atlas pixel, so the margin taken off is SPREAD pixels above
    // and below. The tolerance is 1.5 atlas pixels, which scales with the cap height.
    EXPECT_NEAR(mesh_height(l) - 2 * SdfFont::SPREAD * px, cap, px * 1.5f) << cap;
  }
  l.set_text("10");
  l.set_cap_height(0.1f);
  const float w1 = l.width();
  l.set_cap_height(0.2f);
  EXPECT_NEAR(l.width(), 2 * w1, 1e-5);
  glm::vec3 lo, hi;
  l.mesh->bounds(lo, hi);
  EXPECT_NEAR(lo.x + hi.x, 0.0f, 0.02f) << "centred";
  // Clearing the text must also drop the mesh built for "10".
  l.set_text("");
  EXPECT_EQ(l.mesh, nullptr);
}

}  // namespace
