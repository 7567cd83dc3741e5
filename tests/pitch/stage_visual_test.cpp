// The whole stadium drawn on a real GL context (offscreen SDL, Mesa), looked at
// as a player would: grass below, white goal frame, lit floodlights above.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <stb/stb_image_write.h>

#include "engine/gfx/renderer3d.hpp"
#include "engine/scene/scene_tree.hpp"
#include "engine/sdl/sdl_backend.hpp"
#include "pitch/stage/stage.hpp"

using namespace zp;

namespace {

struct Rgb {
  float r, g, b;
};

class StageVisual : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    eng::SdlBackendOptions o;
    o.width = 270;
    o.height = 480;
    o.hidden = true;
    o.vsync = false;
    o.keep_last_frame = true;
    std::string err;
    backend = eng::SdlBackend::create(o, &err);
    ASSERT_NE(backend, nullptr) << err;
    renderer = std::make_unique<eng::Renderer3D>();
    auto s = std::make_unique<Stage>();
    stage = s.get();
    tree.change_scene(std::move(s));
  }

  eng::Image draw(const std::string& name, int frames = 3) {
    eng::Image img;
    for (int i = 0; i < frames; ++i) {
      tree.frame(1.0 / 60);
      backend->begin_frame();
      renderer->settings.resolution_scale = stage->resolution_scale();
      renderer->render(*stage, *stage->camera, stage->environment, backend->width(), backend->height(),
                       tree.game_time());
      backend->end_frame();
    }
    EXPECT_TRUE(backend->read_pixels(img));
    EXPECT_EQ(renderer->error(), "");
    const std::filesystem::path dir = ZP_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    stbi_write_png((dir / (name + ".png")).string().c_str(), img.width, img.height, 4, img.rgba.data(), img.width * 4);
    return img;
  }
  static Rgb at(const eng::Image& img, glm::vec2 p) {
    const int x = std::clamp(int(p.x), 0, img.width - 1), y = std::clamp(int(p.y), 0, img.height - 1);
    const auto* c = &img.rgba[(std::size_t(y) * std::size_t(img.width) + std::size_t(x)) * 4];
    return {c[0] / 255.f, c[1] / 255.f, c[2] / 255.f};
  }
  glm::vec2 screen(glm::vec3 w) const { return *stage->camera->project(w, backend->width(), backend->height()); }
  // Share of the pixels in rows [y0, y1) whose green clearly leads.
  static double green_share(const eng::Image& img, int y0, int y1) {
    int n = 0, g = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < img.width; x += 2) {
        const auto* c = &img.rgba[(std::size_t(y) * std::size_t(img.width) + std::size_t(x)) * 4];
        ++n;
        g += c[1] > c[0] + 20 && c[1] > c[2] + 20;
      }
    return double(g) / n;
  }

  std::unique_ptr<eng::SdlBackend> backend;
  std::unique_ptr<eng::Renderer3D> renderer;
  eng::SceneTree tree;
  Stage* stage = nullptr;
};

TEST_F(StageVisual, ShooterViewLooksLikeTheFloodlitPitch) {
  const eng::Image img = draw("stage_shooter");
  EXPECT_GT(green_share(img, img.height * 6 / 10, img.height), 0.5) << "grass fills the lower part";
  // The crossbar, white, above the goal centre; the right post's middle.
  const Rgb bar = at(img, screen({1.5f, 2.5f, 0}));
  EXPECT_GT(std::min({bar.r, bar.g, bar.b}), 0.5f);
  const Rgb post = at(img, screen({3.72f, 1.0f, 0}));
  EXPECT_GT(std::min({post.r, post.g, post.b}), 0.5f);
  // A floodlight's lamp head shines; the night sky beside it is dark blue.
  const Rgb lamp = at(img, screen({9, 15.5f, -28}));
  EXPECT_GT(lamp.r + lamp.g + lamp.b, 2.4f);
  const Rgb sky = at(img, {img.width / 2.0f, 4});
  EXPECT_LT(sky.r, 0.2f);
  EXPECT_GT(sky.b, sky.r);
  EXPECT_LT(renderer->stats().draw_calls, 120);
}

TEST_F(StageVisual, KeeperViewSeesThePitchPastTheKeeper) {
  stage->show_view(CameraRig::KEEPER_VIEW);
  const eng::Image img = draw("stage_keeper");
  EXPECT_GT(green_share(img, img.height * 6 / 10, img.height), 0.5);
  // Through where the back net would be, the grass shows: the net layer is off.
  const Rgb spot_area = at(img, screen({0, 0.02f, 9}));
  EXPECT_GT(spot_area.g, spot_area.r);
}

TEST_F(StageVisual, EconomicModeDrawsASmallerTargetAndStillThePitch) {
  stage->apply_graphics(true);
  const eng::Image img = draw("stage_economic");
  EXPECT_EQ(renderer->stats().target_width, int(std::lround(backend->width() * 0.75)));
  EXPECT_GT(green_share(img, img.height * 6 / 10, img.height), 0.5);
}

}  // namespace
