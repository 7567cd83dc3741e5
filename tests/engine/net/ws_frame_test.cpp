// The game socket's frame codec: tables of client and server frames fed whole, byte by
// byte and in odd pieces; the client's masking and its side of the upgrade.
#include "engine/net/ws_frame.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

#include "engine/net/test_frames.hpp"

namespace ws = zp::eng::ws;
using zp::eng::ws::Opcode;
using zp::eng::ws::Reader;
using Kind = Reader::Kind;
using zp::test::client_frame;
using zp::test::close_body;
using zp::test::cont;
using zp::test::FrameOpts;
using zp::test::text;

namespace {

// The payload limit given to the reader unless a test passes its own. The tables sit on its edge:
// 8192 bytes in one message must be read, 8193 must fail with 1009.
constexpr std::size_t MAX = 8 * 1024;

// One event as the tests compare it. The payload is a string of its own, so it stays valid while
// the reader is fed further. The code stays 0 for events that carry none, and a close frame with
// an empty body is expected to give 0 as well.
struct Got {
  Kind kind;
  std::string payload;
  std::uint16_t code = 0;
  bool operator==(const Got&) const = default;
};

// Used by gtest when a comparison fails. It prints the payload's size, not its bytes, because
// payloads here run to thousands of bytes or are not printable.
std::ostream& operator<<(std::ostream& os, const Got& g) {
  return os << "{kind " << static_cast<int>(g.kind) << ", " << g.payload.size() << " bytes, code " << g.code << "}";
}

// Feeds `bytes` in pieces of `piece` bytes (0: as much as the reader takes) and collects
// every event up to the first fail.
std::vector<Got> feed(const std::string& bytes, std::size_t piece, zp::eng::ws::From from = zp::eng::ws::From::client,
                      std::size_t max = MAX) {
  // A new reader for each call, so an open fragment or a fault in one case can't reach the next.
  Reader r(max, from);
  std::vector<Got> got;
  std::size_t off = 0;
  for (;;) {
    // Drains the reader before giving it more, as one commit may complete several frames:
    // text("a") + text("bc") taken in one piece yields two events here.
    for (;;) {
      auto ev = r.next();
      if (ev.kind == Kind::need_more) break;
      got.push_back({ev.kind, std::string(ev.payload), ev.code});
      // The fail itself stays in the result as its last entry. Bytes after it are not offered, so
      // a case with a valid frame behind a bad one expects the fail alone.
      if (ev.kind == Kind::fail) return got;
    }
    // Tested only after the drain, so events completed by the last commit are still collected. A
    // frame left incomplete at the end adds no event; it shows up as a missing entry in the
    // comparison.
    if (off == bytes.size()) return got;
    auto room = r.prepare();
    EXPECT_FALSE(room.empty()) << "the reader always has room for more";
    if (room.empty()) return got;
    // The smallest of the reader's room, the bytes left and the piece size; for piece 0 the room
    // stands in and limits nothing further. All three are above zero here, so the loop moves on
    // each round. With room enough, a 19-byte frame in pieces of 7 goes in as 7, 7 and 5.
    const std::size_t n = std::min({room.size(), bytes.size() - off, piece ? piece : room.size()});
    std::copy_n(bytes.data() + off, n, room.data());
    // The bytes must lie in the prepared room before this, since commit is told only how many of
    // them were written.
    r.commit(n);
    off += n;
  }
}

// One row of a table: the raw bytes of the stream and the full list of events they must give, in
// order, with a fail, where there is one, at the end.
struct Case {
  const char* name;
  std::string bytes;
  std::vector<Got> want;
};

TEST(WsFrame, ClientFramesDecodeTheSameInAnyPieces) {
  // Sizes picked for the edges: 300 is past 125 and so needs the 16-bit length, and max_msg just
  // fits the limit while over does not. Each half is 4097 bytes and fits alone, but two make 8194,
  // so that case fails only if the limit counts the whole message and not each fragment.
  const std::string big(300, 'x'), max_msg(MAX, 'm'), over(MAX + 1, 'o'), half(MAX / 2 + 1, 'h');
  // 125 bytes is the most a control frame may carry; a case below sends 126 and expects 1002.
  const std::string ping125(125, 'p');
  // Codes expected of faults: 1002 for broken framing, 1007 for text that is not UTF-8, 1009 for
  // size. A ping between fragments comes out first, as the text is reported only when its last
  // fragment is in. UTF-8 is judged over the joined message: e2 82 at the end of a fragment is
  // fine if ac follows, but not at the end of the message. The length past 2^63 must give 1002,
  // not 1009, so its top bit is judged before the size.
  const std::vector<Case> cases = {
      {"one masked text frame", text(R"({"t":"queue"})"), {{Kind::text, R"({"t":"queue"})"}}},
      {"an empty text frame", text(""), {{Kind::text, ""}}},
      {"two messages back to back", text("a") + text("bc"), {{Kind::text, "a"}, {Kind::text, "bc"}}},
      {"16-bit length, then a short one", text(big) + text("y"), {{Kind::text, big}, {Kind::text, "y"}}},
      {"the largest message allowed", text(max_msg), {{Kind::text, max_msg}}},
      {"fragmented text", text("hel", {.fin = false}) + cont("l", false) + cont("o", true), {{Kind::text, "hello"}}},
      {"a ping between fragments",
       text("ab", {.fin = false}) + client_frame(0x9, "p") + cont("cd", true),
       {{Kind::ping, "p"}, {Kind::text, "abcd"}}},
      {"a long ping is answered whole", client_frame(0x9, ping125), {{Kind::ping, ping125}}},
      {"pong", client_frame(0xA, "x"), {{Kind::pong, "x"}}},
      {"binary", client_frame(0x2, std::string("\0\xff", 2)), {{Kind::binary, std::string("\0\xff", 2)}}},
      {"UTF-8 across fragments", text("\xe2\x82", {.fin = false}) + cont("\xac", true), {{Kind::text, "\xe2\x82\xac"}}},
      {"valid multi-byte UTF-8",
       text("h\xc3\xa9 \xe2\x82\xac \xf0\x9d\x84\x9e"),
       {{Kind::text, "h\xc3\xa9 \xe2\x82\xac \xf0\x9d\x84\x9e"}}},
      {"close with code and reason", client_frame(0x8, close_body(1000, "bye")), {{Kind::close, "bye", 1000}}},
      {"close without a code", client_frame(0x8, ""), {{Kind::close, "", 0}}},
      {"close with an application code", client_frame(0x8, close_body(4000)), {{Kind::close, "", 4000}}},
      // Faults: each ends the stream with the code to close with.
      {"unmasked client frame", text("hi", {.masked = false}), {{Kind::fail, "", 1002}}},
      {"a reserved bit", text("hi", {.rsv = 4}), {{Kind::fail, "", 1002}}},
      {"opcode 3", client_frame(0x3, "x"), {{Kind::fail, "", 1002}}},
      {"opcode 0xB", client_frame(0xB, "x"), {{Kind::fail, "", 1002}}},
      {"continuation with no message open", cont("x", true), {{Kind::fail, "", 1002}}},
      {"a new message inside a fragmented one", text("a", {.fin = false}) + text("b"), {{Kind::fail, "", 1002}}},
      {"16-bit length for a short payload", text("abc", {.force_len_bytes = 2}), {{Kind::fail, "", 1002}}},
      {"64-bit length for a short payload", text("abc", {.force_len_bytes = 8}), {{Kind::fail, "", 1002}}},
      {"a control frame over 125 bytes", client_frame(0x9, std::string(126, 'p')), {{Kind::fail, "", 1002}}},
      {"a fragmented control frame", client_frame(0x9, "p", {.fin = false}), {{Kind::fail, "", 1002}}},
      {"a one-byte close body", client_frame(0x8, "x"), {{Kind::fail, "", 1002}}},
      {"close code 1005 on the wire", client_frame(0x8, close_body(1005)), {{Kind::fail, "", 1002}}},
      {"close code 999", client_frame(0x8, close_body(999)), {{Kind::fail, "", 1002}}},
      {"close reason not UTF-8", client_frame(0x8, close_body(1000, "\xff")), {{Kind::fail, "", 1007}}},
      {"one byte over the limit", text("a") + text(over), {{Kind::text, "a"}, {Kind::fail, "", 1009}}},
      {"fragments over the limit together", text(half, {.fin = false}) + cont(half, true), {{Kind::fail, "", 1009}}},
      {"a 64-bit length past 2^63", std::string("\x81\xff\x80\0\0\0\0\0\0\0", 10) + "mask", {{Kind::fail, "", 1002}}},
      {"invalid byte", text("ok\xff"), {{Kind::fail, "", 1007}}},
      {"overlong encoding", text("\xc0\xaf"), {{Kind::fail, "", 1007}}},
      {"a surrogate", text("\xed\xa0\x80"), {{Kind::fail, "", 1007}}},
      {"past U+10FFFF", text("\xf4\x90\x80\x80"), {{Kind::fail, "", 1007}}},
      {"cut off at the message's end", text("\xe2\x82"), {{Kind::fail, "", 1007}}},
      {"nothing is read after a fault", text("x", {.masked = false}) + text("y"), {{Kind::fail, "", 1002}}},
  };
  // The expected events don't depend on the piece size. Single bytes split every header field, and
  // 7 ends inside the mask key of a frame with a 16-bit length, whose header takes 2 + 2 + 4 = 8
  // bytes.
  for (const auto& c : cases)
    for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}})
      EXPECT_EQ(feed(c.bytes, piece), c.want) << c.name << ", pieces of " << piece;
}

TEST(WsFrame, TheUpgradeAnswerCarriesTheAcceptKeyOrRefuses) {
  // The worked example of the protocol's own text.
  EXPECT_EQ(zp::eng::ws::accept_key("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  // The arguments are the client's key, its protocol version and the name that comes back in the
  // Server field.
  auto ok = zp::eng::ws::answer_upgrade("dGhlIHNhbXBsZSBub25jZQ==", "13", "zs");
  EXPECT_TRUE(ok.accepted);
  // Compared whole, so the order of the fields and the empty line that ends the head are fixed
  // too.
  EXPECT_EQ(ok.response,
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\nServer: zs\r\n\r\n");
  // Version 8 is refused with a 426 that names 13, which tells the client what to retry with.
  auto old = zp::eng::ws::answer_upgrade("dGhlIHNhbXBsZSBub25jZQ==", "8", "zs");
  EXPECT_FALSE(old.accepted);
  // rfind from position 0 can match only at the start, so this asks whether the response begins
  // with the status line.
  EXPECT_EQ(old.response.rfind("HTTP/1.1 426 ", 0), 0u);
  EXPECT_NE(old.response.find("Sec-WebSocket-Version: 13\r\n"), std::string::npos);
  // An empty key, one too short, one without its == padding and one with a character outside
  // base64. A valid key is 16 bytes in base64, so 24 characters with the padding.
  for (const char* key : {"", "short==", "dGhlIHNhbXBsZSBub25jZQ", "dGhlIHNhbXBsZSBub25j!Q=="})
    EXPECT_EQ(zp::eng::ws::answer_upgrade(key, "13", "zs").response.rfind("HTTP/1.1 400 ", 0), 0u) << key;
}

// The lengths lie on both sides of each change of form: up to 125 the length sits in the second
// byte, 126 to 65535 take two more bytes and 65536 takes eight. The high bit of the second byte is
// clear in every head, which says that no mask follows.
TEST(WsFrame, ServerFramesUseTheShortestLengthAndNoMask) {
  struct {
    // Heads that contain a zero byte are built with an explicit size, because a plain literal
    // would end at the first zero.
    std::size_t len;
    std::string head;
  } const cases[] = {
      {0, std::string("\x81\x00", 2)},
      {125, "\x81\x7d"},
      {126, std::string("\x81\x7e\x00\x7e", 4)},
      {65535, "\x81\x7e\xff\xff"},
      {65536, std::string("\x81\x7f\0\0\0\0\0\x01\0\0", 10)},
  };
  for (const auto& c : cases) {
    const auto f = zp::eng::ws::frame(Opcode::text, std::string(c.len, 'a'));
    // Head plus payload and nothing else: a mask key would add four bytes.
    EXPECT_EQ(f.size(), c.head.size() + c.len) << c.len;
    EXPECT_EQ(f.substr(0, c.head.size()), c.head) << c.len;
  }
  // The code goes out high byte first: 1008 is 03 f0, as 3 * 256 + 240 = 1008.
  EXPECT_EQ(zp::eng::ws::close_frame(1008), "\x88\x02\x03\xf0");
  // Code 0 stands for no code, so the body is empty; it is not sent as two zero bytes.
  EXPECT_EQ(zp::eng::ws::close_frame(0), std::string("\x88\x00", 2));
}

// ---------------------------------------------------------------- the client's side

TEST(WsFrame, TheClientReadsUnmaskedServerFramesOnly) {
  const std::string big(300, 'x'), over(MAX + 1, 'o');
  // ws::frame is called without a choice of the fin bit, so the fragments come from the test
  // helper with its mask switched off.
  auto unmasked = [](std::uint8_t op, const std::string& p, bool fin = true) {
    return client_frame(op, p, {.fin = fin, .masked = false});
  };
  // The masking rule turned round: what the server sends must be unmasked, and the helper's
  // default masked frames, text or close, must fail with 1002. The limit, UTF-8 and
  // shortest-length rules stay as they are for client frames.
  const std::vector<Case> cases = {
      {"a text frame", ws::frame(Opcode::text, "hello"), {{Kind::text, "hello"}}},
      {"16-bit length", ws::frame(Opcode::text, big), {{Kind::text, big}}},
      {"fragments with a ping among them",
       unmasked(0x1, "ab", false) + ws::frame(Opcode::ping, "p") + unmasked(0x0, "cd"),
       {{Kind::ping, "p"}, {Kind::text, "abcd"}}},
      {"close with a code", ws::close_frame(4001), {{Kind::close, "", 4001}}},
      {"close without a code", ws::close_frame(0), {{Kind::close, "", 0}}},
      {"a masked server frame", text("hi"), {{Kind::fail, "", 1002}}},
      {"a masked close", client_frame(0x8, close_body(1000)), {{Kind::fail, "", 1002}}},
      {"over the limit", ws::frame(Opcode::text, over), {{Kind::fail, "", 1009}}},
      {"not UTF-8", ws::frame(Opcode::text, "\xff"), {{Kind::fail, "", 1007}}},
      {"a 16-bit length for a short payload",
       client_frame(0x1, "abc", {.masked = false, .force_len_bytes = 2}),
       {{Kind::fail, "", 1002}}},
  };
  for (const auto& c : cases)
    for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}})
      EXPECT_EQ(feed(c.bytes, piece, ws::From::server), c.want) << c.name << ", pieces of " << piece;
}

TEST(WsFrame, ClientFramesAreMaskedWithAFreshKeyAndReadBackWhole) {
  // The worked example of the protocol's own text: "Hello" masked with 37 fa 21 3d.
  const std::uint8_t key[4] = {0x37, 0xfa, 0x21, 0x3d};
  // 85 is the mask bit plus length 5, then comes the key. Each byte is XORed with the key byte at
  // its index modulo 4: 48 ^ 37 = 7f for H, and the fifth, 6f, meets 37 again and gives 58.
  EXPECT_EQ(ws::masked_frame(Opcode::text, "Hello", key), "\x81\x85\x37\xfa\x21\x3d\x7f\x9f\x4d\x51\x58");
  for (std::size_t n : {0u, 125u, 126u, 65535u, 65536u, 200000u}) {
    const std::string payload(n, 'q');
    const auto f = ws::masked_frame(Opcode::text, payload);
    // Overhead with the 4-byte key: 2 + 4 = 6, 2 + 2 + 4 = 8 or 2 + 8 + 4 = 14.
    EXPECT_EQ(f.size(), n + (n < 126 ? 6 : n < 65536 ? 8 : 14)) << n;
    // Needs a larger limit than the default, since 65535 bytes and more would fail with 1009.
    EXPECT_EQ(feed(f, 0, ws::From::client, 1u << 20), (std::vector<Got>{{Kind::text, payload}})) << n;
  }
  // Two frames of the same text differ: each has a key of its own.
  EXPECT_NE(ws::masked_frame(Opcode::text, "same text"), ws::masked_frame(Opcode::text, "same text"));

  EXPECT_EQ(feed(ws::masked_close_frame(4100, "bye"), 0), (std::vector<Got>{{Kind::close, "bye", 4100}}));
  // A reason can't travel without a code, since the first two bytes of a close body are the code.
  // With code 0 the reason is dropped.
  EXPECT_EQ(feed(ws::masked_close_frame(0, "dropped"), 0), (std::vector<Got>{{Kind::close, "", 0}}));
  // A reason too long for a control frame is cut, never inside a character.
  std::string long_reason(122, 'r');
  // The code takes 2 of the 125 bytes, which leaves 123 for the reason. A plain cut there would
  // keep c8 and lose 9b, so the whole character has to go and 122 bytes remain.
  long_reason += "\xc8\x9b";  // bytes 123 and 124
  // Reading it back also proves the cut: half a character would come out as a fail with 1007, not
  // as a close.
  const auto cut = feed(ws::masked_close_frame(1000, long_reason), 0);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].kind, Kind::close);
  EXPECT_EQ(cut[0].payload, std::string(122, 'r'));
}

TEST(WsFrame, TheUpgradeRequestCarriesTheKeyAndTheCallersHeaders) {
  const std::string key = ws::new_key();
  EXPECT_TRUE(ws::answer_upgrade(key, "13", "zs").accepted) << key << " is a key the server takes";
  EXPECT_NE(ws::new_key(), key);
  // The lower-case user-agent is expected under its usual spelling and ahead of Authorization,
  // though it is given second.
  const ws::Header extra[] = {{"Authorization", "Bearer t"}, {"user-agent", "zanto-test"}};
  const auto req = ws::upgrade_request("127.0.0.1:8787", "/ws?v=3", key, extra);
  EXPECT_EQ(req,
            "GET /ws?v=3 HTTP/1.1\r\nHost: 127.0.0.1:8787\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: " +
                key + "\r\nSec-WebSocket-Version: 13\r\nUser-Agent: zanto-test\r\nAuthorization: Bearer t\r\n\r\n");
  // Nothing from outside may add a line of its own.
  for (const ws::Header& bad : {ws::Header{"X-A", "1\r\nX-B: 2"}, ws::Header{"X A", "1"}, ws::Header{"", "1"},
                                ws::Header{"X-A", std::string("a\0b", 3)}}) {
    const ws::Header one[] = {bad};
    // One bad header voids the whole request: the result is empty, not a request with that header
    // left out.
    EXPECT_EQ(ws::upgrade_request("h", "/", key, one), "") << bad.first;
  }
  // A space would end the target early in the request line, so it is refused like a bad header.
  EXPECT_EQ(ws::upgrade_request("h", "/a b", key, {}), "");
}

TEST(WsFrame, TheClientChecksTheUpgradeAnswer) {
  const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
  const std::string good_accept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";
  // Each field brings its own line end; the last one added here makes the empty line that closes
  // the head.
  auto answer = [](const std::string& status, const std::string& fields) {
    return "HTTP/1.1 " + status + "\r\n" + fields + "\r\n";
  };
  const std::string ok_fields = "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " + good_accept +
                                "\r\n";
  // Hides the outer Case inside this test. The error is a fragment to look for, not the full text,
  // and "" is found in any string, so accepted rows don't check it.
  struct Case {
    const char* name;
    std::string head;
    bool ok;
    int status;
    const char* error;
  };
  // The status is reported even when the answer is turned down: 404 for a refusal, 101 when a
  // field is at fault, and 0 only where no status could be read. Field names, the websocket value
  // and the connection tokens match in any case, and extra spaces after the colon are skipped. The
  // first row ties the two sides together by checking the answer the server code really builds.
  const Case cases[] = {
      {"the server's own answer", ws::answer_upgrade(key, "13", "zs").response, true, 101, ""},
      {"fields in any case, several connection tokens",
       answer(
           "101 Switching Protocols",
           "upgrade: WebSocket\r\nconnection: keep-alive, upgrade\r\nsec-websocket-accept:  " + good_accept + "\r\n"),
       true, 101, ""},
      {"refused", answer("404 Not Found", "Content-Length: 0\r\n"), false, 404, "declined"},
      {"no status code", "HTTP/1.1 abc\r\n\r\n", false, 0, "not an HTTP answer"},
      {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", false, 0, "not an HTTP answer"},
      {"no upgrade field",
       answer("101 Switching Protocols", "Connection: Upgrade\r\nSec-WebSocket-Accept: " + good_accept + "\r\n"), false,
       101, "no upgrade"},
      {"another accept key",
       answer("101 Switching Protocols",
              "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: AAAAAAAAAAAAAAAAAAAAAAAAAAA=\r\n"),
       false, 101, "Sec-WebSocket-Accept"},
      {"no accept key", answer("101 Switching Protocols", "Upgrade: websocket\r\nConnection: Upgrade\r\n"), false, 101,
       "Sec-WebSocket-Accept"},
      {"an extension not asked for",
       answer("101 Switching Protocols", ok_fields + "Sec-WebSocket-Extensions: permessage-deflate\r\n"), false, 101,
       "extension"},
      {"a field without a colon", answer("101 Switching Protocols", ok_fields + "garbage\r\n"), false, 101,
       "malformed"},
  };
  for (const auto& c : cases) {
    const auto r = ws::check_upgrade(c.head, key);
    EXPECT_EQ(r.ok, c.ok) << c.name << ": " << r.error;
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_NE(r.error.find(c.error), std::string::npos) << c.name << ": " << r.error;
  }
}

}  // namespace
