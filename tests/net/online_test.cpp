// The client's own Api, Session and Socket against the real game server on a
// free loopback port.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "loop.hpp"
#include "net/api.hpp"
#include "net/net.hpp"
#include "net/session.hpp"
#include "net/socket.hpp"
#include "net/version_gate.hpp"
#include "server/test_server.hpp"

namespace zp {
namespace {

using nlohmann::json;

// Gives each test a game server and a scene tree whose frames drive the client's calls.
// Session::instance() is shared by the process, so its token, user and path are set up before each
// test and cleared after it.
struct OnlineTest : ::testing::Test {
  std::unique_ptr<test::TestServer> server;
  eng::SceneTree tree;
  std::filesystem::path dir = test::temp_dir("client");

  // May be called again within a test to swap in a server with other limits. The new server is
  // built before the old one is destroyed.
  void start_server(server::ApiConfig cfg = test::fast_config()) {
    server = std::make_unique<test::TestServer>(cfg);
    ::setenv(Net::ENV_VAR, (server->base() + "/").c_str(), 1);
    // Must follow setenv, so that the next address lookup starts from the new value.
    Net::reset();
  }
  void SetUp() override {
    start_server();
    Api::attach(tree);
    Session& s = Session::instance();
    s.path = (dir / "session.cfg").string();
    // Tied to the session file: a later load has to use the same phrase, as the next-run test
    // does.
    s.pass_phrase = "device-1";
    s.token.clear();
    s.user = json::object();
  }
  void TearDown() override {
    Session::instance().token.clear();
    Session::instance().user = json::object();
    Session::instance().path.clear();
    ::unsetenv(Net::ENV_VAR);
    Net::reset();
    std::filesystem::remove_all(dir);
  }
  // Runs frames until the call has its answer or 15 seconds pass. On a timeout it records a
  // failure and returns a default response, since the value of an unfinished call must not be
  // read.
  ApiResponse wait(Api::Call call) {
    EXPECT_TRUE(test::run_until(
        tree, [&] { return call.ready(); }, 15));
    return call.ready() ? call.value() : ApiResponse{};
  }
  // Registers and logs the session in, as the login screen does.
  void sign_in(const std::string& email) {
    ApiResponse r = wait(Api::register_account(email, "password1"));
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_TRUE(r.ok) << r.data.dump();
    Session::instance().set_login(r.data["token"], r.data["user"]);
  }
};

TEST_F(OnlineTest, RegisterLogInAndComeBackNextRun) {
  ApiResponse r = wait(Api::register_account("ana@example.ro", "password1"));
  ASSERT_TRUE(r.ok) << r.status << r.data.dump();
  ASSERT_TRUE(r.data["token"].is_string());
  ASSERT_TRUE(r.data["user"].is_object());
  Session::instance().set_login(r.data["token"], r.data["user"]);
  EXPECT_TRUE(Session::instance().needs_username());

  // The next run: a fresh session from the same file on the same device.
  Session next;
  next.path = Session::instance().path;
  next.pass_phrase = "device-1";
  ASSERT_TRUE(next.load());
  EXPECT_EQ(next.token, Session::instance().token);
  // The later request is sent with the token read back from the file, so its success shows that
  // the stored login is really usable.
  Session::instance().token = next.token;
  r = wait(Api::me());
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.data["user"].is_object());

  Session::instance().token.clear();
  r = wait(Api::login("ana@example.ro", "password1"));
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.data["token"].is_string());
  r = wait(Api::login("ana@example.ro", "wrong-password"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error(), "bad_credentials");
  // Same address in other capitals: the server treats it as the same account.
  r = wait(Api::register_account("ANA@example.ro", "password1"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error(), "email_taken");
}

// An unavailable name comes with its reason in the error field, either a broken rule ("length",
// "chars") or a name already in use.
TEST_F(OnlineTest, UsernameAvailabilityWhileTypingAndTakenIgnoringCase) {
  sign_in("one@example.ro");
  ApiResponse r = wait(Api::username_available("Portar_1"));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.data["available"], true);
  r = wait(Api::username_available("ab"));
  EXPECT_EQ(r.data["available"], false);
  EXPECT_EQ(r.error(), "length");
  r = wait(Api::username_available("a b!"));
  EXPECT_EQ(r.error(), "chars");
  r = wait(Api::set_username("Portar_1"));
  ASSERT_TRUE(r.ok) << r.data.dump();
  EXPECT_EQ(r.data["user"]["username"], "Portar_1");
  // The new user object has to be stored, with the token unchanged, before needs_username() can
  // turn false.
  Session::instance().set_login(Session::instance().token, r.data["user"]);
  EXPECT_FALSE(Session::instance().needs_username());

  // A second account takes over the session, because the name has to be held by somebody else for
  // the next checks.
  sign_in("two@example.ro");
  r = wait(Api::username_available("portar_1"));
  EXPECT_EQ(r.data["available"], false);
  EXPECT_EQ(r.error(), "username_taken");
  r = wait(Api::set_username("PORTAR_1"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(r.error(), "username_taken");
}

TEST_F(OnlineTest, LogOutAndDeleteEndTheSession) {
  sign_in("out@example.ro");
  const std::string token = Session::instance().token;
  auto call = Api::logout();  // sent before the session is cleared: it still carries the token
  Session::instance().clear();
  EXPECT_TRUE(wait(std::move(call)).ok);
  // The old token is put back by hand, so the 401 shows that the server has ended the session and
  // not just that the client forgot it.
  Session::instance().token = token;
  EXPECT_EQ(wait(Api::me()).status, 401);

  sign_in("gone@example.ro");
  EXPECT_TRUE(wait(Api::delete_me()).ok);
  EXPECT_EQ(wait(Api::me()).status, 401);
}

// With a minimum of 0 and a latest code one above the running build, the build is allowed but not
// the newest, which gives "banner".
TEST_F(OnlineTest, VersionCheckAgainstTheServer) {
  server::ApiConfig cfg = test::fast_config();
  cfg.min_code = 0;
  cfg.latest_code = VersionGate::current_code() + 1;
  cfg.latest_name = "9.9.9";
  cfg.download_url = "https://dl.example/zp";
  start_server(cfg);
  VersionGate::reset();
  // Taken before check() starts, to show that someone already waiting is released when the check
  // ends.
  auto done = VersionGate::wait_done();
  auto decision = VersionGate::check();
  ASSERT_TRUE(test::run_until(
      tree, [&] { return decision.ready(); }, 10));
  EXPECT_EQ(decision.value(), "banner");
  EXPECT_TRUE(done.ready());
  EXPECT_EQ(VersionGate::download_url(), "https://dl.example/zp");

  ::setenv(Net::ENV_VAR, "http://127.0.0.1:1", 1);  // no server: no decision, never a block
  Net::reset();
  VersionGate::reset();
  decision = VersionGate::check();
  ASSERT_TRUE(test::run_until(
      tree, [&] { return decision.ready(); }, 10));
  EXPECT_EQ(decision.value(), "none");
  // An unreachable server still counts as a finished check, so code that waits for it can go on.
  EXPECT_TRUE(VersionGate::checked);
  EXPECT_FALSE(VersionGate::blocked);
  // This fixture does not reset VersionGate in TearDown, so the test clears its own traces.
  VersionGate::reset();
}

// Adds a Socket on the shared session and records its messages and state changes in order. As a
// member of the derived fixture it is destroyed before the tree and server of the base.
struct SocketOnlineTest : OnlineTest {
  Socket socket{Session::instance()};
  std::vector<json> messages;
  std::vector<std::string> states;
  void SetUp() override {
    OnlineTest::SetUp();
    socket.attach(tree);
    socket.message.connect([this](const json& m) { messages.push_back(m); });
    socket.state_changed.connect([this](const std::string& s) { states.push_back(s); });
  }
  // The state is looked at between frames only, so one that comes and goes within a single frame
  // would be missed here; the states list records it.
  bool until_state(const std::string& s, double secs = 10) {
    return test::run_until(
        tree, [&] { return socket.state == s; }, secs);
  }
};

TEST_F(SocketOnlineTest, HelloMakesItOnlineAndSendsWithinTheLimit) {
  sign_in("sock@example.ro");
  socket.connect_session();
  // Set by the call itself, before a single frame has run.
  EXPECT_EQ(socket.state, "connecting");
  EXPECT_EQ(socket.last_url, Net::ws_url() + "?v=" + std::to_string(VersionGate::current_code()));
  ASSERT_TRUE(until_state("online"));
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0]["t"], "hello");
  EXPECT_TRUE(messages[0]["user"].is_object());
  // The whole list is compared, so an extra or repeated state change fails too.
  EXPECT_EQ(states, (std::vector<std::string>{"connecting", "online"}));

  // {"t":"x","p":"…"} is 16 bytes around the padding; "ă" is two bytes.
  auto sized = [](std::size_t bytes, bool wide) {
    std::string pad;
    // For 2048 bytes the padding is 2032 bytes, which in the wide form is 1016 two-byte letters.
    // An odd remainder is filled with one "a".
    std::size_t n = bytes - 16;
    if (wide) {
      for (; n >= 2; n -= 2) pad += "ă";
    }
    pad += std::string(n, 'a');
    json m{{"t", "x"}, {"p", pad}};
    // Guards the count of 16; if the frame around the padding changed, the limits tested below
    // would shift.
    EXPECT_EQ(m.dump().size(), bytes);
    return m;
  };
  // 2048 bytes pass and 2049 do not. The wide pair shows that bytes are counted, not characters:
  // 2050 bytes are only 1033 characters and are still refused.
  EXPECT_EQ(socket.send(sized(2048, false)), Socket::SendResult::ok);
  EXPECT_EQ(socket.send(sized(2049, false)), Socket::SendResult::range_error);
  EXPECT_EQ(socket.send(sized(2048, true)), Socket::SendResult::ok);
  EXPECT_EQ(socket.send(sized(2050, true)), Socket::SendResult::range_error);

  socket.disconnect_session();
  EXPECT_EQ(socket.state, "offline");
  EXPECT_EQ(socket.send(json{{"t", "queue"}}), Socket::SendResult::connection_error);
}

// The server refuses the token before any hello, so no message arrives. The socket must also give
// up wanting a connection, or it would retry with the same bad token.
TEST_F(SocketOnlineTest, BadTokenEndsOffline4401) {
  sign_in("tok@example.ro");
  Session::instance().token = "not-a-real-token";
  socket.connect_session();
  ASSERT_TRUE(test::run_until(
      tree, [&] { return !socket.stepping(); }, 10));
  EXPECT_EQ(socket.state, "offline");
  EXPECT_EQ(socket.last_close_code, Socket::CLOSE_BAD_TOKEN);
  EXPECT_FALSE(socket.wanted());
  EXPECT_TRUE(messages.empty());
}

// The logout goes over HTTP while the socket stays open and the local session is untouched, so the
// close has to come from the server.
TEST_F(SocketOnlineTest, LogOutElsewhereClosesWith4401) {
  sign_in("lo@example.ro");
  socket.connect_session();
  ASSERT_TRUE(until_state("online"));
  EXPECT_TRUE(wait(Api::logout()).ok);
  ASSERT_TRUE(until_state("offline"));
  EXPECT_EQ(socket.last_close_code, Socket::CLOSE_BAD_TOKEN);
}

TEST_F(SocketOnlineTest, OutdatedBuildIsClosedWith4426) {
  server::ApiConfig cfg = test::fast_config();
  cfg.min_code = 1000000;
  start_server(cfg);
  // Comes after the restart, so that the account and token belong to the server the socket will
  // meet.
  sign_in("old@example.ro");
  socket.connect_session();
  ASSERT_TRUE(until_state("outdated"));
  EXPECT_EQ(socket.last_close_code, Socket::CLOSE_OUTDATED);
  EXPECT_FALSE(socket.stepping());
  // 0.7 seconds is longer than the first back-off of 0.5, so a retry would have shown by then.
  test::run_for(tree, 0.7);  // a resting state: no retry
  EXPECT_EQ(socket.state, "outdated");
}

// Both sockets use one session and therefore one account. The first must stay "replaced": if it
// reconnected, the two would keep pushing each other out.
TEST_F(SocketOnlineTest, ASecondDeviceReplacesTheFirst4000) {
  sign_in("two@example.ro");
  socket.connect_session();
  ASSERT_TRUE(until_state("online"));
  Socket other(Session::instance());
  other.attach(tree);
  other.connect_session();
  ASSERT_TRUE(until_state("replaced"));
  EXPECT_EQ(socket.last_close_code, Socket::CLOSE_REPLACED);
  EXPECT_TRUE(test::run_until(tree, [&] { return other.state == "online"; }));
  test::run_for(tree, 0.7);
  EXPECT_EQ(socket.state, "replaced");
  EXPECT_FALSE(socket.has_connection());
}

TEST_F(SocketOnlineTest, ADropReconnectsWithBackOff) {
  sign_in("drop@example.ro");
  socket.connect_session();
  ASSERT_TRUE(until_state("online"));
  server.reset();  // the server goes away: an ordinary drop, never "offline"
  ASSERT_TRUE(test::run_until(
      tree, [&] { return socket.wait_left() > 0; }, 10));
  EXPECT_EQ(socket.state, "connecting");
  EXPECT_TRUE(socket.wanted());
  // The condition is tested right after each frame, so the wait is seen at its full length before
  // a later frame shortens it.
  EXPECT_DOUBLE_EQ(socket.wait_left(), 0.5);
  EXPECT_EQ(socket.retries(), 1);
  for (std::string s : states) EXPECT_NE(s, "offline");
}

// Nothing answers at this address, so each attempt fails and starts the next wait. The waits
// double from 0.5 and stay at 4 seconds from the fourth attempt on.
TEST_F(SocketOnlineTest, BackOffSequenceAndDisconnectCancelsTheWait) {
  sign_in("bo@example.ro");
  socket.url_override = "ws://127.0.0.1:1/ws";  // refused at once
  socket.connect_session();
  std::vector<double> waits;
  for (int attempt = 0; attempt < 6; ++attempt) {
    ASSERT_TRUE(test::run_until(
        tree, [&] { return socket.wait_left() > 0; }, 5))
        << attempt;
    waits.push_back(socket.wait_left());
    // Passing the whole wait as one step skips 15.5 seconds of real time over the six rounds.
    socket.step(socket.wait_left());  // let the wait run out: the next attempt opens
  }
  EXPECT_EQ(waits, (std::vector<double>{0.5, 1.0, 2.0, 4.0, 4.0, 4.0}));
  EXPECT_EQ(states, std::vector<std::string>{"connecting"});  // never raised twice in a row
  // A seventh wait must be running, so that disconnecting has something to cancel.
  ASSERT_TRUE(test::run_until(
      tree, [&] { return socket.wait_left() > 0; }, 5));
  socket.disconnect_session();
  EXPECT_EQ(socket.state, "offline");
  // Longer than the 4-second maximum: a wait that survived the disconnect would run out here and
  // open a connection.
  socket.step(5.0);
  EXPECT_FALSE(socket.has_connection());
  EXPECT_FALSE(socket.stepping());
}

}  // namespace
}  // namespace zp
