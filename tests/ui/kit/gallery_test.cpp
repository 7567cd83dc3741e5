#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include <cmath>
#include <filesystem>

#include "engine/app/app.hpp"
#include "engine/backend/headless/headless_backend.hpp"
#include "engine/text/font.hpp"
#include "ui/kit/gallery.hpp"
#include "ui/kit/ui_kit.hpp"
#include "support/shot_dir.hpp"

using namespace zp;
using namespace zp::eng;

namespace {
struct Px {
  int r, g, b;
};
Px at(const Image& img, int x, int y) {
  const std::uint8_t* p = &img.rgba[(static_cast<std::size_t>(y) * img.width + x) * 4];
  return {p[0], p[1], p[2]};
}
bool near(Px p, Color c, int tol = 12) {
  const auto v = c.to_rgba8();
  return std::abs(p.r - int(v & 0xFF)) <= tol && std::abs(p.g - int((v >> 8) & 0xFF)) <= tol &&
         std::abs(p.b - int((v >> 16) & 0xFF)) <= tol;
}
// Centre of a control in window pixels.
Vec2 centre(const Control& c) {
  const Rect r = c.screen_rect();
  return {r.x + r.w / 2, r.y + r.h / 2};
}
Control* find(Node& n, const std::function<bool(Control&)>& pred) {
  if (auto* c = as_control(&n); c && pred(*c)) return c;
  for (auto& ch : n.children())
    if (auto* f = find(*ch, pred)) return f;
  return nullptr;
}
}  // namespace

// The gallery through the headless rasteriser: the image is what a player
// would see on a 540x960 window (the SDL visual test checks the GPU path).
TEST(Gallery, RendersThePaletteWhereTheWidgetsAre) {
  HeadlessBackend backend(540, 960);
  FontCache fonts(backend);
  FontCacheSource source(fonts);
  App app(backend, &source);
  auto* root = app.tree().root().make_child<Control>("gallery");
  root->set_preset(Preset::FullRect);
  build_gallery(*root);
  app.run(3);

  Image img;
  ASSERT_TRUE(backend.read_pixels(img));
  ASSERT_EQ(img.width, 540);
  const auto out = zp::test::shot_dir() / "gallery_headless.png";
  stbi_write_png(out.string().c_str(), img.width, img.height, 4, img.rgba.data(), img.width * 4);

  // Background: NIGHT-ish at the bottom corners, bluer in the upper middle.
  EXPECT_TRUE(near(at(img, 2, 958), UiKit::NIGHT, 16));
  // The primary button is LIME next to its text.
  auto* play = static_cast<Button*>(find(*root, [](Control& c) {
    auto* b = dynamic_cast<Button*>(&c);
    return b && b->text() == "JOACĂ";
  }));
  ASSERT_NE(play, nullptr);
  const Rect pr = play->screen_rect();
  EXPECT_GT(pr.w, 100);
  EXPECT_TRUE(near(at(img, int(pr.x + 8), int(pr.y + pr.h / 2)), UiKit::LIME));
  // The selected chip is LIME, the others NIGHT_2.
  auto* mediu = find(*root, [](Control& c) {
    auto* b = dynamic_cast<Button*>(&c);
    return b && b->text() == "MEDIU";
  });
  auto* usor = find(*root, [](Control& c) {
    auto* b = dynamic_cast<Button*>(&c);
    return b && b->text() == "UȘOR";
  });
  ASSERT_TRUE(mediu && usor);
  EXPECT_TRUE(near(at(img, int(mediu->screen_rect().x + 20), int(centre(*mediu).y)), UiKit::LIME));
  EXPECT_TRUE(near(at(img, int(usor->screen_rect().x + 20), int(centre(*usor).y)), UiKit::NIGHT_2, 14));
  // Text was drawn: the brand line has LIME pixels.
  auto* brand = find(*root, [](Control& c) { return c.name() == "brand"; });
  ASSERT_NE(brand, nullptr);
  const Rect br = brand->screen_rect();
  int lime = 0;
  for (int y = int(br.y); y < int(br.y + br.h); ++y)
    for (int x = int(br.x); x < int(br.x + br.w / 2); ++x) lime += near(at(img, x, y), UiKit::LIME, 20);
  EXPECT_GT(lime, 300);
  // Nothing spills past the window: the column fits the reference height.
  auto* col = find(*root, [](Control& c) { return c.name() == "column"; });
  EXPECT_LE(col->min_size().h, UiContext::REF_HEIGHT - 64 - 48 + 1);
}
