#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <memory>
#include <string>

#include "engine/io/files.hpp"
#include "engine/scene/scene_registry.hpp"
#include "engine/scene/scene_tree.hpp"
#include "net/session.hpp"
#include "ui/nav/placeholders.hpp"
#include "ui/nav/router.hpp"
#include "ui/nav/scene_loader.hpp"
#include "ui/nav/screen.hpp"

namespace zp::test {

// A real scene tree with the stand-in screens and a loader made the
// process-wide one; the user data folder is a fresh temporary one.
struct NavFixture : ::testing::Test {
  std::filesystem::path dir;
  eng::SceneTree tree;
  eng::SceneRegistry registry;
  std::unique_ptr<SceneLoader> loader;
  int quits = 0, disconnects = 0, force_blocks = 0;
  bool blocked = false;
  std::string pending_code;

  void SetUp() override {
    static int n = 0;
    dir = std::filesystem::temp_directory_path() / ("zp_nav_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
    std::filesystem::create_directories(dir);
    eng::io::set_user_dir(dir.string() + "/");
    register_placeholder_screens(registry);
    loader = std::make_unique<SceneLoader>(tree, registry);
    loader->build_card();
    SceneLoader::set_instance(loader.get());
    Router::Hooks& h = Router::hooks();
    h.quit = [this] { ++quits; };
    h.disconnect_socket = [this] { ++disconnects; };
    h.force_block = [this] {
      ++force_blocks;
      blocked = true;
    };
    h.version_blocked = [this] { return blocked; };
    h.pending_room_code = [this] { return pending_code; };
    Session::instance().path = (dir / "session.cfg").string();
  }
  void TearDown() override {
    Router::hooks() = {};
    SceneLoader::set_instance(nullptr);
    loader.reset();
    Session::instance().clear();
    Session::instance().path.clear();
    std::filesystem::remove_all(dir);
  }

  // The screen name shown now ("" for a scene outside the table).
  std::string shown() const {
    eng::Node* cur = tree.current_scene();
    return cur ? std::string(Router::screen_of(cur->name())) : std::string();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) tree.frame(1.0 / 60);
  }
  // Runs frames until the screen shows (a background load on its worker), at most ~2 s.
  bool wait_for(std::string_view name) {
    for (int i = 0; i < 1000 && shown() != name; ++i) {
      frames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return shown() == name;
  }
  // Shows a screen at once, without the loader's rules.
  void show_now(std::string_view name) {
    std::string path(Router::scene_path(name));
    auto scene = registry.instantiate(path);
    scene->set_name(path);
    tree.change_scene(std::move(scene));
  }
};

}  // namespace zp::test
