// The match screen against the real game server on loopback: this player on
// the screen (its strokes, ready button, final card, chat, friend button and
// rematch), the opponent a second client that chooses by script.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "lobby/lobby.hpp"
#include "match/match_scene_fixture.hpp"
#include "match/online/net_match_controller.hpp"
#include "net/api.hpp"
#include "net/net.hpp"
#include "net/session.hpp"
#include "net/socket.hpp"
#include "server/player.hpp"
#include "ui/hud/quick_chat.hpp"

namespace zp {
namespace {

using nlohmann::json;

// The opponent's app without drawing: lobby, controller, scripted choices.
struct Opponent {
  Session session;
  Socket socket{session};
  std::unique_ptr<Lobby> lobby;
  std::shared_ptr<NetMatchController> ctrl;
  eng::ScopedConnection feed;
  std::vector<std::string> seen;

  Opponent(test::TestServer& server, const std::string& name) {
    session.token = server.signup(name + "@example.com");
    server.call("POST", "/api/me/username", {{"username", name}}, session.token);
    session.path = (std::filesystem::temp_directory_path() / ("zp-scene-opp-" + name + ".cfg")).string();
    socket.url_override = "ws://127.0.0.1:" + std::to_string(server.port()) + "/ws";
    socket.version_override = 0;
    socket.message.connect([this](const json& m) { seen.push_back(m.value("t", "")); });
    lobby = std::make_unique<Lobby>(socket, session);
    lobby->auto_navigate = false;
    lobby->enter();
    socket.connect_session();
  }
  ~Opponent() { std::filesystem::remove(session.path); }
  void frame(double dt) {
    socket.step(dt);
    if (!ctrl && lobby && lobby->is_entering()) {
      ctrl = lobby->entering_controller();
      lobby.reset();
      feed = socket.message.connect([this](const json& m) {
        if (m.value("t", "") != "chat") ctrl->feed(m);
      });
    }
    if (!ctrl) return;
    ctrl->tick(dt);
    const MatchState s = ctrl->state();
    if (ctrl->choosing_open() && !s.has_choice) {
      const int k = s.kick_index;
      if (s.human_role == Role::Shooter) ctrl->submit_human_shot(ShotChoice{k % 2 ? -2.5 : 1.5, 1.2, 0.85, 0.2});
      else ctrl->submit_human_keeper(KeeperChoice{k % 3 ? "right_low" : "left_high", 0.8});
      ctrl->lock_human();
    }
    if (s.phase == MatchPhase::Anim) ctrl->anim_done();
    while (!ctrl->outbox.empty() && socket.send(ctrl->outbox.front()) == Socket::SendResult::ok)
      ctrl->outbox.erase(ctrl->outbox.begin());
  }
};

struct MatchOnServer : test::MatchSceneFixture {
  test::TestServer server{test::fast_config(), {}, {}, test::quick_lobby()};
  Socket socket{Session::instance()};
  std::unique_ptr<Opponent> opp;
  std::unique_ptr<Lobby> lobby;
  eng::ScopedConnection pump;
  std::string token;

  void SetUp() override {
    MatchSceneFixture::SetUp();
    setenv(Net::ENV_VAR, server.base().c_str(), 1);
    Net::reset();
    Session& s = Session::instance();
    token = server.signup("screenplayer@example.com");
    ASSERT_FALSE(token.empty());
    server.call("POST", "/api/me/username", {{"username", "screenplayer"}}, token);
    s.path = (dir / "session.cfg").string();
    s.set_login(token, json::object());
    socket.url_override = "ws://127.0.0.1:" + std::to_string(server.port()) + "/ws";
    socket.version_override = 0;
    socket.attach(app.tree());
    Api::attach(app.tree());
    opp = std::make_unique<Opponent>(server, "screenrival");
    // The opponent plays along every frame; frames keep near the server's pace.
    pump = app.tree().process_frame.connect([this](double dt) {
      opp->frame(dt);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
  }
  void TearDown() override {
    socket.disconnect_session();
    MatchSceneFixture::TearDown();
    Session::instance().clear();
    unsetenv(Net::ENV_VAR);
    Net::reset();
  }
  int elo_of(const std::string& tok) {
    auto r = server.call("GET", "/api/me", nullptr, tok);
    return r.body["user"].value("elo", -1);
  }
  // The main menu's part: a lobby that hands the match over to a new match screen.
  void meet_in_queue() {
    lobby = std::make_unique<Lobby>(socket, Session::instance());
    lobby->auto_navigate = false;
    lobby->enter();
    socket.connect_session();
    ASSERT_TRUE(run_until([&] { return socket.state == "online" && opp->socket.state == "online"; }, 3000));
    ASSERT_TRUE(lobby->send(proto::queue()));
    ASSERT_TRUE(opp->lobby->send(proto::queue()));
    ASSERT_TRUE(run_until([&] { return lobby->is_entering(); }, 3000));
    // Both apps share this process and its hand-over fields: this one's again.
    MatchScene::pending_controller = lobby->entering_controller();
    MatchScene::elo_before = Session::instance().user.value("elo", -1);
    auto s = std::make_unique<MatchScene>();
    s->navigate = false;
    s->socket = &socket;
    scene = s.get();
    app.tree().change_scene(std::move(s));
    lobby.reset();  // went with the screen it belonged to
    app.step();
  }
  // Plays the match on the screen: a stroke and the ready button for every kick.
  void play_to_the_end() {
    int kicks = 0;
    while (kicks < 40) {
      ASSERT_TRUE(run_until(
          [&] {
            const MatchState& s = scene->state();
            return s.phase == MatchPhase::Finished || (s.phase == MatchPhase::Choose && !s.has_choice && !s.locked);
          },
          6000))
          << to_string(scene->state().phase);
      if (scene->state().phase == MatchPhase::Finished) return;
      if (scene->state().human_role == Role::Shooter) shoot(kicks % 3 == 0 ? 0.15 : 0.8, 0.35, kicks % 2 ? 40 : 0);
      else swipe({270, 740}, {kicks % 2 ? 60.0 : 480.0, kicks % 4 < 2 ? 780.0 : 520.0}, 7);
      if (scene->state().has_choice) tap(hud().gata_rect());
      ++kicks;
      step(3);
    }
    FAIL() << "no end after 40 kicks";
  }
};

TEST_F(MatchOnServer, QuickMatchOnTheScreenWithRatingChatFriendAndRematch) {
  const int elo_a = elo_of(token), elo_b = elo_of(opp->session.token);
  meet_in_queue();
  ASSERT_TRUE(scene->online());
  EXPECT_EQ(scene->rating_before(), elo_a);
  EXPECT_EQ(scene->opponent_name(), "SCREENRIVAL");
  EXPECT_TRUE(hud().chat().visible());

  // Chat both ways, through the server.
  ASSERT_TRUE(hud().chat().try_send("gg", 1e6));
  ASSERT_TRUE(run_until([&] { return std::count(opp->seen.begin(), opp->seen.end(), "chat") == 1; }, 1500));
  ASSERT_EQ(opp->socket.send(proto::chat("nice_save")), Socket::SendResult::ok);
  ASSERT_TRUE(run_until([&] { return hud().chat().opponent_bubble_visible(); }, 1500));

  play_to_the_end();
  ASSERT_EQ(scene->state().phase, MatchPhase::Finished);
  EXPECT_EQ(scene->state().reason, "normal");
  EXPECT_TRUE(hud().final_visible());
  // The opponent's end comes on its own socket, maybe a frame later.
  ASSERT_TRUE(run_until([&] { return opp->ctrl->phase() == MatchPhase::Finished; }, 1500));
  const MatchState mine = scene->state(), theirs = opp->ctrl->state();
  EXPECT_EQ(mine.score.A, theirs.score.B);
  EXPECT_EQ(mine.score.B, theirs.score.A);
  EXPECT_GE(mine.kicks.size(), 6u);

  // The rating change, as the server has it, in opposite directions.
  ASSERT_TRUE(run_until([&] { return hud().parts().rating->visible(); }, 1500));
  const int delta_a = elo_of(token) - elo_a, delta_b = elo_of(opp->session.token) - elo_b;
  EXPECT_EQ(delta_a, -delta_b);
  EXPECT_NE(delta_a, 0);
  EXPECT_EQ(hud().parts().rating->text(), Hud::elo_text(delta_a));
  EXPECT_EQ(Session::instance().user.value("elo", 0), elo_a + delta_a);

  // The friend offer goes to the real endpoint.
  ASSERT_TRUE(run_until([&] { return hud().friend_state() == "can"; }, 600));
  tap(*hud().parts().add_friend);
  ASSERT_TRUE(run_until([&] { return hud().friend_state() == "sent"; }, 1500)) << hud().friend_state();
  auto friends = server.call("GET", "/api/friends", nullptr, opp->session.token);
  ASSERT_TRUE(friends.body["incoming"].is_array()) << friends.raw;
  EXPECT_EQ(friends.body["incoming"][0]["username"], "screenplayer");

  // Rematch: asked on the screen, accepted by the opponent; a new match on the same screen.
  const std::string first_id = scene->last_match_id();
  tap(*hud().parts().rematch);
  ASSERT_TRUE(run_until([&] { return opp->ctrl->state().rematch == "offered"; }, 1500));
  // Our "waiting" and their offer go out on two sockets: either may arrive first.
  EXPECT_TRUE(run_until([&] { return hud().parts().rematch->text() == tr("hud.rematch_wait"); }, 1500))
      << hud().parts().rematch->text();
  ASSERT_TRUE(opp->ctrl->request_rematch());
  ASSERT_TRUE(run_until([&] { return scene->last_match_id() != first_id; }, 1500));
  // The opponent's start, on its own socket: until then its controller shows the old end.
  ASSERT_TRUE(run_until([&] { return opp->ctrl->state().match_id == scene->last_match_id(); }, 1500));
  step(2);
  EXPECT_FALSE(hud().final_visible());
  EXPECT_EQ(scene->rating_before(), elo_a + delta_a);  // from the session's record at the new match id
  EXPECT_NE(scene->state().phase, MatchPhase::Finished);

  // Leaving through the exit card forfeits it; the opponent wins.
  scene->go_back();
  ASSERT_TRUE(hud().exit_confirm_visible()) << to_string(scene->state().phase);
  step();
  tap(*hud().parts().exit_leave);
  EXPECT_EQ(scene->routed_to, "menu");
  ASSERT_TRUE(run_until([&] { return opp->ctrl->phase() == MatchPhase::Finished; }, 3000));
  EXPECT_EQ(opp->ctrl->state().reason, "forfeit");
  EXPECT_EQ(opp->ctrl->state().winner, Winner::A);
}

}  // namespace
}  // namespace zp
