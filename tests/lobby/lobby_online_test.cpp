// Two clients, each with its own session, socket, lobby and online match
// controller, play whole matches against the real game server on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "match/online/net_match_controller.hpp"
#include "lobby/lobby.hpp"
#include "net/session.hpp"
#include "net/socket.hpp"
#include "server/player.hpp"

namespace zp {
namespace {

using nlohmann::json;

// One app: what the lobby and the match screen do with the socket, minus drawing.
struct Client {
  Session session;
  Socket socket{session};
  std::unique_ptr<Lobby> lobby;
  std::shared_ptr<NetMatchController> ctrl;
  eng::ScopedConnection screen_feed;
  // The script: what this player chooses for a kick.
  std::function<ShotChoice(int)> shot = [](int k) { return ShotChoice{k % 2 ? -2.0 : 2.0, 1.0, 0.8, 0.0}; };
  std::function<KeeperChoice(int)> keeper = [](int k) { return KeeperChoice{k % 3 ? "left_low" : "right_high", 0.7}; };
  std::vector<std::string> seen;  // every message type this client got
  bool was_resumed = false, saw_away = false;
  int chosen = 0;
  bool hold_outbox = false;
  std::vector<json> sent;  // the messages stay queued, as when the connection is gone
  std::string room_code;

  // A new account, or (with a token) an account signed in before.
  Client(test::TestServer& server, const std::string& name, std::string token = {}) {
    session.token = std::move(token);
    if (session.token.empty()) {
      session.token = server.signup(name + "@example.com");
      EXPECT_FALSE(session.token.empty());
      auto r = server.call("POST", "/api/me/username", {{"username", name}}, session.token);
      EXPECT_EQ(r.status, 200) << r.raw;
    }
    session.path = (std::filesystem::temp_directory_path() / ("zp-lobby-online-" + name + ".cfg")).string();
    socket.url_override = "ws://127.0.0.1:" + std::to_string(server.port()) + "/ws";
    socket.version_override = 0;
    socket.message.connect([this](const json& m) { seen.push_back(m.value("t", "")); });
    open_lobby();
    socket.connect_session();
  }
  ~Client() { std::filesystem::remove(session.path); }

  void open_lobby() {
    lobby = std::make_unique<Lobby>(socket, session);
    lobby->auto_navigate = false;
    lobby->room_created.connect([this](const std::string& code, const std::string&) { room_code = code; });
    lobby->enter();
  }
  // The match screen takes the controller over and its lobby goes away with the old screen.
  void take_over() {
    if (ctrl || !lobby || !lobby->is_entering()) return;
    ctrl = lobby->entering_controller();
    // Seen before the first tick: a slow frame may already change the phase.
    was_resumed = was_resumed || ctrl->state().resumed;
    lobby.reset();
    screen_feed = socket.message.connect([this](const json& m) {
      if (m.value("t", "") != "chat") ctrl->feed(m);
    });
  }
  void frame(double dt) {
    socket.step(dt);
    take_over();
    if (!ctrl) return;
    ctrl->tick(dt);
    MatchState s = ctrl->state();
    was_resumed = was_resumed || s.resumed;
    saw_away = saw_away || s.opponent_away;
    if (ctrl->choosing_open() && !s.has_choice) {
      const int k = s.kick_index;
      const bool ok = s.human_role == Role::Shooter ? ctrl->submit_human_shot(shot(k))
                                                    : ctrl->submit_human_keeper(keeper(k));
      EXPECT_TRUE(ok);
      EXPECT_TRUE(ctrl->lock_human());
      ++chosen;
    }
    if (s.phase == MatchPhase::Anim) ctrl->anim_done();
    if (hold_outbox) return;
    for (const auto& m : ctrl->outbox) {
      EXPECT_EQ(socket.send(m), Socket::SendResult::ok) << m.dump();
      sent.push_back(m);
    }
    ctrl->outbox.clear();
  }
  bool finished() const { return ctrl && ctrl->phase() == MatchPhase::Finished; }
};

template <class Pred>
bool run(std::vector<Client*> clients, Pred pred, double secs = 20.0) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(secs);
  auto last = std::chrono::steady_clock::now();
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= until) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto now = std::chrono::steady_clock::now();
    const double dt = std::chrono::duration<double>(now - last).count();
    last = now;
    for (Client* c : clients) c->frame(dt);
  }
  return true;
}

struct LobbyOnline : ::testing::Test {
  test::TestServer server{test::fast_config(), {}, {}, test::quick_lobby()};

  // The host opens a room, the guest joins it by its code: both enter the match.
  void meet(Client& host, Client& guest) {
    ASSERT_TRUE(run({&host, &guest}, [&] { return host.socket.state == "online" && guest.socket.state == "online"; }));
    ASSERT_TRUE(host.lobby->send(proto::room_create()));
    ASSERT_TRUE(run({&host, &guest}, [&] { return !host.room_code.empty(); }));
    ASSERT_TRUE(guest.lobby->send(proto::room_join(host.room_code)));
    ASSERT_TRUE(run({&host, &guest}, [&] { return host.ctrl && guest.ctrl; }));
  }
  static void expect_same_match(const Client& a, const Client& b) {
    const MatchState sa = a.ctrl->state(), sb = b.ctrl->state();
    EXPECT_EQ(sa.reason, "normal");
    EXPECT_EQ(sb.reason, "normal");
    EXPECT_EQ(sa.match_id, sb.match_id);
    EXPECT_EQ(sa.score.A, sb.score.B);
    EXPECT_EQ(sa.score.B, sb.score.A);
    ASSERT_EQ(sa.kicks.size(), sb.kicks.size());
    EXPECT_GE(sa.kicks.size(), 6u);  // an early decision comes after three pairs at the soonest
    int goals_a = 0;
    for (std::size_t i = 0; i < sa.kicks.size(); ++i) {
      EXPECT_NE(sa.kicks[i].side, sb.kicks[i].side);
      EXPECT_EQ(sa.kicks[i].scored, sb.kicks[i].scored);
      if (sa.kicks[i].side == Side::A && sa.kicks[i].scored) ++goals_a;
    }
    EXPECT_EQ(goals_a, sa.score.A);
    if (sa.winner == Winner::Draw) {
      EXPECT_EQ(sb.winner, Winner::Draw);
    } else {
      EXPECT_NE(sa.winner, Winner::None);
      EXPECT_NE(sa.winner, sb.winner);
      EXPECT_EQ(sa.winner == Winner::A, sa.score.A > sa.score.B);
    }
  }
};

TEST_F(LobbyOnline, TwoClientsPlayARoomMatchToTheEndAndAskForARematch) {
  Client host(server, "hostclient"), guest(server, "guestclient");
  meet(host, guest);
  EXPECT_EQ(host.ctrl->seat(), Side::A);
  EXPECT_EQ(guest.ctrl->seat(), Side::B);
  EXPECT_EQ((*host.ctrl->state().opponent)["username"], "guestclient");
  EXPECT_NE(host.ctrl->state().human_first, guest.ctrl->state().human_first);
  ASSERT_TRUE(run(
      {&host, &guest}, [&] { return host.finished() && guest.finished(); }, 30.0))
      << host.ctrl->state().kick_index;
  expect_same_match(host, guest);
  // Every kick the player chose in was taken by the server: it showed the player's own choice.
  EXPECT_EQ(host.chosen, static_cast<int>(host.ctrl->state().kicks.size()));
  // The last kick's record names the scripted choice of its role.
  const MatchState s = host.ctrl->state();
  EXPECT_TRUE(has_value(s.last_human_choice));

  // Rematch: the first ask waits, the second starts a new match for both.
  const std::string first_id = s.match_id;
  ASSERT_TRUE(host.ctrl->request_rematch());
  ASSERT_TRUE(run(
      {&host, &guest},
      [&] { return guest.ctrl->state().rematch == "offered" && host.ctrl->state().rematch == "waiting"; }, 5.0));
  ASSERT_TRUE(guest.ctrl->request_rematch());
  ASSERT_TRUE(run(
      {&host, &guest},
      [&] { return host.ctrl->state().match_id != first_id && guest.ctrl->state().match_id != first_id; }, 5.0));
  EXPECT_NE(host.ctrl->phase(), MatchPhase::Finished);
  // Leaving forfeits it: the one who stays wins.
  host.ctrl->leave_match();
  ASSERT_TRUE(run(
      {&host, &guest}, [&] { return guest.finished(); }, 5.0));
  EXPECT_EQ(guest.ctrl->state().reason, "forfeit");
  EXPECT_EQ(guest.ctrl->state().winner, Winner::A);
}

TEST_F(LobbyOnline, BusyRecoveryReconnectsToTheServerTheSocketWasGiven) {
  Client c(server, "busyclient");
  ASSERT_TRUE(run({&c}, [&] { return c.socket.state == "online"; }));
  const std::string url = c.socket.last_url;
  const auto greetings = [&] { return std::count(c.seen.begin(), c.seen.end(), "hello"); };
  ASSERT_EQ(greetings(), 1);
  // Whatever the defaults say now, the reconnect goes where the socket went.
  c.socket.url_override.clear();
  c.lobby->handle({{"t", "error"}, {"code", "busy"}});
  EXPECT_EQ(c.lobby->socket_resets, 1);
  EXPECT_EQ(c.socket.last_url, url);
  ASSERT_TRUE(run(
      {&c}, [&] { return greetings() == 2 && c.socket.state == "online"; }, 10.0));
  EXPECT_EQ(c.socket.last_url, url);
}

TEST_F(LobbyOnline, AClientThatRestartsMidMatchResumesFromTheGreeting) {
  Client host(server, "hostresume");
  auto guest = std::make_unique<Client>(server, "guestresume");
  meet(host, *guest);
  ASSERT_TRUE(run(
      {&host, guest.get()}, [&] { return guest->ctrl->state().kicks.size() >= 2; }, 10.0));
  const std::string match_id = guest->ctrl->state().match_id;
  const std::size_t kicks_before = guest->ctrl->state().kicks.size();

  // The guest's app goes away (no close handshake wait), and comes back as a fresh app.
  guest.reset();
  ASSERT_TRUE(run(
      {&host}, [&] { return host.saw_away; }, 5.0));
  // Signed in again, as the next start would be from its session file.
  auto r = server.call("POST", "/api/auth/login", {{"email", "guestresume@example.com"}, {"password", "password1"}});
  ASSERT_EQ(r.status, 200) << r.raw;
  auto back = std::make_unique<Client>(server, "guestresume", r.body["token"].get<std::string>());
  ASSERT_TRUE(run(
      {&host, back.get()}, [&] { return bool(back->ctrl); }, 5.0));
  EXPECT_EQ(back->lobby, nullptr);  // taken over by the "match screen"
  const MatchState s = back->ctrl->state();
  EXPECT_TRUE(back->was_resumed);
  EXPECT_EQ(s.match_id, match_id);
  EXPECT_EQ(back->ctrl->seat(), Side::B);
  EXPECT_GE(s.kicks.size(), kicks_before);
  EXPECT_EQ((*s.opponent)["username"], "hostresume");

  ASSERT_TRUE(run(
      {&host, back.get()}, [&] { return host.finished() && back->finished(); }, 30.0));
  const MatchState h = host.ctrl->state(), g = back->ctrl->state();
  EXPECT_EQ(h.reason, "normal");
  EXPECT_EQ(g.reason, "normal");
  EXPECT_EQ(h.score.A, g.score.B);
  EXPECT_EQ(h.score.B, g.score.A);
  EXPECT_EQ(h.kicks.size(), g.kicks.size());
  EXPECT_FALSE(h.opponent_away);
}

TEST_F(LobbyOnline, AChoiceMadeWhileTheConnectionIsDownIsSentAfterTheResume) {
  Client host(server, "hostdrop"), guest(server, "guestdrop");
  meet(host, guest);
  // The guest chooses and locks kick 1 while its messages cannot go out.
  ASSERT_TRUE(run(
      {&host, &guest}, [&] { return guest.ctrl->state().kicks.size() >= 1; }, 10.0));
  guest.hold_outbox = true;
  ASSERT_TRUE(run(
      {&host, &guest}, [&] { return guest.ctrl->state().locked && guest.ctrl->state().kick_index == 1; }, 10.0));
  const int kick = guest.ctrl->state().kick_index;
  guest.ctrl->outbox.clear();  // lost with the connection
  guest.socket.disconnect_session();
  guest.hold_outbox = false;
  guest.was_resumed = false;
  guest.sent.clear();
  guest.socket.connect_session();
  ASSERT_TRUE(run(
      {&host, &guest}, [&] { return guest.was_resumed; }, 5.0));
  const std::vector<json> resent = guest.sent;
  ASSERT_EQ(resent.size(), 2u);
  EXPECT_EQ(resent[0]["t"], "choice");
  EXPECT_EQ(resent[0]["kick"], kick);
  EXPECT_EQ(resent[1], proto::lock(kick));
  ASSERT_TRUE(run(
      {&host, &guest}, [&] { return guest.ctrl->state().kicks.size() > static_cast<std::size_t>(kick); }, 5.0));
  EXPECT_EQ(guest.ctrl->state().error, "");
  EXPECT_TRUE(has_value(guest.ctrl->state().last_human_choice));
  ASSERT_TRUE(run(
      {&host, &guest}, [&] { return host.finished() && guest.finished(); }, 30.0));
  expect_same_match(host, guest);
}

}  // namespace
}  // namespace zp
