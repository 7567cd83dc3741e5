// Screens with a lobby against the real game server on a loopback port,
// through the process-wide socket. The search screen: queued, offered a
// robot, accepted, and the server's robot match played to its end by the
// controller the screen's lobby handed over; a cancelled search leaves the
// queue. The menu: a friend's challenge pops up and is accepted into the match.
#include <stdlib.h>

#include "account_fixture.hpp"
#include "lobby/lobby.hpp"
#include "match/scene/match_scene.hpp"
#include "match/online/net_match_controller.hpp"
#include "net/loop.hpp"
#include "net/net.hpp"
#include "net/socket.hpp"
#include "server/player.hpp"
#include "server/test_server.hpp"
#include "ui/challenge/challenge_popup_view.hpp"
#include "ui/challenge/lobby_host.hpp"
#include "ui/screens/main_menu.hpp"
#include "ui/screens/search_screen.hpp"

namespace zp {
namespace {

using nlohmann::json;

struct ScreensOnline : test::AccountFixture {
  std::unique_ptr<test::TestServer> server;
  std::vector<std::string> seen;  // every message type the socket got
  eng::ScopedConnection seen_conn, feed_conn;

  void SetUp() override {
    AccountFixture::SetUp();
    server = std::make_unique<test::TestServer>(test::fast_config(), std::filesystem::path{}, server::ListenOptions{},
                                                test::quick_lobby());
    ::setenv(Net::ENV_VAR, server->base().c_str(), 1);
    Net::reset();
    Api::attach(tree);
    Socket::instance().attach(tree);
    seen_conn = Socket::instance().message.connect([this](const json& m) { seen.push_back(m.value("t", "")); });
  }
  void TearDown() override {
    Socket::instance().disconnect_session();
    test::run_for(tree, 0.05);
    seen_conn.disconnect();
    feed_conn.disconnect();
    MatchScene::pending_controller.reset();
    ::unsetenv(Net::ENV_VAR);
    Net::reset();
    AccountFixture::TearDown();
    server.reset();
  }
  void sign_in(const std::string& name) {
    const std::string token = server->signup(name + "@example.com");
    ASSERT_FALSE(token.empty());
    ASSERT_EQ(server->call("POST", "/api/me/username", {{"username", name}}, token).status, 200);
    Session::instance().set_login(token, {{"username", name}, {"elo", 1000}});
    Socket::instance().connect_session();
    ASSERT_TRUE(test::run_until(tree, [] { return Socket::instance().state == "online"; }));
  }
  bool saw(const std::string& t) const { return std::find(seen.begin(), seen.end(), t) != seen.end(); }
};

TEST_F(ScreensOnline, TheRobotOfferIsAcceptedAndTheServersRobotIsPlayedToTheEnd) {
  sign_in("searcher");
  auto* search = show(std::make_unique<SearchScreen>());
  ASSERT_TRUE(test::run_until(tree, [&] { return saw("queued"); }));
  EXPECT_EQ(search->status_text(), "");
  ASSERT_TRUE(test::run_until(tree, [&] { return search->offer_visible(); }));
  EXPECT_FALSE(search->offer_text().empty());
  EXPECT_GT(search->elapsed(), 0.0);

  search->accept_button().pressed.emit();
  EXPECT_FALSE(search->offer_visible());
  ASSERT_TRUE(test::run_until(tree, [&] { return search->lobby()->is_entering(); }));
  EXPECT_EQ(search->lobby()->routed_to, "match");
  EXPECT_FALSE(search->cancel());  // no way back once the match is being entered
  auto ctrl = std::dynamic_pointer_cast<NetMatchController>(MatchScene::pending_controller);
  ASSERT_NE(ctrl, nullptr);
  EXPECT_EQ(ctrl, search->lobby()->entering_controller());

  // What the match screen does once it has taken over: the search screen and
  // its lobby are gone, the socket feeds the controller, the outbox goes out.
  tree.change_scene(nullptr);
  feed_conn = Socket::instance().message.connect([ctrl](const json& m) { ctrl->feed(m); });
  int kicks_chosen = 0;
  bool sent_ok = true;
  eng::ScopedConnection frame = tree.process_frame.connect([&](double dt) {
    ctrl->tick(dt);
    const MatchState s = ctrl->state();
    if (ctrl->choosing_open() && !s.has_choice) {
      const bool ok = s.human_role == Role::Shooter ? ctrl->submit_human_shot({2.2, 1.4, 0.8, 0.1})
                                                    : ctrl->submit_human_keeper({"left_low", 0.8});
      if (ok && ctrl->lock_human()) ++kicks_chosen;
    }
    if (s.phase == MatchPhase::Anim) ctrl->anim_done();
    for (const auto& m : ctrl->outbox) sent_ok = sent_ok && Socket::instance().send(m) == Socket::SendResult::ok;
    ctrl->outbox.clear();
  });
  ASSERT_TRUE(test::run_until(
      tree, [&] { return ctrl->phase() == MatchPhase::Finished; }, 60))
      << "kick " << ctrl->state().kick_index;
  frame.disconnect();
  const MatchState s = ctrl->state();
  EXPECT_TRUE(sent_ok);
  EXPECT_EQ(s.reason, "normal");
  EXPECT_GE(s.kicks.size(), 6u);
  EXPECT_EQ(kicks_chosen, static_cast<int>(s.kicks.size()));
  EXPECT_NE(s.winner, Winner::None);
}

TEST_F(ScreensOnline, ACancelledSearchLeavesTheQueue) {
  // Stepped: the offer cannot come before the cancel is in, however slow the machine.
  server = std::make_unique<test::TestServer>(test::fast_config(), std::filesystem::path{}, server::ListenOptions{},
                                              test::quick_lobby(), /*stepped=*/true);
  ::setenv(Net::ENV_VAR, server->base().c_str(), 1);
  Net::reset();
  sign_in("canceller");
  auto* search = show(std::make_unique<SearchScreen>());
  ASSERT_TRUE(test::run_until(tree, [&] { return saw("queued") && server->lobby().queue_length() == 1; }));
  search->go_back();
  EXPECT_EQ(search->routed_to, "menu");
  EXPECT_EQ(search->lobby()->last_sent_type(), "cancel_queue");
  tree.change_scene(nullptr);
  ASSERT_TRUE(test::run_until(tree, [&] { return server->lobby().queue_length() == 0; }));
  // Well past the server's wait before an offer: none comes, and no match.
  server->advance(test::quick_lobby().robot_offer_ms * 5);
  test::run_for(tree, 0.3);
  EXPECT_FALSE(saw("robot_offer"));
  EXPECT_FALSE(saw("match_start"));
  EXPECT_EQ(Socket::instance().state, "online");
}

TEST_F(ScreensOnline, EachReturnOnlineQueuesAgain) {
  sign_in("requeuer");
  auto* search = show(std::make_unique<SearchScreen>());
  ASSERT_TRUE(test::run_until(tree, [&] { return saw("queued"); }));
  seen.clear();
  // The connection drops and comes back: the screen says so, then queues again.
  Socket::instance().disconnect_session();
  EXPECT_EQ(search->status_text(), tr("search.reconnecting"));
  Socket::instance().connect_session();
  ASSERT_TRUE(test::run_until(tree, [&] { return saw("queued"); }));
  EXPECT_EQ(search->status_text(), "");
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "queued"), 1);
  // Still in the queue: the robot is offered on time.
  ASSERT_TRUE(test::run_until(tree, [&] { return search->offer_visible(); }));
}

TEST_F(ScreensOnline, AFriendsChallengeOnTheMenuIsAcceptedIntoTheMatch) {
  sign_in("ana_menu");
  test::Player bob(*server, "bob_menu");
  ASSERT_EQ(server->call("POST", "/api/friends", {{"username", "ana_menu"}}, bob.token()).status, 200);
  ASSERT_EQ(server->call("POST", "/api/friends/bob_menu/accept", nullptr, Session::instance().token).status, 200);
  auto* menu = show(std::make_unique<MainMenu>());
  auto* host = dynamic_cast<LobbyHost*>(menu->find_child("lobby"));
  ASSERT_NE(host, nullptr);

  bob.send(proto::challenge("ana_menu"));
  const std::string code = bob.expect("room_created")["code"];
  ASSERT_TRUE(test::run_until(tree, [&] { return host->lobby().popup_visible(); }));
  EXPECT_EQ(host->lobby().popup()->from, "bob_menu");
  EXPECT_EQ(host->lobby().popup()->code, code);
  ASSERT_NE(host->popup_layer()->view(), nullptr);

  // The popup's accept button: the join goes out, the popup says so, the match starts.
  host->lobby().popup()->accepted.emit();
  EXPECT_TRUE(host->lobby().popup()->joining);
  ASSERT_TRUE(test::run_until(tree, [&] { return host->lobby().is_entering(); }));
  bob.expect("match_start");
  EXPECT_FALSE(host->lobby().popup_visible());
  EXPECT_EQ(host->lobby().routed_to, "match");
  auto ctrl = std::dynamic_pointer_cast<NetMatchController>(MatchScene::pending_controller);
  ASSERT_NE(ctrl, nullptr);
  EXPECT_EQ((*ctrl->state().opponent)["username"], "bob_menu");
  EXPECT_EQ(MatchScene::elo_before, -1);  // a friend's room match: no rating at stake
}

}  // namespace
}  // namespace zp
