#include <gtest/gtest.h>

#include <string>

#include "engine/backend/headless/headless_backend.hpp"
#include "engine/gfx/canvas.hpp"
#include "engine/text/fonts.hpp"
#include "engine/text/ft_font.hpp"
#include "engine/text/utf8.hpp"

using namespace zp::eng;
using zp::Color;

TEST(Headless, TexturesEventsClockAndPixels) {
  HeadlessBackend b(64, 32);
  Image img;
  EXPECT_FALSE(b.read_pixels(img));  // nothing finished yet

  const std::uint8_t cov[4] = {0, 255, 255, 0};
  const TextureId t = b.create_texture(2, 2, TextureFormat::A8, cov);
  ASSERT_NE(b.texture(t), nullptr);
  EXPECT_EQ(b.texture(t)->rgba[7], 255);  // texel (1,0): coverage in alpha
  const std::uint8_t one = 0;
  b.update_texture(t, 1, 0, 1, 1, &one);
  EXPECT_EQ(b.texture(t)->rgba[7], 0);
  b.destroy_texture(t);
  EXPECT_EQ(b.texture(t), nullptr);

  InputEvent e;
  e.type = EventType::PointerDown;
  b.push(e);
  b.resize(100, 50);
  InputEvent out;
  ASSERT_TRUE(b.poll_event(out));
  EXPECT_EQ(out.type, EventType::PointerDown);
  ASSERT_TRUE(b.poll_event(out));
  EXPECT_EQ(out.type, EventType::Resized);
  EXPECT_EQ(out.width, 100);
  EXPECT_FALSE(b.poll_event(out));

  b.set_clear_color(Color(0, 0, 1, 1));
  DrawList dl;
  Canvas c(dl);
  c.push_clip({0, 0, 50, 50});
  c.rect({0, 0, 100, 50}, Color(1, 0, 0, 1));
  c.pop_clip();
  c.finish();
  const double t0 = b.now();
  b.begin_frame();
  b.draw_2d(dl);
  b.end_frame();
  EXPECT_GT(b.now(), t0);
  EXPECT_EQ(b.draw_calls_last_frame(), 1);
  ASSERT_TRUE(b.read_pixels(img));
  EXPECT_EQ(img.width, 100);
  const auto px = [&](int x, int y) { return &img.rgba[(static_cast<std::size_t>(y) * img.width + x) * 4]; };
  EXPECT_EQ(px(10, 10)[0], 255);
  EXPECT_EQ(px(80, 10)[0], 0);  // clipped away: the clear colour
  EXPECT_EQ(px(80, 10)[2], 255);
}

TEST(Headless, TextThatGrowsTheAtlasMidFrameDrawsFromLiveTextures) {
  HeadlessBackend b(1000, 220);
  FontCache fonts(b);  // before the backend goes: it releases its atlases there
  auto* f = dynamic_cast<FtFont*>(fonts.get(BODY800_FILE, 48));
  ASSERT_NE(f, nullptr);
  // More glyphs than the first atlas holds, in lines across the frame.
  std::string lines[4];
  for (char32_t cp = 0x21; cp < 0x7F; ++cp) utf8_append(lines[(cp - 0x21) / 24], cp);
  DrawList dl;
  Canvas c(dl);
  auto frame = [&](Image& img) {
    c.reset();
    for (int i = 0; i < 4; ++i) c.text(*f, {4, 40.f + 45.f * static_cast<float>(i)}, lines[i], Color(1, 1, 1, 1));
    c.finish();
    b.begin_frame();
    // Every command of the frame points at a live texture when it is drawn.
    for (const DrawCmd& cmd : dl.cmds) EXPECT_NE(b.texture(cmd.texture), nullptr) << cmd.texture;
    b.draw_2d(dl);
    b.end_frame();
    ASSERT_TRUE(b.read_pixels(img));
  };
  const int first_w = f->atlas_width(), first_h = f->atlas_height();
  Image grown, steady;
  frame(grown);
  ASSERT_GT(f->atlas_width() * f->atlas_height(), first_w * first_h);  // it did grow mid-frame
  EXPECT_GT(dl.cmds.size(), 1u);                                       // glyphs from before and after the growth
  // The replaced atlases are gone once the frame is out.
  EXPECT_EQ(b.texture_count(), 2u);  // the white texture and the atlas
  // The same text from the grown atlas alone looks the same.
  frame(steady);
  EXPECT_EQ(dl.cmds.size(), 1u);
  ASSERT_EQ(grown.rgba.size(), steady.rgba.size());
  int differ = 0, lit = 0;
  for (std::size_t i = 0; i < grown.rgba.size(); i += 4) {
    differ += grown.rgba[i] != steady.rgba[i];
    lit += steady.rgba[i] > 128;
  }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(lit, 2000);
}
