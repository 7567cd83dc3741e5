// The game socket: greeting, close codes, replacement and routing.
#include "server/client_address.hpp"
#include "server/test_server.hpp"

#include <gtest/gtest.h>

#include <atomic>

using nlohmann::json;
using zp::eng::WebSocketClient;
using zp::test::poll_until;
using zp::test::TestServer;
using State = WebSocketClient::State;

namespace {

// Used in wait predicates so that a refused socket ends the wait at once instead of using up
// poll_until's five seconds; the state check after the wait then tells a refusal from a greeting.
bool closed(WebSocketClient& ws) { return ws.state() == State::closed; }

TEST(ServerSocket, GreetsAGoodConnectionAtOnce) {
  TestServer s;
  const auto tok = s.signup("ws@example.com");
  WebSocketClient ws;
  // Read before connecting and in the server's own process, so serverNow can be bounded from below
  // without allowing for clock skew between machines.
  const auto before = zp::server::now_ms();
  ASSERT_TRUE(ws.connect(s.ws_url(5), zp::test::bearer(tok)));
  ASSERT_TRUE(poll_until(ws, [&] { return ws.pending() > 0 || closed(ws); })) << ws.error();
  ASSERT_EQ(ws.state(), State::open);
  auto hello = json::parse(ws.take_message());
  EXPECT_EQ(hello["t"], "hello");
  EXPECT_EQ(hello["user"]["email"], "ws@example.com");
  EXPECT_EQ(hello["user"]["elo"], 1000);
  ASSERT_TRUE(hello["serverNow"].is_number_integer());
  EXPECT_GE(hello["serverNow"].get<std::int64_t>(), before);
  // The hub works on the server's threads, so its count is waited for rather than read once, both
  // here and after the close.
  EXPECT_TRUE(poll_until(ws, [&] { return s.hub().size() == 1; }));
  ws.close(1000);
  EXPECT_TRUE(poll_until(ws, [&] { return closed(ws); }));
  EXPECT_EQ(ws.close_code(), 1000);
  EXPECT_TRUE(poll_until(ws, [&] { return s.hub().size() == 0; }));
}

TEST(ServerSocket, RefusedConnectionsCloseWithTheirCodes) {
  auto cfg = zp::test::fast_config();
  // With the minimum at 10, version 10 passes and 9 just misses. Pairing the bad tokens with 10
  // and the good token with 9 leaves one possible reason for each refusal.
  cfg.min_code = 10;
  TestServer s(cfg);
  const auto tok = s.signup("codes@example.com");
  struct Case {
    std::string url;
    std::string token;
    int code;
  };
  const Case cases[] = {
      {s.ws_url(10), "", 4401},
      {s.ws_url(10), "forged-token", 4401},
      {s.ws_url(9), tok, 4426},
      {"ws://127.0.0.1:" + std::to_string(s.port()) + "/ws", tok, 4426},  // no version at all
  };
  for (const auto& c : cases) {
    WebSocketClient ws;
    // Connecting is expected to start even when the server will refuse, because the refusal
    // arrives later as a close code. For the empty token, bearer() adds no Authorization header at
    // all.
    ASSERT_TRUE(ws.connect(c.url, zp::test::bearer(c.token)));
    EXPECT_TRUE(poll_until(ws, [&] { return closed(ws); })) << c.url;
    EXPECT_EQ(ws.close_code(), c.code) << c.url << " token '" << c.token << "'";
    EXPECT_EQ(ws.pending(), 0u) << "no greeting before a refusal";
  }
  EXPECT_EQ(s.hub().size(), 0u);
}

TEST(ServerSocket, SecondConnectionReplacesTheFirst) {
  TestServer s;
  const auto tok = s.signup("two@example.com");
  WebSocketClient first, second;
  ASSERT_TRUE(first.connect(s.ws_url(), zp::test::bearer(tok)));
  // The first greeting must be in before the second socket starts; otherwise either could register
  // last and the test could not say which one gets replaced.
  ASSERT_TRUE(poll_until(first, [&] { return first.pending() > 0; }));
  ASSERT_TRUE(second.connect(s.ws_url(), zp::test::bearer(tok)));
  ASSERT_TRUE(poll_until(second, [&] { return second.pending() > 0; }));
  EXPECT_TRUE(poll_until(first, [&] { return closed(first); }));
  EXPECT_EQ(first.close_code(), 4000);
  // The wait above polled only the first socket, so this poll lets a close that reached the second
  // one show up before its state is read.
  second.poll();
  EXPECT_EQ(second.state(), State::open);
  EXPECT_EQ(s.hub().size(), 1u);
}

TEST(ServerSocket, IgnoresMalformedAndUnknownMessages) {
  TestServer s;
  s.hub().on("echo", [](const zp::server::Hub::ConnPtr& c, const json& m) {
    c->send_text(json{{"t", "echoed"}, {"n", m.value("n", 0)}}.dump());
  });
  const auto tok = s.signup("echo@example.com");
  WebSocketClient ws;
  ASSERT_TRUE(ws.connect(s.ws_url(), zp::test::bearer(tok)));
  ASSERT_TRUE(poll_until(ws, [&] { return ws.pending() > 0; }));
  // Takes the greeting out of the queue, so a pending message from here on can only be an answer
  // to something sent below.
  ws.take_message();
  for (const char* junk : {"not json", "[1,2,3]", "42", "{\"t\":7}", "{\"no_t\":1}", "{\"t\":\"warp_drive\"}", ""})
    ASSERT_EQ(ws.send_text(junk), WebSocketClient::SendResult::ok);
  // Messages on one socket keep their order, so this valid one acts as a marker: had any junk been
  // answered, that answer would be taken first and the comparison with n = 3 would fail.
  ws.send_text(R"({"t":"echo","n":3})");
  ASSERT_TRUE(poll_until(ws, [&] { return ws.pending() > 0 || closed(ws); }));
  ASSERT_EQ(ws.state(), State::open);
  EXPECT_EQ(json::parse(ws.take_message()), (json{{"t", "echoed"}, {"n", 3}}));
}

TEST(ServerSocket, HooksAddToTheGreetingAndSeeDropsButNotReplacements) {
  TestServer s;
  std::atomic<int> drops{0};
  // The hook receives the greeting already filled in and hands it on through done; the serverNow
  // check below shows that the built-in fields survive the addition.
  s.hub().set_greeting_hook([](std::int64_t, json hello, zp::server::Hub::GreetingDone done) {
    hello["resume"] = json{{"matchId", "m1"}};
    done(std::move(hello));
  });
  // Takes the place of the hook TestServer installed, so drops_handled() does not count during
  // this test.
  s.hub().set_drop_hook([&](const zp::server::Connection&) { ++drops; });
  const auto tok = s.signup("hook@example.com");
  WebSocketClient a, b;
  ASSERT_TRUE(a.connect(s.ws_url(), zp::test::bearer(tok)));
  ASSERT_TRUE(poll_until(a, [&] { return a.pending() > 0; }));
  auto hello = json::parse(a.take_message());
  EXPECT_EQ(hello["resume"]["matchId"], "m1");
  EXPECT_TRUE(hello.contains("serverNow"));
  ASSERT_TRUE(b.connect(s.ws_url(), zp::test::bearer(tok)));
  ASSERT_TRUE(poll_until(a, [&] { return closed(a); }));
  EXPECT_EQ(drops.load(), 0) << "a replaced connection is no drop";
  ASSERT_TRUE(poll_until(b, [&] { return b.pending() > 0; }));
  b.close(1000);
  ASSERT_TRUE(poll_until(b, [&] { return closed(b); }));
  EXPECT_TRUE(poll_until(b, [&] { return drops.load() == 1; }));
}

TEST(ServerSocket, LogoutAndDeletionEndTheSocket) {
  TestServer s;
  const auto tok = s.signup("bye@example.com");
  for (const char* how : {"logout", "delete"}) {
    // Logout runs first and on a token of its own, so the signup token is still valid for the
    // second round. In the other order there would be no account left to log in to.
    const auto t = std::string(how) == "logout"
                       ? s.call("POST", "/api/auth/login", {{"email", "bye@example.com"}, {"password", "password1"}})
                             .body["token"]
                             .get<std::string>()
                       : tok;
    WebSocketClient ws;
    ASSERT_TRUE(ws.connect(s.ws_url(), zp::test::bearer(t)));
    ASSERT_TRUE(poll_until(ws, [&] { return ws.pending() > 0; }));
    if (std::string(how) == "logout") s.call("POST", "/api/auth/logout", nullptr, t);
    else s.call("DELETE", "/api/me", nullptr, t);
    EXPECT_TRUE(poll_until(ws, [&] { return closed(ws); })) << how;
    EXPECT_EQ(ws.close_code(), 4401) << how;
  }
}

}  // namespace

TEST(ClientAddress, OnlyATrustedProxyNamesTheClient) {
  using zp::server::client_address;
  const std::vector<std::string> proxies{"10.0.0.9", "10.0.0.8"};
  struct Case {
    const char* peer;
    const char* xff;
    const char* client;
  };
  // The expected client is the rightmost header entry that is not a listed proxy, and the header
  // counts only if the peer is one. When no such entry remains, as with an empty header, proxies
  // alone or bare commas, the peer's own address is the answer.
  const Case cases[] = {
      {"203.0.113.7", "198.51.100.1", "203.0.113.7"},  // not a proxy: its header is a lie
      {"10.0.0.9", "", "10.0.0.9"},                    // a proxy without the header
      {"10.0.0.9", "198.51.100.1", "198.51.100.1"},
      {"10.0.0.9", "6.6.6.6, 198.51.100.1", "198.51.100.1"},   // the client's own entry is not believed
      {"10.0.0.9", "198.51.100.1, 10.0.0.8", "198.51.100.1"},  // two proxies in a row
      {"10.0.0.9", "10.0.0.8", "10.0.0.9"},                    // nothing but proxies
      {"10.0.0.9", " , ", "10.0.0.9"},
  };
  for (const auto& c : cases) EXPECT_EQ(client_address(c.peer, c.xff, proxies), c.client) << c.peer << " / " << c.xff;
}
