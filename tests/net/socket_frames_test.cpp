// The socket against a bare server: what counts as a message, and an attempt
// whose handshake never comes.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/net/websocket_client.hpp"
#include "net/session.hpp"
#include "net/socket.hpp"
#include "raw_ws_server.hpp"

namespace zp {
namespace {

using nlohmann::json;

struct SocketFramesTest : ::testing::Test {
  Session session;
  std::unique_ptr<Socket> socket;
  std::vector<json> messages;
  std::vector<std::string> states;
  void open(const std::string& url) {
    session.token = "tok-raw";
    socket = std::make_unique<Socket>(session);
    socket->url_override = url;
    socket->version_override = 10203;
    socket->message.connect([this](const json& m) { messages.push_back(m); });
    socket->state_changed.connect([this](const std::string& s) { states.push_back(s); });
    socket->connect_session();
  }
  template <class Pred>
  bool pump_until(Pred pred, double secs = 5.0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(secs);
    while (!pred()) {
      if (std::chrono::steady_clock::now() >= until) return pred();
      if (socket) socket->step(0.001);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  void pump(double secs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(secs);
    while (std::chrono::steady_clock::now() < until) {
      socket->step(0.001);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
};

TEST_F(SocketFramesTest, OnlyJsonObjectsAreMessages) {
  test::RawWsServer server(true, {"not json", "[1,2]", "5", "\"text\"", R"({"t":"hello"})", "{broken", R"({"t":"x"})"});
  open(server.url());
  pump(1.0);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]["t"], "hello");
  EXPECT_EQ(messages[1]["t"], "x");
  EXPECT_EQ(states, (std::vector<std::string>{"connecting", "online"}));
  // The handshake carried the token and the version.
  const std::string req = server.request();
  EXPECT_TRUE(req.starts_with("GET /ws?v=10203 HTTP/1.1\r\n")) << req;
  EXPECT_NE(req.find("Authorization: Bearer tok-raw\r\n"), std::string::npos);
  socket->disconnect_session();
}

TEST_F(SocketFramesTest, AListenerThatReconnectsEndsTheDrain) {
  test::RawWsServer server(true, {R"({"n":1})", R"({"n":2})", R"({"n":3})"});
  open(server.url());
  bool once = false;
  socket->message.connect([&](const json&) {
    if (once) return;
    once = true;
    socket->disconnect_session();
    socket->connect_session();
  });
  pump(1.0);
  // The first connection's later frames are gone with it; the new one starts over.
  ASSERT_GE(messages.size(), 1u);
  EXPECT_EQ(messages[0]["n"], 1);
  if (messages.size() > 1) {
    EXPECT_EQ(messages[1]["n"], 1);
  }
  socket->disconnect_session();
}

TEST_F(SocketFramesTest, NoObjectNoOnline) {
  test::RawWsServer server(true, {"[]", "42"});
  open(server.url());
  pump(0.5);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(socket->state, "connecting");
  socket->disconnect_session();
}

TEST_F(SocketFramesTest, AHandshakeThatNeverComesIsGivenUpAfterTenSeconds) {
  test::RawWsServer server(false, {});
  open(server.url());
  pump(0.2);
  EXPECT_EQ(socket->state, "connecting");
  EXPECT_EQ(socket->wait_left(), 0.0);
  socket->step(Socket::CONNECT_TIMEOUT_S - 0.5);
  EXPECT_TRUE(socket->has_connection());
  EXPECT_EQ(socket->wait_left(), 0.0);
  socket->step(1.0);  // past ten seconds of connecting
  EXPECT_FALSE(socket->has_connection());
  EXPECT_DOUBLE_EQ(socket->wait_left(), 0.5);
  EXPECT_EQ(socket->state, "connecting");
  socket->disconnect_session();
}

// The peer never answers a close, so a connection closed on purpose can only
// end by timing out. The frame that lets it go must not wait for that.
TEST_F(SocketFramesTest, ClosingAndReconnectingNeverWaitForThePeer) {
  using eng::WebSocketClient;
  ASSERT_TRUE(pump_until([] { return WebSocketClient::finishing_in_background() == 0; }));
  test::RawWsServer server(true, {R"({"t":"hello"})"});
  open(server.url());
  ASSERT_TRUE(pump_until([&] { return socket->state == "online"; }));

  // A reconnect: the held connection starts closing, a new attempt starts at once.
  socket->connect_session();
  EXPECT_EQ(socket->state, "connecting");
  EXPECT_TRUE(socket->has_connection());
  // The closing one's time runs out while the peer still holds it: this step
  // lets it go, and it finishes on its own thread after the step returned.
  socket->step(3.0);
  EXPECT_EQ(WebSocketClient::finishing_in_background(), 1u);
  ASSERT_TRUE(pump_until([&] { return socket->state == "online"; }));

  // The same for a log-out, and for the socket going away with it.
  socket->disconnect_session();
  EXPECT_EQ(socket->state, "offline");
  socket.reset();
  EXPECT_GE(WebSocketClient::finishing_in_background(), 1u);
  // They do finish, away from the frame loop.
  EXPECT_TRUE(pump_until([] { return WebSocketClient::finishing_in_background() == 0; }));
}

}  // namespace
}  // namespace zp
