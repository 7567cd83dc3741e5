#include "boot/game_app.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "audio/audio.hpp"
#include "engine/app/app.hpp"
#include "engine/backend/headless/headless_backend.hpp"
#include "engine/device/device.hpp"
#include "engine/io/files.hpp"
#include "i18n/tr.hpp"
#include "net/session.hpp"
#include "settings/settings.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/nav/scene_loader.hpp"

namespace zp {
namespace {

TEST(GameApp, StartsTheServicesAndBootsToLoginWhereBackQuits) {
  const auto dir = std::filesystem::temp_directory_path() / ("zp_game_app_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  eng::io::set_user_dir(dir.string() + "/");
  // Nothing listens there: the version check fails at once, without a network.
  ::setenv("PELLAR_TEST_SERVER", "http://127.0.0.1:1", 1);
  {
    eng::HeadlessBackend backend;
    eng::App app(backend, nullptr);
    eng::Device device;
    device.set_args(std::vector<std::string>{"lang=ro"});
    UiKit::set_args(device.args());
    GameApp game(app, device, GameApp::Options{false, {}});
    game.start();
    ASSERT_NE(Audio::instance(), nullptr);
    EXPECT_EQ(Tr::instance().lang(), "ro");
    app.run(5);
    ASSERT_NE(app.tree().current_scene(), nullptr);
    EXPECT_EQ(app.tree().current_scene()->name(), "scenes/ui/login");

    // Every kit button's click reaches the audio service.
    const auto before = Audio::instance()->sfx_count();
    UiKit::play_click();
    EXPECT_EQ(Audio::instance()->sfx_count(), before + 1);

    // The back key goes through the router: back on the login screen ends the app.
    EXPECT_FALSE(device.quit_requested());
    app.back_requested.emit();
    EXPECT_TRUE(device.quit_requested());
  }
  EXPECT_EQ(Audio::instance(), nullptr);
  EXPECT_EQ(SceneLoader::instance(), nullptr);
  UiKit::set_args({});
  ::unsetenv("PELLAR_TEST_SERVER");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zp
