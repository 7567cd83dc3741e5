/*
 * Points the shared Settings, Tr, Session and Router hooks at state of one test, and takes them
 * back afterwards. show hands a screen to the tree and frames lets it run, while FakeCalls keeps
 * the promise behind each call so the test picks when and in which order answers arrive.
 */
#pragma once
// A real scene tree with one account screen on it, the English texts, a
// temporary user folder and replaceable calls answered by the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/io/files.hpp"
#include "engine/scene/scene_tree.hpp"
#include "i18n/tr.hpp"
#include "net/api.hpp"
#include "net/session.hpp"
#include "settings/settings.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/nav/router.hpp"

namespace zp::test {

// Calls the screen made, each answered when the test says so.
struct FakeCalls {
  struct Call {
    std::string arg;
    eng::Promise<ApiResponse> promise;
  };
  std::vector<Call> calls;
  // The caller gets the future and the promise stays here, so the call is pending until answer is
  // given its index.
  Api::Call make(const std::string& arg) {
    auto [p, f] = eng::make_future<ApiResponse>();
    calls.push_back({arg, p});
    return f;
  }
  void answer(std::size_t i, ApiResponse r) { calls.at(i).promise.set(std::move(r)); }
};

// The ok flag follows from the status: 204 gives true, 404 false.
inline ApiResponse reply(int status, nlohmann::json data = nlohmann::json::object()) {
  return {status >= 200 && status <= 299, status, std::move(data)};
}

struct AccountFixture : ::testing::Test {
  std::filesystem::path dir;
  eng::SceneTree tree;
  std::unique_ptr<Settings> settings;
  int quits = 0;

  void SetUp() override {
    // The counter separates tests in one process, the process id separates runs side by side.
    static int n = 0;
    dir = std::filesystem::temp_directory_path() /
          ("zp_account_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
    std::filesystem::create_directories(dir);
    eng::io::set_user_dir(dir.string() + "/");
    settings = std::make_unique<Settings>("en_US", (dir / "settings.cfg").string());
    Settings::set_instance(settings.get());
    Tr::instance().reload();
    Tr::instance().set_lang("en");
    Session& s = Session::instance();
    s.path = (dir / "session.cfg").string();
    s.pass_phrase = "device-test";
    s.token.clear();
    s.user = nlohmann::json::object();
    Router::hooks().quit = [this] { ++quits; };
    UiKit::set_args({});
  }
  void TearDown() override {
    // The screen leaves first, while the settings and hooks it may use are still in place.
    tree.change_scene(nullptr);
    frames(1);
    Router::hooks() = {};
    // The fixture owns the settings, so the shared pointer must not outlive them.
    Settings::set_instance(nullptr);
    Session::instance().clear();
    Session::instance().path.clear();
    UiKit::set_args({});
    std::filesystem::remove_all(dir);
  }
  // The tree takes ownership; the returned pointer is good only while the screen stays in the
  // tree.
  template <class S>
  S* show(std::unique_ptr<S> screen) {
    S* raw = screen.get();
    // Set before the screen enters the tree, so that it cannot route away on its first frame.
    raw->navigate = false;
    tree.change_scene(std::move(screen));
    frames(1);
    return raw;
  }
  void frames(int n, double dt = 1.0 / 60) {
    for (int i = 0; i < n; ++i) tree.frame(dt);
  }
  static std::string err(const char* code) { return Tr::instance().err(code); }
};

}  // namespace zp::test
