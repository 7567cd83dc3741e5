#include <gtest/gtest.h>

#include "engine/backend/headless/headless_backend.hpp"
#include "engine/gfx/canvas.hpp"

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
