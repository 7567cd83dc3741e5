// Pictures of the login and username screens on the headless backend, in the
// states their developer arguments give. The PNGs land in the build's shots/
// folder for a person to look at; the checks catch a blank or mis-coloured screen.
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
#include "net/session.hpp"
#include "settings/settings.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/screens/login_screen.hpp"
#include "ui/screens/username_screen.hpp"

namespace zp {
namespace {

namespace fs = std::filesystem;

// Counts the pixels in the box from (x0, y0) up to but not including (x1, y1) whose red, green and
// blue each lie within tol of c; alpha is ignored. Nothing clips the box, so it must fit inside
// the image. A channel of 1.0 becomes 255, so the default tol accepts 225 to 255.
int count_near(const eng::Image& img, int x0, int y0, int x1, int y1, Color c, int tol = 30) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const auto* p = &img.rgba[(static_cast<std::size_t>(y) * img.width + x) * 4];
      n += std::abs(p[0] - int(c.r * 255)) <= tol && std::abs(p[1] - int(c.g * 255)) <= tol &&
           std::abs(p[2] - int(c.b * 255)) <= tol;
    }
  return n;
}

struct AccountVisual : ::testing::Test {
  // The process id keeps test processes running at the same time out of each other's directory.
  fs::path dir = fs::temp_directory_path() / ("zp_account_visual_" + std::to_string(::getpid()));
  // Each of the next members is built on the one before it, so their order matters.
  eng::HeadlessBackend backend{540, 960};
  eng::FontCache cache{backend};
  eng::FontCacheSource fonts{cache};
  std::unique_ptr<eng::App> app;
  Settings settings{"en_US", ""};

  void SetUp() override {
    fs::create_directories(dir);
    eng::io::set_user_dir(dir.string() + "/");
    settings.path = (dir / "settings.cfg").string();
    // Only a pointer to this fixture's member is handed over, so TearDown has to clear it.
    Settings::set_instance(&settings);
    Tr::instance().reload();
    Tr::instance().set_lang("en");
    app = std::make_unique<eng::App>(backend, &fonts);
  }
  void TearDown() override {
    // The app goes first, while the settings and the directory its screens were given still exist.
    app.reset();
    UiKit::set_args({});
    Settings::set_instance(nullptr);
    fs::remove_all(dir);
  }
  template <class S>
  S* show(std::vector<std::string> args) {
    // The arguments are set before the screen is constructed, so it can read them there or on
    // entering the tree.
    UiKit::set_args(std::move(args));
    auto s = std::make_unique<S>();
    // The tree takes ownership below, so this pointer is good only until another scene replaces
    // this one.
    S* raw = s.get();
    raw->navigate = false;
    app->tree().change_scene(std::move(s));
    app->run(3);
    return raw;
  }
  eng::Image shot(const std::string& name) {
    eng::Image img;
    EXPECT_TRUE(backend.read_pixels(img));
    fs::create_directories(ZP_SHOTS_DIR);
    std::vector<std::uint8_t> px = img.rgba;
    // Alpha is every fourth byte, starting at index 3. It is made opaque in the saved copy only;
    // the returned image keeps what the backend gave.
    for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 255;
    const std::string path = std::string(ZP_SHOTS_DIR) + "/" + name;
    EXPECT_TRUE(stbi_write_png(path.c_str(), img.width, img.height, 4, px.data(), img.width * 4)) << path;
    return img;
  }
};

TEST_F(AccountVisual, LoginTabs) {
  show<LoginScreen>({});
  eng::Image img = shot("login.png");
  // The lime brand line at the top and the lime submit button further down.
  EXPECT_GT(count_near(img, 0, 60, 540, 160, UiKit::LIME), 1500);
  EXPECT_EQ(count_near(img, 0, 380, 540, 960, UiKit::CORAL), 0);

  auto* s = show<LoginScreen>({"tab=register", "error=email_taken"});
  EXPECT_TRUE(s->register_mode());
  img = shot("login_register_error.png");
  EXPECT_GT(count_near(img, 0, 380, 540, 960, UiKit::CORAL), 200);  // the error line
}

TEST_F(AccountVisual, UsernameStates) {
  // The session is shared by the whole process, so the token is cleared again at the end.
  Session::instance().token = "tok";
  show<UsernameScreen>({});
  eng::Image img = shot("username.png");
  EXPECT_EQ(count_near(img, 0, 0, 540, 960, UiKit::CORAL), 0);

  auto* s = show<UsernameScreen>({"name=Portar_7"});
  EXPECT_FALSE(s->done_button().disabled());
  img = shot("username_free.png");
  EXPECT_GT(count_near(img, 0, 300, 540, 960, UiKit::LIME), 2000);  // "free" and the live button

  s = show<UsernameScreen>({});
  s->name_field().set_text("Ană!");
  // The signal is emitted by hand so that the screen's check of the typed name is sure to run.
  s->name_field().text_changed.emit("Ană!");
  app->run(2);
  img = shot("username_chars.png");
  EXPECT_GT(count_near(img, 0, 300, 540, 960, UiKit::CORAL), 200);

  // This flag is static, so it can be set before show() builds the screen that reads it.
  UsernameScreen::change_mode = true;
  show<UsernameScreen>({});
  shot("username_change.png");
  Session::instance().token.clear();
}

}  // namespace
}  // namespace zp
