// The shell's own pictures on the headless backend: a stand-in screen, and
// the loading card in front of a heavy load. The PNGs land in the build's
// shots/ folder for a person to look at.
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "engine/app/app.hpp"
#include "engine/backend/headless/headless_backend.hpp"
#include "engine/io/files.hpp"
#include "engine/text/font.hpp"
#include "i18n/tr.hpp"
#include "ui/nav/loading_card.hpp"
#include "ui/nav/router.hpp"
#include "ui/nav/services.hpp"

namespace zp {
namespace {

namespace fs = std::filesystem;

struct Rgb {
  int r, g, b;
};

Rgb at(const eng::Image& img, int x, int y) {
  const auto* p = &img.rgba[(static_cast<std::size_t>(y) * img.width + x) * 4];
  return {p[0], p[1], p[2]};
}
bool near(Rgb a, const char* hex, int tol = 24) {
  Color c = *Color::parse(hex);
  return std::abs(a.r - int(c.r * 255)) <= tol && std::abs(a.g - int(c.g * 255)) <= tol &&
         std::abs(a.b - int(c.b * 255)) <= tol;
}
int count_near(const eng::Image& img, int x0, int y0, int x1, int y1, const char* hex) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += near(at(img, x, y), hex) ? 1 : 0;
  return n;
}
void save(const eng::Image& img, const std::string& name) {
  fs::create_directories(ZP_SHOTS_DIR);
  std::vector<std::uint8_t> px = img.rgba;
  for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  const std::string path = std::string(ZP_SHOTS_DIR) + "/" + name;
  ASSERT_TRUE(stbi_write_png(path.c_str(), img.width, img.height, 4, px.data(), img.width * 4)) << path;
}

struct ShellVisual : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("zp_nav_visual_" + std::to_string(::getpid()));
  eng::HeadlessBackend backend{540, 960};
  eng::FontCache cache{backend};
  eng::FontCacheSource fonts{cache};
  std::unique_ptr<eng::App> app;
  std::unique_ptr<Services> services;

  void SetUp() override {
    fs::create_directories(dir);
    eng::io::set_user_dir(dir.string() + "/");
    app = std::make_unique<eng::App>(backend, &fonts);
    services = std::make_unique<Services>(app->tree(), app->scenes());
    services->start(DeviceFacts{"ro_RO", "", {}, {}});
  }
  void TearDown() override {
    services.reset();
    app.reset();
    Router::hooks() = {};
    fs::remove_all(dir);
  }
  eng::Image shot() {
    eng::Image img;
    EXPECT_TRUE(backend.read_pixels(img));
    return img;
  }
};

TEST_F(ShellVisual, PlaceholderSaysWhichScreenItStandsFor) {
  Router::go("leaderboard");
  app->run(2);
  eng::Image img = shot();
  save(img, "nav_placeholder_leaderboard.png");
  EXPECT_TRUE(near(at(img, 5, 950), "#0B1630"));  // the kit's backdrop fades to night at the bottom
  // The screen's name in lime across the middle.
  EXPECT_GT(count_near(img, 0, 380, 540, 480, "#C6FF3D"), 300);

  // The window's back request (Escape on a desktop) leaves a stand-in for the menu.
  services->listen_back(app->back_requested);
  eng::InputEvent back;
  back.type = eng::EventType::Back;
  backend.push(back);
  app->run(1);
  EXPECT_EQ(app->tree().current_scene()->name(), "scenes/ui/main_menu");
  save(shot(), "nav_placeholder_menu.png");
}

TEST_F(ShellVisual, LoadingCardCoversTheHeavyLoad) {
  Router::go("settings");
  app->run(1);
  Router::go("match");
  app->run(1);
  ASSERT_TRUE(services->loader().card_visible());
  eng::Image img = shot();
  save(img, "nav_loading_card.png");
  // Night everywhere but the ring and its line; the lime ring in the middle.
  EXPECT_TRUE(near(at(img, 5, 5), "#0B1630"));
  EXPECT_EQ(count_near(img, 0, 380, 540, 440, "#C6FF3D"), 0);  // the settings title is hidden
  EXPECT_GT(count_near(img, 230, 440, 310, 520, "#C6FF3D"), 150);
  // Its text, in warm white, under the ring.
  EXPECT_GT(count_near(img, 150, 530, 390, 570, "#FFF8EC"), 40);
  EXPECT_EQ(services->loader().card()->text(), "Se încarcă…");

  for (int i = 0; i < 200 && services->loader().card_visible(); ++i) {
    app->run(1);
    usleep(2000);
  }
  EXPECT_FALSE(services->loader().card_visible());
  app->run(1);
  save(shot(), "nav_after_load_match.png");
  EXPECT_EQ(app->tree().current_scene()->name(), "scenes/match/match");
}

}  // namespace
}  // namespace zp
