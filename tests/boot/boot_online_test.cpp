// Start-up and the main menu against the real game server on a loopback
// port: the stored session reaches the menu online, quick play opens the
// search, log-out ends the token on the server; a build below the server's
// minimum lands on the update screen with the socket closed.
#include <stdlib.h>

#include "boot/boot.hpp"
#include "net/api.hpp"
#include "../ui/screens/account_fixture.hpp"
#include "net/loop.hpp"
#include "net/net.hpp"
#include "net/socket.hpp"
#include "net/version_gate.hpp"
#include "match/scene/match_scene.hpp"
#include "match/online/net_match_controller.hpp"
#include "server/player.hpp"
#include "server/test_server.hpp"
#include "ui/screens/main_menu.hpp"

namespace zp {
namespace {

struct BootOnline : test::AccountFixture {
  std::unique_ptr<test::TestServer> server;

  void start(server::ApiConfig cfg = test::fast_config(), bool stepped = false) {
    server = std::make_unique<test::TestServer>(cfg, std::filesystem::path{}, server::ListenOptions{},
                                                server::LobbyConfig{}, stepped);
    ::setenv(Net::ENV_VAR, server->base().c_str(), 1);
    Net::reset();
    Api::attach(tree);
    Socket::instance().attach(tree);
    Router::hooks().disconnect_socket = [] { Socket::instance().disconnect_session(); };
    Router::hooks().version_blocked = [] { return VersionGate::blocked; };
  }
  void SetUp() override {
    AccountFixture::SetUp();
    VersionGate::reset();
  }
  void TearDown() override {
    MatchScene::pending_controller.reset();
    Socket::instance().disconnect_session();
    test::run_for(tree, 0.05);
    ::unsetenv(Net::ENV_VAR);
    Net::reset();
    VersionGate::reset();
    AccountFixture::TearDown();
    server.reset();
  }
  // A player with a name, logged in as the login screen leaves it.
  void sign_in(const std::string& email, const std::string& name) {
    const std::string token = server->signup(email);
    ASSERT_FALSE(token.empty());
    ASSERT_EQ(server->call("POST", "/api/me/username", {{"username", name}}, token).status, 200);
    Session::instance().set_login(token, {{"username", name}});
    settings->set_value("tutorial_done", true);
  }
};

TEST_F(BootOnline, StoredSessionReachesTheMenuOnlineAndLogoutEndsTheToken) {
  start();
  sign_in("ana@example.ro", "Ana_9");
  auto* boot = show(std::make_unique<Boot>());
  ASSERT_TRUE(test::run_until(
      tree, [&] { return boot->done(); }, 10));
  EXPECT_EQ(boot->routed_to, "menu");
  EXPECT_GE(boot->greeting_waited(), Boot::HELLO_WAIT_S);
  EXPECT_EQ(Socket::instance().state, "online");
  EXPECT_TRUE(VersionGate::checked);
  EXPECT_FALSE(VersionGate::blocked);
  // The server's record replaced the stored one.
  EXPECT_EQ(Session::instance().user.value("elo", 0), 1000);

  auto* menu = show(std::make_unique<MainMenu>());
  EXPECT_EQ(menu->notice(), MainMenu::Notice::Hidden);
  EXPECT_EQ(menu->name_text(), "ANA_9");
  ASSERT_TRUE(test::run_until(
      tree, [] { return Api::in_flight() == 0; }, 10));
  EXPECT_EQ(menu->elo_text(), "1000");
  EXPECT_FALSE(menu->badge_visible());
  menu->press_quick_play();
  EXPECT_EQ(menu->routed_to, "search");

  const std::string token = Session::instance().token;
  menu->logout();
  EXPECT_FALSE(Session::instance().is_logged_in());
  EXPECT_EQ(menu->routed_to, "login");
  ASSERT_TRUE(test::run_until(
      tree, [] { return Api::in_flight() == 0; }, 10));
  EXPECT_EQ(server->call("GET", "/api/me", nullptr, token).status, 401);
}

TEST_F(BootOnline, BlockedBuildGoesToTheUpdateScreenWithTheSocketClosed) {
  server::ApiConfig cfg = test::fast_config();
  cfg.min_code = 99999999;
  cfg.latest_code = 99999999;
  cfg.latest_name = "9.9.9";
  start(cfg);
  sign_in("ana@example.ro", "Ana_9");
  auto* boot = show(std::make_unique<Boot>());
  ASSERT_TRUE(test::run_until(
      tree, [&] { return boot->done(); }, 10));
  EXPECT_EQ(boot->routed_to, "update");
  EXPECT_TRUE(VersionGate::blocked);
  EXPECT_FALSE(Socket::instance().wanted());
  EXPECT_EQ(Router::resolve("settings"), "update");
}

TEST_F(BootOnline, AMatchStillRunningIsResumedFromTheGreeting) {
  // The match's clock stands still, so no deadline moves it on past the resume being looked at.
  start(test::fast_config(), true);
  // The player's last run left a room match going; its app died mid-match.
  test::Player ana(*server, "ana_resume"), bob(*server, "bob_resume");
  ana.send(proto::room_create());
  const std::string code = ana.expect("room_created")["code"];
  bob.send(proto::room_join(code));
  const std::string match_id = ana.expect("match_start")["matchId"];
  bob.expect("match_start");
  ana.drop();
  bob.expect("opponent_away");

  Session::instance().set_login(ana.token(), {{"username", "ana_resume"}});
  settings->set_value("tutorial_done", true);
  auto* boot = show(std::make_unique<Boot>());
  ASSERT_TRUE(test::run_until(
      tree, [&] { return boot->done(); }, 10));
  EXPECT_EQ(boot->routed_to, "match");
  EXPECT_LT(boot->greeting_waited(), Boot::HELLO_WAIT_S);
  // The greeting's record was stored, and the match screen gets the match as it stands.
  EXPECT_EQ(Session::instance().user.value("username", ""), "ana_resume");
  auto ctrl = std::dynamic_pointer_cast<NetMatchController>(MatchScene::pending_controller);
  ASSERT_NE(ctrl, nullptr);
  EXPECT_TRUE(ctrl->state().resumed);
  EXPECT_EQ(ctrl->state().match_id, match_id);
  EXPECT_EQ((*ctrl->state().opponent)["username"], "bob_resume");
  EXPECT_EQ(MatchScene::elo_before, -1);
  bob.expect("opponent_back");
}

}  // namespace
}  // namespace zp
