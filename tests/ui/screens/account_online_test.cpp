// A new player against the real server: registers on the login screen,
// chooses a name on the username screen, and is still logged in at the next
// start.
#include <stdlib.h>

#include "account_fixture.hpp"
#include "engine/device/device.hpp"
#include "engine/scene/scene_registry.hpp"
#include "ui/nav/services.hpp"
#include "ui/screens/account_screens.hpp"
#include "engine/ui/widgets.hpp"
#include "net/loop.hpp"
#include "net/net.hpp"
#include "net/socket.hpp"
#include "net/api.hpp"
#include "net/session.hpp"
#include "net/version_gate.hpp"
#include "ui/nav/router.hpp"
#include "server/test_server.hpp"
#include "ui/screens/login_screen.hpp"
#include "ui/screens/username_screen.hpp"

namespace zp {
namespace {

// The services on the test's tree, then where the stored session lands: a
// small start-up of the account screens alone (the version check, the
// socket of a logged-in player, a fresh user record).
std::unique_ptr<Services> start_account_screens(eng::SceneTree& tree, eng::SceneRegistry& registry, eng::Device& device,
                                                std::string_view screen) {
  auto services = std::make_unique<Services>(tree, registry);
  register_account_screens(registry);
  install_online_services(*services, tree, device.args());
  services->start(device);
  // Close codes that end a session or a build act wherever the player is.
  static eng::ScopedConnection close_codes;
  close_codes = Socket::instance().state_changed.connect([](const std::string& state) {
    const int code = Socket::instance().last_close_code;
    if (Router::is_session_lost(state, code)) Router::session_invalid();
    else if (Router::is_outdated(state, code)) Router::outdated();
  });
  if (screen == "start") {
    VersionGate::check();
    if (Session::instance().is_logged_in()) {
      Socket::instance().connect_session();
      // A fresh user record; a token the server no longer knows ends on the login screen.
      Api::me().then([](const ApiResponse& r) {
        if (r.status == 401) {
          Router::session_invalid();
          return;
        }
        auto user = r.data.find("user");
        if (r.ok && user != r.data.end() && user->is_object() && Session::instance().is_logged_in())
          Session::instance().set_login(Session::instance().token, *user);
      });
    }
    Router::go(Router::landing());
  } else {
    Router::go(screen);
  }
  return services;
}

struct AccountOnline : test::AccountFixture {
  test::TestServer server;
  void SetUp() override {
    AccountFixture::SetUp();
    ::setenv(Net::ENV_VAR, server.base().c_str(), 1);
    Net::reset();
    Api::attach(tree);
    Socket::instance().attach(tree);
  }
  void TearDown() override {
    Socket::instance().disconnect_session();
    ::unsetenv(Net::ENV_VAR);
    Net::reset();
    AccountFixture::TearDown();
  }
  void type(UsernameScreen* s, const std::string& text) {
    s->name_field().set_text(text);
    s->name_field().text_changed.emit(text);
  }
};

TEST_F(AccountOnline, RegisterChooseANameAndComeBackLoggedIn) {
  // Someone already holds the name in other letter case.
  const std::string other = server.signup("first@example.ro");
  ASSERT_FALSE(other.empty());
  ASSERT_EQ(server.call("POST", "/api/me/username", {{"username", "Keeper_1"}}, other).status, 200);

  auto* login = show(std::make_unique<LoginScreen>());
  login->register_tab().press();
  login->email_field().set_text("  new@example.ro ");
  login->password_field().set_text("short");
  login->submit();
  EXPECT_EQ(login->error_line().text(), err("weak_password"));
  login->password_field().set_text("password1");
  login->submit();
  ASSERT_TRUE(test::run_until(
      tree, [&] { return !login->busy(); }, 15));
  EXPECT_EQ(login->routed_to, "username");
  ASSERT_TRUE(Session::instance().is_logged_in());
  EXPECT_TRUE(test::run_until(
      tree, [] { return Socket::instance().state == "online"; }, 10));

  // Registering the same address again is refused with its text.
  Session saved = Session::instance();
  auto* again = show(std::make_unique<LoginScreen>());
  again->set_register_mode(true);
  again->email_field().set_text("NEW@example.ro");
  again->password_field().set_text("password1");
  again->submit();
  ASSERT_TRUE(test::run_until(
      tree, [&] { return !again->busy(); }, 15));
  EXPECT_EQ(again->error_line().text(), err("email_taken"));
  EXPECT_EQ(Session::instance().token, saved.token);

  auto* name = show(std::make_unique<UsernameScreen>());
  type(name, "keeper_1");
  ASSERT_TRUE(test::run_until(
      tree, [&] { return name->status_line().text() != tr("username.checking"); }, 10));
  EXPECT_EQ(name->status_line().text(), err("username_taken"));
  type(name, "Keeper_2");
  ASSERT_TRUE(test::run_until(
      tree, [&] { return !name->approved().empty(); }, 10));
  name->done();
  ASSERT_TRUE(test::run_until(
      tree, [&] { return !name->routed_to.empty(); }, 10));
  EXPECT_EQ(name->routed_to, "tutorial");

  // The next start: the file alone logs the player in, name and all.
  Session next;
  next.path = Session::instance().path;
  next.pass_phrase = "device-test";
  ASSERT_TRUE(next.load());
  EXPECT_EQ(next.user["username"], "Keeper_2");
  EXPECT_EQ(Router::route_for(next.token, next.user), "menu");

  // A bad password on the login tab shows its text.
  Session::instance().token.clear();
  auto* bad = show(std::make_unique<LoginScreen>());
  bad->email_field().set_text("new@example.ro");
  bad->password_field().set_text("password2");
  bad->submit();
  ASSERT_TRUE(test::run_until(
      tree, [&] { return !bad->busy(); }, 15));
  EXPECT_EQ(bad->error_line().text(), err("bad_credentials"));
}

}  // namespace
}  // namespace zp

namespace zp {
namespace {

// The program's first screen from the stored session, with the game's services.
struct StartOnline : ::testing::Test {
  std::filesystem::path dir = test::temp_dir("start");
  test::TestServer server;
  eng::SceneTree tree;
  eng::SceneRegistry registry;
  eng::Device device;
  std::unique_ptr<Services> services;
  void SetUp() override {
    eng::io::set_user_dir(dir.string() + "/");
    ::setenv(Net::ENV_VAR, server.base().c_str(), 1);
    Session::instance().path.clear();
  }
  void TearDown() override {
    Socket::instance().disconnect_session();
    services.reset();
    Router::hooks() = {};
    Session::instance().clear();
    ::unsetenv(Net::ENV_VAR);
    Net::reset();
    std::filesystem::remove_all(dir);
  }
  std::string shown() const {
    return tree.current_scene() ? std::string(Router::screen_of(tree.current_scene()->name())) : std::string();
  }
  void start() { services = start_account_screens(tree, registry, device, "start"); }
  // A session file as an earlier run left it.
  void stored(const std::string& token, nlohmann::json user) {
    Session s;
    s.path = eng::io::user_path(Session::FILE_NAME);
    s.pass_phrase = device.device_id();
    s.set_login(token, std::move(user));
  }
};

TEST_F(StartOnline, LandsWhereTheStoredSessionSays) {
  start();
  ASSERT_TRUE(test::run_until(
      tree, [&] { return shown() == "login"; }, 5));
  services.reset();

  const std::string token = server.signup("back@example.ro");
  ASSERT_EQ(server.call("POST", "/api/me/username", {{"username", "Back_1"}}, token).status, 200);
  stored(token, {{"username", "Back_1"}});
  Settings earlier("en_US", eng::io::user_path(Settings::FILE_NAME));
  earlier.set_value("tutorial_done", SettingValue(true));
  start();
  ASSERT_TRUE(test::run_until(
      tree, [&] { return shown() == "menu"; }, 5))
      << shown();
  EXPECT_TRUE(test::run_until(
      tree, [] { return Socket::instance().state == "online"; }, 10));
}

TEST_F(StartOnline, ATokenTheServerForgotEndsOnLogin) {
  stored("forgotten-token", {{"username", "Gone_1"}});
  start();
  ASSERT_TRUE(test::run_until(
      tree, [&] { return shown() == "login"; }, 10))
      << shown();
  EXPECT_FALSE(Session::instance().is_logged_in());
  EXPECT_FALSE(eng::io::file_exists(eng::io::user_path(Session::FILE_NAME)));
}

}  // namespace
}  // namespace zp
