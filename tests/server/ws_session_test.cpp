// The server's game socket over a bare socket: broken frames, fragments and pings, the
// closing handshake and the keep-alive.
#include "server/raw_ws.hpp"
#include "server/test_server.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "engine/net/test_frames.hpp"

namespace {

constexpr std::size_t MAX = 8 * 1024;
using zp::test::client_frame;
using zp::test::close_body;
using zp::test::cont;
using zp::test::text;

// ---------------------------------------------------------------- against the server

using zp::test::RawSocket;
using zp::test::TestServer;

// A signed-in bare socket, greeted.
void open_greeted(TestServer& s, RawSocket& raw, const std::string& tok) {
  ASSERT_TRUE(raw.connect(s.port()));
  ASSERT_TRUE(raw.upgrade("/ws?v=0", tok));
  std::vector<std::string> got;
  for (int i = 0; i < 500 && got.empty(); ++i) {
    ASSERT_TRUE(raw.read_some(20));
    got = raw.texts();
  }
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(nlohmann::json::parse(got[0])["t"], "hello");
}

TEST(ServerSocket, BrokenFramesAreClosedWithTheirCodes) {
  TestServer s;
  const auto tok = s.signup("frames@example.com");
  const struct {
    const char* name;
    std::string bytes;
    int code;
  } cases[] = {
      {"unmasked", text(R"({"t":"queue"})", {.masked = false}), 1002},
      {"bad opcode", client_frame(0x3, "x"), 1002},
      {"control frame too long", client_frame(0x9, std::string(126, 'p')), 1002},
      {"not UTF-8", text("{\"t\":\"\xff\"}"), 1007},
      {"over 8 KB", text(std::string(MAX + 1, ' ')), 1009},
  };
  for (const auto& c : cases) {
    RawSocket raw;
    open_greeted(s, raw, tok);
    ASSERT_TRUE(raw.write_all(c.bytes)) << c.name;
    EXPECT_TRUE(raw.wait_closed(10000)) << c.name << ": the server ends the connection";
    raw.frames();
    EXPECT_EQ(raw.close_code().value_or(0), c.code) << c.name;
  }
}

TEST(ServerSocket, FragmentsPingsAndTheCloseHandshakeOverABareSocket) {
  TestServer s;
  const auto tok = s.signup("fragments@example.com");
  RawSocket raw;
  open_greeted(s, raw, tok);
  // One message in three fragments with a ping among them, in one write: it is answered
  // (there is no match: "invalid"), and so is the ping.
  const std::string msg = R"({"t":"choice","kick":0})";
  ASSERT_TRUE(raw.write_all(text(msg.substr(0, 5), {.fin = false}) + client_frame(0x9, "are you there") +
                            cont(msg.substr(5, 10), false) + cont(msg.substr(15), true)));
  bool pong = false, answered = false;
  for (int i = 0; i < 500 && !(pong && answered); ++i) {
    ASSERT_TRUE(raw.read_some(20));
    for (auto& [op, payload] : raw.frames()) {
      if (op == 0xA) pong = payload == "are you there";
      if (op == 0x1) answered = nlohmann::json::parse(payload)["t"] == "error";
    }
  }
  EXPECT_TRUE(pong);
  EXPECT_TRUE(answered);
  // The client's close is answered with its code, then the server ends the connection.
  ASSERT_TRUE(raw.write_all(client_frame(0x8, close_body(1000, "bye"))));
  EXPECT_TRUE(raw.wait_closed(10000));
  raw.frames();
  EXPECT_EQ(raw.close_code().value_or(0), 1000);
}

TEST(ServerSocket, APeerThatNeverAnswersTheCloseIsDroppedAtItsDeadline) {
  TestServer s;
  RawSocket raw;
  ASSERT_TRUE(raw.connect(s.port()));
  ASSERT_TRUE(raw.upgrade("/ws?v=0", "not-a-token"));
  // The close frame comes at once; the connection ends a few seconds later without a reply.
  for (int i = 0; i < 500 && !raw.close_code(); ++i) {
    ASSERT_TRUE(raw.read_some(20));
    raw.frames();
  }
  EXPECT_EQ(raw.close_code().value_or(0), 4401);
  EXPECT_TRUE(raw.wait_closed(30000));
}

// The keep-alive runs on its real clock: a quiet socket is pinged after 30 s and dropped
// after 60 s unless it answers, so this test takes about a minute.
TEST(ServerSocket, QuietSocketsArePingedAndOnlyThoseThatNeverAnswerAreDropped) {
  TestServer s;
  RawSocket answers, silent;
  open_greeted(s, answers, s.signup("answers@example.com"));
  open_greeted(s, silent, s.signup("silent@example.com"));
  bool pinged = false, silent_pinged = false, dropped = false;
  for (int i = 0; i < 6000 && !dropped; ++i) {  // up to 120 s
    ASSERT_TRUE(answers.read_some(10)) << "a socket that answers pings stays open";
    for (auto& [op, payload] : answers.frames())
      if (op == 0x9) {
        pinged = true;
        ASSERT_TRUE(answers.write_all(client_frame(0xA, payload)));
      }
    if (!silent.read_some(10)) dropped = true;
    for (auto& [op, payload] : silent.frames()) silent_pinged = silent_pinged || op == 0x9;
  }
  EXPECT_TRUE(pinged);
  EXPECT_TRUE(silent_pinged);
  EXPECT_TRUE(dropped) << "a peer that never answers is let go";
  // The one that answered is still served.
  ASSERT_TRUE(answers.write_all(text(R"({"t":"choice","kick":0})")));
  bool answered = false;
  for (int i = 0; i < 500 && !answered; ++i) {
    ASSERT_TRUE(answers.read_some(20));
    for (auto& t : answers.texts()) answered = nlohmann::json::parse(t)["t"] == "error";
  }
  EXPECT_TRUE(answered);
}

TEST(ServerSocket, AnUpgradeWithoutAValidKeyIsRefused) {
  TestServer s;
  RawSocket raw;
  ASSERT_TRUE(raw.connect(s.port()));
  ASSERT_TRUE(
      raw.write_all("GET /ws?v=0 HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Version: 13\r\n\r\n"));
  EXPECT_TRUE(raw.wait_closed(10000));
  EXPECT_EQ(raw.buffer().rfind("HTTP/1.1 400 ", 0), 0u) << raw.buffer();
}

}  // namespace
