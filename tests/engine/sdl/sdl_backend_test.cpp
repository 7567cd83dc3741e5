/*
 * Draws small 2D lists through a real SDL window and GL context, then reads the finished frame
 * back and compares pixels with known colours. The rendering cases follow one path: make() opens a
 * hidden backend, a DrawList is filled, begin_frame, draw_2d and end_frame run in that order, and
 * read_pixels copies the result into an Image. Those cases run once on desktop GL and once on
 * GLES. The plain ones cover input, text input, the clock and resizing.
 */
#include "engine/sdl/sdl_backend.hpp"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>

#include "common/color.hpp"
#include "engine/text/fonts.hpp"
#include "engine/text/font.hpp"

using namespace zp::eng;

namespace {

// Renders without a display server; the build machines' Mesa supports it.
std::unique_ptr<SdlBackend> make(bool gles = false, int w = 200, int h = 100) {
  // Overwrite is 0, so a driver already chosen in the environment wins. It must be set before SDL
  // starts video, hence ahead of create().
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  SdlBackendOptions o;
  o.width = w;
  o.height = h;
  o.hidden = true;
  o.vsync = false;
  o.force_gles = gles;
  // The tests call read_pixels after end_frame, and the back buffer is undefined once a frame has
  // been presented.
  o.keep_last_frame = true;
  std::string err;
  auto b = SdlBackend::create(o, &err);
  // ASSERT macros need a void function, so a failure is only recorded here and the null pointer is
  // returned; callers stop on it with ASSERT_TRUE(b).
  EXPECT_NE(b, nullptr) << err;
  return b;
}

// Appends one rectangle as four vertices, clockwise from the top left, plus six indices and a
// command of its own. Indices count from the start of the list: a second quad has base 4 and
// first_index 6, and adds 4, 5, 6, 4, 6, 7.
void quad(DrawList& l, float x, float y, float w, float h, std::uint32_t rgba, TextureId tex = WHITE_TEXTURE,
          bool alpha = false, ClipRect clip = {}) {
  auto base = static_cast<std::uint32_t>(l.vertices.size());
  l.vertices.push_back({x, y, 0, 0, rgba});
  l.vertices.push_back({x + w, y, 1, 0, rgba});
  l.vertices.push_back({x + w, y + h, 1, 1, rgba});
  l.vertices.push_back({x, y + h, 0, 1, rgba});
  DrawCmd c;
  c.texture = tex;
  c.alpha_texture = alpha;
  // Taken before the six indices are pushed, or the command would start past its own triangles.
  c.first_index = static_cast<std::uint32_t>(l.indices.size());
  c.index_count = 6;
  c.clip = clip;
  for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) l.indices.push_back(base + i);
  l.cmds.push_back(c);
}

// The parse result is dereferenced at once, so hex must be a well-formed colour.
std::uint32_t rgba_of(const char* hex, float alpha = 1.f) {
  return zp::Color::parse(hex)->with_alpha(alpha).to_rgba8();
}

// Rows are packed without gaps, four bytes per pixel: (10, 90) in a 200-wide image starts at byte
// (90 * 200 + 10) * 4 = 72040. Alpha is left out of the result.
std::string px(const Image& img, int x, int y) {
  const std::uint8_t* p = &img.rgba[(static_cast<size_t>(y) * img.width + x) * 4];
  return zp::Color(p[0] / 255.f, p[1] / 255.f, p[2] / 255.f).to_hex();
}

}  // namespace

class SdlBackendTest : public ::testing::TestWithParam<bool> {};

TEST_P(SdlBackendTest, PaletteColoursComeOutExactAndTopRowFirst) {
  auto b = make(GetParam());
  ASSERT_TRUE(b);
  EXPECT_EQ(b->is_gles(), GetParam());
  EXPECT_FALSE(b->gl_renderer().empty());
  EXPECT_EQ(b->width(), 200);
  EXPECT_EQ(b->height(), 100);
  b->set_clear_color(*zp::Color::parse("#0B1630"));
  DrawList l;
  quad(l, 0, 0, 100, 50, rgba_of("#C6FF3D"));         // top-left lime
  quad(l, 100, 50, 100, 50, rgba_of("#FF5A4E"));      // bottom-right coral
  quad(l, 0, 50, 100, 50, rgba_of("#FFFFFF", 0.5f));  // half white over night
  b->begin_frame();
  b->draw_2d(l);
  b->end_frame();
  Image img;
  ASSERT_TRUE(b->read_pixels(img));
  ASSERT_EQ(img.width, 200);
  ASSERT_EQ(img.height, 100);
  EXPECT_EQ(px(img, 10, 10), "#C6FF3D");
  EXPECT_EQ(px(img, 190, 90), "#FF5A4E");
  // No quad covers the top right, so the clear colour shows.
  EXPECT_EQ(px(img, 190, 10), "#0B1630");
  // Straight alpha: (255 + 11) / 2 etc., within a rounding step.
  const std::uint8_t* p = &img.rgba[(static_cast<size_t>(90) * 200 + 10) * 4];
  EXPECT_NEAR(p[0], (255 + 0x0B) / 2, 1);
  EXPECT_NEAR(p[1], (255 + 0x16) / 2, 1);
  EXPECT_NEAR(p[2], (255 + 0x30) / 2, 1);
  EXPECT_LE(b->draw_calls_last_frame(), 1);  // one state: merged into one call
  EXPECT_EQ(b->gl_errors(), 0);
}

TEST_P(SdlBackendTest, ScissorClipsAndBadCommandsAreSkipped) {
  auto b = make(GetParam());
  ASSERT_TRUE(b);
  b->set_clear_color(*zp::Color::parse("#000000"));
  DrawList l;
  // The clip is x, y, width, height, so it keeps columns 20 to 49 and rows 10 to 49; the pixels
  // checked below lie on both sides of each edge.
  quad(l, 0, 0, 200, 100, rgba_of("#C6FF3D"), WHITE_TEXTURE, false, ClipRect{20, 10, 30, 40});
  DrawCmd bad;
  // The list holds six indices, so a range starting at 1000 is wholly outside. Dropping it must
  // not lose the valid command before it.
  bad.first_index = 1000;
  bad.index_count = 6;
  l.cmds.push_back(bad);
  b->begin_frame();
  b->draw_2d(l);
  b->end_frame();
  Image img;
  ASSERT_TRUE(b->read_pixels(img));
  EXPECT_EQ(px(img, 20, 10), "#C6FF3D");
  EXPECT_EQ(px(img, 49, 49), "#C6FF3D");
  EXPECT_EQ(px(img, 19, 10), "#000000");
  EXPECT_EQ(px(img, 50, 30), "#000000");
  EXPECT_EQ(px(img, 30, 50), "#000000");
  EXPECT_EQ(px(img, 30, 9), "#000000");
  EXPECT_EQ(b->draw_calls_last_frame(), 1);
}

TEST_P(SdlBackendTest, AlphaAndColourTexturesSampleAndUpdate) {
  auto b = make(GetParam());
  ASSERT_TRUE(b);
  b->set_clear_color(*zp::Color::parse("#000000"));
  std::uint8_t cov[4] = {255, 0, 0, 255};  // 2x2 coverage checker
  TextureId a8 = b->create_texture(2, 2, TextureFormat::A8, cov);
  std::uint8_t rgba[4] = {0x13, 0x22, 0x4a, 0xFF};
  TextureId tex = b->create_texture(1, 1, TextureFormat::RGBA8, rgba);
  DrawList l;
  // Each texel covers 50 by 50 pixels of this quad, and the sampled points keep well away from the
  // borders at 50.
  quad(l, 0, 0, 100, 100, rgba_of("#FFF8EC"), a8, true);
  quad(l, 100, 0, 100, 100, rgba_of("#FFFFFF"), tex);
  b->begin_frame();
  b->draw_2d(l);
  b->end_frame();
  Image img;
  ASSERT_TRUE(b->read_pixels(img));
  EXPECT_EQ(px(img, 10, 10), "#FFF8EC");  // covered texel, tinted
  EXPECT_EQ(px(img, 90, 10), "#000000");  // empty texel
  EXPECT_EQ(px(img, 150, 50), "#13224A");
  EXPECT_EQ(b->draw_calls_last_frame(), 2);

  std::uint8_t coral[4] = {0xFF, 0x5A, 0x4E, 0xFF};
  b->update_texture(tex, 0, 0, 1, 1, coral);
  b->update_texture(tex, 1, 1, 1, 1, coral);  // outside: ignored
  b->begin_frame();
  // The list refers to the texture by id, so the new contents show without rebuilding it.
  b->draw_2d(l);
  b->end_frame();
  ASSERT_TRUE(b->read_pixels(img));
  EXPECT_EQ(px(img, 150, 50), "#FF5A4E");
  b->destroy_texture(tex);
  // The id is already gone here; a second destroy must raise no GL error, checked after one more,
  // empty frame.
  b->destroy_texture(tex);
  b->begin_frame();
  b->end_frame();
  EXPECT_EQ(b->gl_errors(), 0);
}

TEST_P(SdlBackendTest, RetiredTextureDrawsUntilTheFrameIsOut) {
  auto b = make(GetParam());
  ASSERT_TRUE(b);
  b->set_clear_color(*zp::Color::parse("#000000"));
  std::uint8_t coral[4] = {0xFF, 0x5A, 0x4E, 0xFF};
  TextureId tex = b->create_texture(1, 1, TextureFormat::RGBA8, coral);
  DrawList l;
  quad(l, 0, 0, 100, 100, rgba_of("#FFFFFF"), tex);
  b->retire_texture(tex);  // batched already: still drawn this frame
  b->begin_frame();
  b->draw_2d(l);
  b->end_frame();
  Image img;
  ASSERT_TRUE(b->read_pixels(img));
  EXPECT_EQ(px(img, 50, 50), "#FF5A4E");
  // Gone after the frame: an unknown id draws with the white texture.
  b->begin_frame();
  b->draw_2d(l);
  b->end_frame();
  ASSERT_TRUE(b->read_pixels(img));
  // White vertices leave the texel colour unchanged, so coral here would mean the texture had
  // outlived its frame.
  EXPECT_EQ(px(img, 50, 50), "#FFFFFF");
  EXPECT_EQ(b->gl_errors(), 0);
}

TEST_P(SdlBackendTest, GlyphAtlasTextRenders) {
  auto b = make(GetParam(), 300, 100);
  ASSERT_TRUE(b);
  FontCache fonts(*b);
  Font* f = fonts.get(BODY800_FILE, 48);
  ASSERT_NE(f, nullptr);
  DrawList l;
  float pen = 10;
  for (char32_t cp : {U'Ș', U'ț', U'ă'}) {
    GlyphQuad q{};
    float adv = 0;
    if (f->glyph(cp, q, adv)) {
      auto base = static_cast<std::uint32_t>(l.vertices.size());
      std::uint32_t c = rgba_of("#C6FF3D");
      // Glyph corners are offsets from the pen on a baseline at y = 70.
      l.vertices.push_back({pen + q.x0, 70 + q.y0, q.u0, q.v0, c});
      l.vertices.push_back({pen + q.x1, 70 + q.y0, q.u1, q.v0, c});
      l.vertices.push_back({pen + q.x1, 70 + q.y1, q.u1, q.v1, c});
      l.vertices.push_back({pen + q.x0, 70 + q.y1, q.u0, q.v1, c});
      for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) l.indices.push_back(base + i);
    }
    pen += adv;
  }
  DrawCmd cmd;
  // One command from index 0 covers all the glyphs, since they share the atlas.
  cmd.texture = f->atlas();
  cmd.alpha_texture = true;
  cmd.index_count = static_cast<std::uint32_t>(l.indices.size());
  l.cmds.push_back(cmd);
  b->begin_frame();
  b->draw_2d(l);
  b->end_frame();
  Image img;
  ASSERT_TRUE(b->read_pixels(img));
  // Only exact matches on all three channels count, so blended edge pixels are left out.
  int lime = 0;
  for (size_t i = 0; i < img.rgba.size(); i += 4)
    lime += img.rgba[i] == 0xC6 && img.rgba[i + 1] == 0xFF && img.rgba[i + 2] == 0x3D;
  EXPECT_GT(lime, 300);  // solid glyph cores in the exact colour
  EXPECT_EQ(b->gl_errors(), 0);
}

INSTANTIATE_TEST_SUITE_P(Contexts, SdlBackendTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Gles3" : "Core33"; });

TEST(SdlBackend, InjectedEventsComeFirst) {
  auto b = make();
  ASSERT_TRUE(b);
  InputEvent ev;
  ev.type = EventType::PointerDown;
  ev.x = 5;
  b->inject(ev);
  InputEvent out;
  ASSERT_TRUE(b->poll_event(out));
  EXPECT_EQ(out.type, EventType::PointerDown);
  EXPECT_FLOAT_EQ(out.x, 5.f);
  double t0 = b->now();
  EXPECT_GE(b->now(), t0);
}

TEST(SdlBackend, TextInputFollowsTheFocusedField) {
  auto b = make();
  ASSERT_TRUE(b);
  // SDL 2 turns text input on by itself at video start where there is no screen keyboard, so the
  // backend has to turn it off.
  EXPECT_FALSE(SDL_IsTextInputActive());  // off until a field asks
  b->start_text_input();
  EXPECT_TRUE(SDL_IsTextInputActive());
  b->stop_text_input();
  EXPECT_FALSE(SDL_IsTextInputActive());
}

TEST(SdlBackend, FixedStepClockAdvancesPerFrame) {
  auto b = make();
  ASSERT_TRUE(b);
  b->set_fixed_step(0.25);
  double t0 = b->now();
  for (int i = 0; i < 4; ++i) {
    b->begin_frame();
    b->end_frame();
  }
  // Four frames of 0.25 s make 1.0, however little real time the loop took.
  EXPECT_DOUBLE_EQ(b->now() - t0, 1.0);
  b->set_fixed_step(0);
  EXPECT_GE(b->now(), 0.0);
}

TEST(SdlBackend, ResizeReportsTheNewDrawableSize) {
  auto b = make();
  ASSERT_TRUE(b);
  b->set_window_size(300, 500);
  InputEvent ev;
  bool resized = false;
  // The size change may arrive late, so this polls for about 100 ms (20 rounds of 5 ms). Testing
  // resized before poll_event matters: another poll could overwrite ev, which is read below.
  for (int i = 0; i < 20 && !resized; ++i) {
    while (!resized && b->poll_event(ev)) resized = ev.type == EventType::Resized;
    if (!resized) SDL_Delay(5);
  }
  ASSERT_TRUE(resized);
  EXPECT_EQ(ev.width, 300);
  EXPECT_EQ(ev.height, 500);
  EXPECT_EQ(b->width(), 300);
  EXPECT_EQ(b->height(), 500);
  b->begin_frame();
  b->end_frame();
  Image img;
  ASSERT_TRUE(b->read_pixels(img));
  EXPECT_EQ(img.width, 300);
  EXPECT_EQ(img.height, 500);
}
