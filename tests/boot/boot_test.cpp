/*
 * Runs the start-up screen frame by frame with its outside calls replaced, and checks where it
 * routes and how long it waits for the server's greeting. A test usually fills the session with
 * login(), then open() installs the hooks and shows the screen, and the test answers the recorded
 * "me" call or emits a greeting on the real Socket singleton. Session, MatchScene and the
 * hand-over hooks are shared state that outlives a screen, so what a test leaves there must be
 * cleared.
 */
#include "boot/boot.hpp"

#include "net/api.hpp"
#include "net/socket.hpp"
#include "../ui/screens/account_fixture.hpp"
#include "ui/kit/loading_ring.hpp"
#include "ui/nav/handover.hpp"
#include "lobby/lobby.hpp"
#include "match/scene/match_scene.hpp"
#include "match/online/net_match_controller.hpp"

namespace zp {
namespace {

using nlohmann::json;
using test::reply;

// The arguments are a match to resume, the normal landing screen and a blocked build. The third
// beats the first, and the first beats the landing.
TEST(BootDestination, BlockWinsThenMatchThenLanding) {
  EXPECT_EQ(Boot::destination(true, "menu", true), "update");
  EXPECT_EQ(Boot::destination(false, "login", true), "update");
  EXPECT_EQ(Boot::destination(true, "menu", false), "match");
  EXPECT_EQ(Boot::destination(false, "tutorial", false), "tutorial");
}

// The hooks read these fields through this on each call, so changing one in mid-test changes what
// the screen sees on its next look.
struct BootTest : test::AccountFixture {
  test::FakeCalls me;
  int checks = 0, connects = 0, disconnects = 0;
  bool checked = true, blocked = false;
  std::string socket = "connecting";
  // Not owning: show() takes the screen and returns this pointer. It goes stale on
  // change_scene(nullptr), until open() sets it again.
  Boot* boot = nullptr;

  // All hooks are in place before show(), so even the screen's first steps reach the fakes.
  void open() {
    auto b = std::make_unique<Boot>();
    b->start_version_check = [this] { ++checks; };
    b->version_checked = [this] { return checked; };
    b->version_blocked = [this] { return blocked; };
    b->me_call = [this] { return me.make("me"); };
    b->connect_socket = [this] { ++connects; };
    b->disconnect_socket = [this] { ++disconnects; };
    b->socket_state = [this] { return socket; };
    boot = show(std::move(b));
  }
  // The pending controller is static and would otherwise carry a resumed match into the next test.
  void TearDown() override {
    MatchScene::pending_controller.reset();
    AccountFixture::TearDown();
  }
  // The server's greeting for a player whose match is still running.
  static json hello_with_resume() {
    // Side A leads 1-0 after one recorded kick, and kick 1 is open. Since kicks count from 0, that
    // is the second one.
    const json resume = {{"serverNow", 1000},
                         {"you", "A"},
                         {"score", {{"A", 1}, {"B", 0}}},
                         {"kicks", json::array({{{"side", "A"}, {"scored", true}}})},
                         {"phase", "choose"},
                         {"deadline", 5000},
                         {"kind", "quick"},
                         {"kick", 1},
                         {"role", "keeper"}};
    return {{"t", "hello"}, {"user", {{"username", "ana"}, {"elo", 1010}}}, {"resume", resume}};
  }
  // Must come before open(), as the screen decides from the token and the user record. A record
  // without a username is a case of its own.
  void login(json user) {
    Session::instance().token = "tok";
    Session::instance().user = std::move(user);
  }
  // Frames of 1/60 s until the screen routed (bounded).
  int run_until_done(int max = 400) {
    int n = 0;
    while (!boot->done() && n < max) {
      frames(1);
      ++n;
    }
    return n;
  }
};

// The version check starts even without a token, but the socket and the "me" call are left alone.
TEST_F(BootTest, NoTokenGoesToLoginAtOnce) {
  open();
  frames(2);
  EXPECT_EQ(boot->routed_to, "login");
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(connects, 0);
  EXPECT_TRUE(me.calls.empty());
}

TEST_F(BootTest, NoUsernameSkipsTheGreetingWait) {
  login({{"email", "a@b.ro"}});
  open();
  frames(2);
  ASSERT_EQ(me.calls.size(), 1u);
  EXPECT_EQ(connects, 1);
  // With the call failed, the stored record decides, and it has no username.
  me.answer(0, ApiResponse::network());
  run_until_done();
  EXPECT_EQ(boot->routed_to, "username");
  EXPECT_DOUBLE_EQ(boot->greeting_waited(), 0.0);
}

TEST_F(BootTest, WaitsTheWholeGreetingThenLandsOnTheTutorialOrMenu) {
  login({{"username", "ana"}});
  open();
  frames(2);
  me.answer(0, reply(200, {{"user", {{"username", "ana"}, {"elo", 1200}}}}));
  socket = "online";  // coming online does not end the wait
  run_until_done();
  EXPECT_EQ(boot->routed_to, "tutorial");
  EXPECT_GE(boot->greeting_waited(), Boot::HELLO_WAIT_S);
  // 0.05 s is three frames of slack at 1/60 s.
  EXPECT_LT(boot->greeting_waited(), Boot::HELLO_WAIT_S + 0.05);
  EXPECT_EQ(Session::instance().user["elo"], 1200);
  EXPECT_EQ(Session::instance().token, "tok");

  // Drops the first screen so that a second start-up can run in the same test.
  tree.change_scene(nullptr);
  settings->set_value("tutorial_done", true);
  // The screen itself still answers "menu"; it is Router::resolve that turns this into "room"
  // while a code is pending.
  Router::hooks().pending_room_code = [] { return std::string("ABC234"); };
  open();
  frames(2);
  // Index 1, because the fake keeps the call from the first start-up at index 0.
  me.answer(1, ApiResponse::network());  // the stored record still reaches the menu
  run_until_done();
  EXPECT_EQ(boot->routed_to, "menu");
  EXPECT_EQ(Router::resolve(boot->routed_to), "room");
}

TEST_F(BootTest, AMatchToResumeEndsTheWaitEarly) {
  login({{"username", "ana"}});
  settings->set_value("tutorial_done", true);
  open();
  frames(2);
  // This reply carries no elo, so the 1010 checked at the end must come from the greeting.
  me.answer(0, reply(200, {{"user", {{"username", "ana"}}}}));
  // Half a second in, the screen is still waiting and its lobby exists to receive the greeting.
  frames(30);
  ASSERT_NE(boot->lobby(), nullptr);
  // The greeting reaches the start-up lobby through the socket, as it would from the server.
  Socket::instance().message.emit(hello_with_resume());
  EXPECT_TRUE(boot->lobby()->is_entering());
  EXPECT_EQ(boot->lobby()->routed_to, "match");  // recorded, not routed: start-up routes itself
  EXPECT_FALSE(boot->done());
  run_until_done();
  EXPECT_EQ(boot->routed_to, "match");
  EXPECT_LT(boot->greeting_waited(), 1.0);
  // The greeting's user record is stored, and the match screen gets the resumed match.
  EXPECT_EQ(Session::instance().user.value("elo", 0), 1010);
  auto* ctrl = dynamic_cast<NetMatchController*>(MatchScene::pending_controller.get());
  ASSERT_NE(ctrl, nullptr);
  EXPECT_TRUE(ctrl->state().resumed);
  EXPECT_EQ(ctrl->state().kick_index, 1);
  EXPECT_EQ(MatchScene::elo_before, -1);
}

TEST_F(BootTest, SocketOfflineEndsTheWait) {
  login({{"username", "ana"}});
  settings->set_value("tutorial_done", true);
  open();
  frames(2);
  socket = "offline";
  me.answer(0, ApiResponse::network());
  run_until_done();
  EXPECT_EQ(boot->routed_to, "menu");
  // Six frames at most, so the wait ended because of the socket and not because its time ran out.
  EXPECT_LT(boot->greeting_waited(), 0.1);
}

TEST_F(BootTest, BlockedBuildGoesToUpdateAndDisconnectsEvenWithAMatch) {
  login({{"username", "ana"}});
  // Holds the version check open, so that a resumable match arrives before the verdict on the
  // build.
  checked = false;
  open();
  frames(2);
  me.answer(0, ApiResponse::network());
  Socket::instance().message.emit(hello_with_resume());
  frames(30);
  EXPECT_FALSE(boot->done());  // waits for the version check
  // Both flags change between two frames, so the screen does not see a finished check with the
  // build still allowed.
  blocked = true;
  checked = true;
  run_until_done();
  EXPECT_EQ(boot->routed_to, "update");
  EXPECT_EQ(disconnects, 1);
}

TEST_F(BootTest, LostSessionAtStartGoesToLogin) {
  login({{"username", "ana"}});
  int cleared = 0;
  MatchHandOver::clear_pending_controller = [&] { ++cleared; };
  open();
  frames(2);
  me.answer(0, reply(401, {{"error", "unauthorized"}}));
  frames(2);
  EXPECT_TRUE(boot->done());
  EXPECT_FALSE(Session::instance().is_logged_in());
  EXPECT_EQ(cleared, 1);
  EXPECT_EQ(boot->routed_to, "");  // the router's own action did the routing
  // The hook is static and captures the local counter by reference, so it must be removed before
  // this test returns.
  MatchHandOver::clear_pending_controller = nullptr;
}

TEST_F(BootTest, RingFadesInLate) {
  login({{"username", "ana"}});
  open();
  // Together with the 30 frames below, this reads the opacity at 0.33 s and 0.83 s, so the whole
  // fade has to fall between the two.
  frames(20);  // 1/3 s
  EXPECT_FLOAT_EQ(boot->ring()->opacity(), 0.f);
  EXPECT_FLOAT_EQ(boot->status()->opacity(), 0.f);
  frames(30);  // 0.83 s: fully in
  EXPECT_FLOAT_EQ(boot->ring()->opacity(), 1.f);
  EXPECT_FLOAT_EQ(boot->status()->opacity(), 1.f);
}

TEST_F(BootTest, ScreenArgumentOpensThatScreen) {
  UiKit::set_args({"screen=settings"});
  open();
  frames(2);
  EXPECT_EQ(boot->routed_to, "settings");
  // An unknown screen name is ignored, and without a token the usual path ends at login.
  UiKit::set_args({"screen=nowhere"});
  tree.change_scene(nullptr);
  open();
  frames(2);
  EXPECT_EQ(boot->routed_to, "login");
}

}  // namespace
}  // namespace zp
