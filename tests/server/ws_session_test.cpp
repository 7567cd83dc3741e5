// The server's game socket over a bare socket: broken frames, fragments and pings, the
// closing handshake and the keep-alive.
#include "server/raw_ws.hpp"
#include "server/test_server.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/net/test_frames.hpp"
#include "engine/net/ws_frame.hpp"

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

// A text frame of exactly `bytes` bytes on the wire that the server answers with an error
// (a choice outside a match); `bytes` from 40 up, but not 132 or 133.
std::string frame_of(std::size_t bytes) {
  const std::string head = R"({"t":"choice","kick":0,"pad":")", tail = R"("})";
  const std::size_t payload = bytes - 6 < 126 ? bytes - 6 : bytes - 8;
  return text(head + std::string(payload - head.size() - tail.size(), 'a') + tail);
}

// However the peer's bytes are cut (a byte at a time with pauses, several frames in one
// segment, a frame ending right at the socket's read buffer or one byte past it, a full
// buffer and then a pause), every frame is read once, whole and in order: a ping is
// answered with its own pong, a text frame with an error, in the order they were sent.
TEST(ServerSocket, FramesCutAnywhereAreReadWholeAndInOrder) {
  constexpr std::size_t BUF = zp::eng::ws::Reader::BUFFER;
  struct Frame {
    std::string bytes;
    std::string reply;  // what the server answers it with
  };
  auto ping = [](const std::string& id) { return Frame{client_frame(0x9, id), "pong:" + id}; };
  auto msg = [](std::size_t bytes) { return Frame{frame_of(bytes), "error"}; };
  constexpr std::size_t EVERY_BYTE = 0;
  const struct {
    const char* name;
    std::vector<Frame> frames;
    std::vector<std::size_t> cuts;  // write boundaries in the bytes of all frames
    int pause_ms;
  } cases[] = {
      {"a byte at a time", {ping("a"), msg(40), ping("b")}, {EVERY_BYTE}, 2},
      {"two in one segment", {msg(40), msg(40)}, {}, 0},
      {"one fills the buffer, another behind it", {msg(BUF), ping("after")}, {}, 0},
      {"the buffer's edge inside the second", {msg(BUF - 10), msg(60)}, {}, 0},
      {"a full buffer, a pause, the rest", {msg(BUF), ping("late")}, {BUF}, 50},
      {"one byte past the buffer", {msg(BUF + 1), ping("x")}, {BUF}, 50},
      {"a short read, a pause, the next", {msg(40), ping("next")}, {40}, 50},
      {"a long message among short ones", {msg(40), msg(1000), ping("y"), msg(40)}, {100, 300, 1040}, 20},
  };
  TestServer s;
  const auto tok = s.signup("pieces@example.com");
  for (const auto& c : cases) {
    RawSocket raw;
    open_greeted(s, raw, tok);
    std::string bytes;
    std::vector<std::string> want;
    for (const auto& f : c.frames) {
      bytes += f.bytes;
      want.push_back(f.reply);
    }
    std::vector<std::size_t> cuts;
    if (c.cuts == std::vector<std::size_t>{EVERY_BYTE})
      for (std::size_t i = 1; i < bytes.size(); ++i) cuts.push_back(i);
    else cuts = c.cuts;
    cuts.push_back(bytes.size());
    std::size_t from = 0;
    for (const auto to : cuts) {
      ASSERT_TRUE(raw.write_all(bytes.substr(from, to - from))) << c.name;
      from = to;
      if (c.pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(c.pause_ms));
    }
    std::vector<std::string> got;
    for (int i = 0; i < 500 && got.size() < want.size(); ++i) {
      ASSERT_TRUE(raw.read_some(20)) << c.name;
      for (auto& [op, payload] : raw.frames()) {
        if (op == 0xA) got.push_back("pong:" + payload);
        if (op == 0x1) got.push_back(nlohmann::json::parse(payload)["t"].get<std::string>());
      }
    }
    EXPECT_EQ(got, want) << c.name;
  }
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
