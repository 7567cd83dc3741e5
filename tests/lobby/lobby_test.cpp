// The lobby fed socket messages directly: events, match entry, recoveries and
// the challenge popup. Its sends go through a socket with no connection.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "match/scene/match_scene.hpp"
#include "match/online/net_match_controller.hpp"
#include "lobby/lobby.hpp"
#include "net/session.hpp"
#include "net/socket.hpp"

namespace zp {
namespace {

using nlohmann::json;

// Member order matters: the socket is built on the session and the lobby on both, so they must be
// declared in this order and are destroyed in reverse. Signals from the lobby are written to
// events as short strings, which lets a test compare their content and order in one go.
struct LobbyTest : ::testing::Test {
  std::filesystem::path dir;
  Session session;
  Socket socket{session};
  Lobby lobby{socket, session};
  std::vector<std::string> events;

  // Each test gets its own randomly named directory, so session files do not mix between runs. The
  // handlers are connected before enter() so that nothing it emits is missed. With navigation off,
  // a test reads the destination from routed_to.
  void SetUp() override {
    std::random_device rd;
    dir = std::filesystem::temp_directory_path() / ("zp-lobby-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    session.path = (dir / "session.cfg").string();
    session.pass_phrase = "device-1";
    lobby.auto_navigate = false;
    lobby.auto_reconnect = false;
    lobby.queued.connect([this] { events.push_back("queued"); });
    lobby.robot_offer.connect([this](const std::string& l) { events.push_back("robot_offer:" + l); });
    lobby.room_created.connect(
        [this](const std::string& c, const std::string& l) { events.push_back("room_created:" + c + " " + l); });
    lobby.room_error.connect([this](const std::string& c) { events.push_back("room_error:" + c); });
    lobby.room_waiting_host.connect([this] { events.push_back("room_waiting_host"); });
    lobby.lobby_error.connect([this](const std::string& c) { events.push_back("lobby_error:" + c); });
    lobby.connection_changed.connect([this](const std::string& s) { events.push_back("connection:" + s); });
    lobby.challenge.connect(
        [this](const std::string& f, const std::string& c) { events.push_back("challenge:" + f + " " + c); });
    lobby.enter();
    // These two are static and outlive the fixture, so a value left by an earlier test would
    // otherwise show up in this one.
    MatchScene::pending_controller.reset();
    MatchScene::elo_before = -1;
  }
  void TearDown() override {
    // Lets go of the controller a test may have left in the static, so it does not live on into
    // the next test.
    MatchScene::pending_controller.reset();
    std::filesystem::remove_all(dir);
  }
  // Emits the signal as if the message had arrived from the server; it reaches the lobby between
  // its enter() and leave().
  void in(const json& m) { socket.message.emit(m); }
};

TEST_F(LobbyTest, MessagesBecomeEvents) {
  in({{"t", "queued"}});
  in({{"t", "robot_offer"}, {"level", "hard"}});
  // A missing level is passed on as an empty string rather than dropping the offer.
  in({{"t", "robot_offer"}});
  in({{"t", "room_created"}, {"code", "ABC234"}, {"link", "https://x/zantopellar?cod=ABC234"}});
  in({{"t", "room_error"}, {"code", "full"}});
  in({{"t", "room_waiting_host"}});
  in({{"t", "error"}, {"code", "not_found"}});
  in({{"t", "kick_start"}, {"kick", 0}});  // no match is being entered: not the lobby's
  // A message that is not a JSON object must be passed over without an event or an exception.
  in(json::array({1}));
  socket.state_changed.emit("online");
  EXPECT_EQ(events, (std::vector<std::string>{"queued", "robot_offer:hard", "robot_offer:",
                                              "room_created:ABC234 https://x/zantopellar?cod=ABC234", "room_error:full",
                                              "room_waiting_host", "lobby_error:not_found", "connection:online"}));
  lobby.leave();
  in({{"t", "queued"}});
  // The count stays at 8 because a lobby that has left no longer hears the socket.
  EXPECT_EQ(events.size(), 8u);
}

TEST_F(LobbyTest, HelloStoresTheUserAndResumesAMatch) {
  session.token = "tok";
  session.user = {{"username", "old"}};
  // A greeting without a user must not wipe the one already stored.
  in({{"t", "hello"}});
  EXPECT_EQ(session.user["username"], "old");
  // The user is taken over even though the resume value is unusable; a string is no match to
  // enter.
  in({{"t", "hello"}, {"user", {{"username", "me"}, {"elo", 1200}}}, {"resume", "not a map"}});
  EXPECT_EQ(session.user["username"], "me");
  EXPECT_FALSE(lobby.is_entering());
  // A second session with the same path and pass phrase reads the file back, which shows that the
  // greeting saved the user to disk and not just in memory.
  Session reread;
  reread.path = session.path;
  reread.pass_phrase = "device-1";
  ASSERT_TRUE(reread.load());
  EXPECT_EQ(reread.user["username"], "me");

  const json resume = {{"serverNow", 1000},      {"you", "B"},       {"score", {{"A", 0}, {"B", 0}}},
                       {"kicks", json::array()}, {"phase", "ready"}, {"kind", "quick"}};
  in({{"t", "hello"}, {"resume", resume}});
  ASSERT_TRUE(lobby.is_entering());
  EXPECT_EQ(lobby.routed_to, "match");
  // The lobby and the static hold the same controller, so messages fed through the lobby reach the
  // object the match screen will pick up.
  EXPECT_EQ(MatchScene::pending_controller, lobby.entering_controller());
  EXPECT_EQ(MatchScene::elo_before, -1);  // a resumed match tracks no rating
  auto& c = *lobby.entering_controller();
  EXPECT_TRUE(c.state().resumed);
  EXPECT_EQ(c.seat(), Side::B);
  // Until the match screen takes over, everything goes to the controller.
  in({{"t", "queued"}});
  in({{"t", "kick_start"}, {"kick", 0}, {"role", "keeper"}, {"deadline", 7000}, {"serverNow", 1000}});
  EXPECT_TRUE(events.empty());
  // A tick of zero length lets the controller act on the kick without using up time: (7000 - 1000)
  // ms leaves 6.0 s.
  c.tick(0.0);
  EXPECT_EQ(c.state().phase, MatchPhase::Choose);
  EXPECT_NEAR(c.state().time_left, 6.0, 1e-9);
}

TEST_F(LobbyTest, UnreadableResumeIsEnteredAndEndsAsLost) {
  // The kick's side is neither "A" nor "B", so the state cannot be rebuilt. Since the value is an
  // object, the match is still entered, and the controller reports the failure as a finished match
  // with reason "lost".
  const json resume = {{"serverNow", 1000},
                       {"score", {{"A", 0}, {"B", 0}}},
                       {"kicks", {{{"side", "seat"}, {"scored", true}}}},
                       {"phase", "ready"}};
  in({{"t", "hello"}, {"user", {{"username", "me"}}}, {"resume", resume}});
  ASSERT_TRUE(lobby.is_entering());
  EXPECT_EQ(lobby.routed_to, "match");
  const auto s = lobby.entering_controller()->state();
  EXPECT_EQ(s.phase, MatchPhase::Finished);
  EXPECT_EQ(s.reason, "lost");
}

TEST_F(LobbyTest, QuickMatchNotesTheRatingBefore) {
  session.user = {{"username", "me"}, {"elo", 1234}};
  in({{"t", "match_start"}, {"you", "A"}, {"first", "B"}, {"kind", "quick"}, {"opponent", {{"username", "ana"}}}});
  ASSERT_TRUE(lobby.is_entering());
  EXPECT_EQ(MatchScene::elo_before, 1234);
  EXPECT_EQ(lobby.entering_controller()->state().phase, MatchPhase::Coin);

  // This lobby never calls enter(), so it gets the message through handle() alone. A robot match
  // puts the rating back to -1, replacing the 1234 noted before, and its controller takes the
  // place of the pending one.
  Lobby other(socket, session);
  other.auto_navigate = false;
  other.handle({{"t", "match_start"}, {"kind", "robot"}});
  EXPECT_EQ(MatchScene::elo_before, -1);
  EXPECT_EQ(MatchScene::pending_controller, other.entering_controller());
}

TEST_F(LobbyTest, BusyRecoveryLeavesASocketNobodyConnectedAlone) {
  session.token = "tok";  // signed in, but this socket was never connected
  lobby.auto_reconnect = true;
  in({{"t", "error"}, {"code", "busy"}});
  // The recovery is counted even though it leaves the socket as it was.
  EXPECT_EQ(lobby.socket_resets, 1);
  EXPECT_FALSE(socket.has_connection());
  EXPECT_FALSE(socket.wanted());
  EXPECT_EQ(socket.last_url, "");
  EXPECT_EQ(socket.state, "offline");
}

TEST_F(LobbyTest, BusyRecoversOnceAndNeverAfterAChallenge) {
  in({{"t", "error"}, {"code", "busy"}});
  EXPECT_EQ(lobby.socket_resets, 1);
  in({{"t", "error"}, {"code", "busy"}});
  // The second "busy" gets no new recovery, which keeps a server that stays busy from causing an
  // endless run of resets.
  EXPECT_EQ(lobby.socket_resets, 1);

  Lobby other(socket, session);
  other.auto_reconnect = false;
  EXPECT_FALSE(other.send(proto::challenge("ana")));  // recorded even though it failed
  EXPECT_EQ(other.last_sent_type(), "challenge");
  // After a challenge, "busy" is taken as the answer to that challenge, so the connection is left
  // alone. This works only because send() notes the type even when sending fails.
  other.handle({{"t", "error"}, {"code", "busy"}});
  EXPECT_EQ(other.socket_resets, 0);

  in({{"t", "error"}, {"code", "no_username"}});
  EXPECT_EQ(lobby.routed_to, "username");
}

TEST_F(LobbyTest, OutdatedAndLostSession) {
  int outdated = 0;
  Lobby late(socket, session);
  late.on_outdated = [&] { ++outdated; };
  socket.state = "outdated";
  socket.last_close_code = Socket::CLOSE_OUTDATED;
  // No signal fires for a state that was reached earlier, so enter() has to look at the current
  // state itself.
  late.enter();  // a screen opened while the socket is already outdated
  EXPECT_EQ(outdated, 1);
  socket.state_changed.emit("outdated");
  EXPECT_EQ(outdated, 2);
  // The fixture's lobby heard the same signal; with this close code it does not report an ordinary
  // connection change.
  EXPECT_TRUE(std::find(events.begin(), events.end(), "connection:outdated") == events.end());
  // "outdated" with another code is only a state change.
  socket.last_close_code = 1006;
  socket.state_changed.emit("outdated");
  EXPECT_EQ(outdated, 2);
}

TEST_F(LobbyTest, ChallengeWithoutPopupsIsOnlyAnEvent) {
  in({{"t", "challenge"}, {"from", "ana"}, {"code", "ABC234"}});
  EXPECT_FALSE(lobby.popup_visible());
  EXPECT_EQ(events.back(), "challenge:ana ABC234");
}

TEST_F(LobbyTest, ChallengePopupLifecycle) {
  lobby.challenge_popups = true;
  int opened = 0, closed = 0;
  lobby.popup_opened.connect([&](ChallengePopup&) { ++opened; });
  lobby.popup_closed.connect([&] { ++closed; });
  in({{"t", "challenge"}, {"from", "ana"}});
  in({{"t", "challenge"}, {"code", "ABC234"}});
  EXPECT_FALSE(lobby.popup_visible());
  // A challenge lacking its code or its sender opens no popup but is still passed on as an event.
  EXPECT_EQ(events.size(), 2u);

  in({{"t", "challenge"}, {"from", "ana"}, {"code", "ABC234"}});
  ASSERT_TRUE(lobby.popup_visible());
  EXPECT_TRUE(lobby.popup_ticking());
  // The display rounds up: after 0.5 s, 59.5 s remain and 60 is shown; after 1.1 s, 58.9 s remain
  // and 59 is shown.
  EXPECT_EQ(lobby.popup()->seconds_shown, 60);
  lobby.tick_popup(0.5);
  EXPECT_EQ(lobby.popup()->seconds_shown, 60);
  lobby.tick_popup(0.6);
  EXPECT_EQ(lobby.popup()->seconds_shown, 59);
  // A new challenge replaces an offered popup.
  in({{"t", "challenge"}, {"from", "ion"}, {"code", "XYZ789"}});
  EXPECT_EQ(lobby.popup()->from, "ion");
  EXPECT_EQ(opened, 2);
  // Accepting with no connection fails into the error view.
  EXPECT_FALSE(lobby.accept_challenge());
  EXPECT_EQ(lobby.last_sent_type(), "room_join");
  ChallengePopup* p = lobby.popup();
  // A failed popup stays open to show the error; accepting is hidden and the refuse link becomes a
  // close link.
  EXPECT_TRUE(p->failed);
  EXPECT_FALSE(p->accept_visible);
  EXPECT_EQ(p->refuse_key, "challenge.close");
  EXPECT_TRUE(p->info_is_error);
  lobby.tick_popup(120.0);  // a failed popup does not time out
  EXPECT_TRUE(lobby.popup_visible());
  p->dismissed.emit();  // the close link
  EXPECT_FALSE(lobby.popup_visible());
  // Returns false when there is no popup left to close.
  EXPECT_FALSE(lobby.close_popup());

  // An offered popup lapses in the frame its time reaches 0.
  in({{"t", "challenge"}, {"from", "ana"}, {"code", "ABC234"}});
  // 59.5 and 0.5 have exact binary forms, so the remaining time reaches exactly 0 on the second
  // tick.
  lobby.tick_popup(59.5);
  EXPECT_TRUE(lobby.popup_visible());
  lobby.tick_popup(0.5);
  EXPECT_FALSE(lobby.popup_visible());

  // A joining popup is neither replaced nor timed out; errors show in it.
  in({{"t", "challenge"}, {"from", "ana"}, {"code", "ABC234"}});
  // Set by hand, because accepting without a connection would go straight to the failed view.
  lobby.popup()->set_joining();
  EXPECT_FALSE(lobby.accept_challenge());
  EXPECT_FALSE(lobby.popup()->countdown_visible());
  in({{"t", "challenge"}, {"from", "ion"}, {"code", "XYZ789"}});
  EXPECT_EQ(lobby.popup()->from, "ana");
  lobby.tick_popup(100.0);
  ASSERT_TRUE(lobby.popup_visible());
  // Waiting for the host is progress and not an error, so the popup keeps its joining state.
  in({{"t", "room_waiting_host"}});
  EXPECT_TRUE(lobby.popup()->joining);
  EXPECT_FALSE(lobby.popup()->info_is_error);
  in({{"t", "error"}, {"code", "busy"}});
  EXPECT_TRUE(lobby.popup()->failed);
  EXPECT_FALSE(lobby.popup()->joining);

  // The match start closes the popup as the match is entered.
  in({{"t", "match_start"}, {"kind", "friendly"}});
  EXPECT_FALSE(lobby.popup_visible());
  EXPECT_TRUE(lobby.is_entering());
  // Closings must pair up with openings, including the popup that "ion" replaced; the challenge
  // turned away while joining adds to neither.
  EXPECT_EQ(closed, opened);
}

}  // namespace
}  // namespace zp
