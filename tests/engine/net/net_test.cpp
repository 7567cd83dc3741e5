// The engine's HTTP and WebSocket clients against a real server on loopback.
#include "server/test_server.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>

using nlohmann::json;
using zp::eng::HttpClient;
using zp::eng::HttpRequest;
using zp::eng::HttpResponse;
using zp::eng::WebSocketClient;
using zp::test::TestServer;
using State = WebSocketClient::State;
using Clock = std::chrono::steady_clock;

namespace {

// A port that accepts connections (the kernel does) but never says a word.
class SilentPort {
 public:
  // The address is left with port 0, so the kernel picks a free port at bind; getsockname then
  // reads the chosen number back for port(). That keeps tests from clashing over a fixed port.
  // Nothing here calls accept, so a client gets its TCP connection and then waits for bytes.
  SilentPort() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 8);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~SilentPort() { close(fd_); }
  int port() const { return port_; }

 protected:
  // Protected so that a derived class such as EchoServer::Listener can accept on the socket, while
  // plain users see just the port number.
  int raw_fd() const { return fd_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port where nothing listens.
int dead_port() {
  SilentPort p;
  // The number is copied out before p's destructor closes the socket, so the caller gets a port
  // that was free a moment ago and now refuses connections.
  return p.port();
}

// Answers each request on one connection with the raw request text as its body.
class EchoServer {
 public:
  EchoServer() : thread_([this] { serve(); }) {}
  ~EchoServer() {
    // The order matters: the flag is set first, then shutdown wakes a blocked accept with an error
    // (Linux behaviour) so that serve() returns, then join waits for it. The socket itself is
    // closed later, when listener_ is destroyed, so the thread never uses a closed descriptor.
    stop_ = true;
    shutdown(listener_.fd(), SHUT_RDWR);
    thread_.join();
  }
  int port() const { return listener_.port(); }

 private:
  struct Listener : SilentPort {
    int fd() const { return raw_fd(); }
  };
  void serve() {
    while (!stop_) {
      const int c = accept(listener_.fd(), nullptr, nullptr);
      if (c < 0) return;
      std::string req;
      char buf[4096];
      // npos means the end of the head has not been seen yet. After that, want is the full request
      // size: head, the 4 bytes of the blank line, and the body length if one was given.
      std::size_t want = std::string::npos;
      while (true) {
        const auto head_end = req.find("\r\n\r\n");
        if (head_end != std::string::npos && want == std::string::npos) {
          want = head_end + 4;
          const auto cl = req.find("Content-Length: ");
          // The position check ignores a match inside the body. The 16 skipped characters are the
          // header name, colon and space; stoul stops at the carriage return.
          if (cl != std::string::npos && cl < head_end) want += std::stoul(req.substr(cl + 16));
        }
        // Tested before each read, because a request that is already complete would otherwise
        // leave read waiting for bytes that the client has no reason to send.
        if (want != std::string::npos && req.size() >= want) break;
        const ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        req.append(buf, static_cast<std::size_t>(n));
      }
      // The length counts the whole request, head included, since all of it becomes the body.
      // Connection: close matches the loop, which serves one request per accepted connection.
      const std::string res = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + std::to_string(req.size()) +
                              "\r\n\r\n" + req;
      (void)!write(c, res.data(), res.size());
      close(c);
    }
  }
  Listener listener_;
  std::atomic<bool> stop_{false};
  // Must stay the last member: members are built in declaration order, and the thread starts
  // serve() at once, which uses listener_ and stop_.
  std::thread thread_;
};

// Polls from the calling thread until done() holds or secs run out, so a lost answer fails the
// test instead of hanging it. done() is asked once more at the end, so a condition met by the last
// poll still counts.
template <class Pred>
bool pump(HttpClient& c, Pred done, double secs = 10.0) {
  const auto until = Clock::now() + std::chrono::duration<double>(secs);
  while (!done() && Clock::now() < until) {
    c.poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

TEST(HttpClient, DeliversStatusAndBodyOnlyInsidePoll) {
  TestServer s;
  const auto tok = s.signup("h@example.com");
  HttpClient c;
  std::map<std::string, HttpResponse> got;
  HttpRequest get{"GET", s.base() + "/api/me", {"Authorization: Bearer " + tok}, {}, 5.0, {}};
  HttpRequest patch{"PATCH",
                    s.base() + "/api/me",
                    {"Authorization: Bearer " + tok, "Content-Type: application/json"},
                    R"({"lang":"en"})",
                    5.0,
                    {}};
  HttpRequest missing{"DELETE", s.base() + "/api/no-such-thing", {}, {}, 5.0, {}};
  // Each callback runs later, inside pump, so it owns a copy of its name; got is captured by
  // reference and has to outlive the polling.
  for (auto [name, r] : {std::pair{"get", &get}, {"patch", &patch}, {"missing", &missing}})
    ASSERT_NE(c.start(*r, [&got, name = std::string(name)](const HttpResponse& res) { got[name] = res; }), 0u);
  EXPECT_EQ(c.active(), 3u);
  // Gives the server time to answer, so a client that delivered outside poll would have filled got
  // by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(got.empty()) << "nothing completes between polls";
  ASSERT_TRUE(pump(c, [&] { return got.size() == 3; }));
  EXPECT_EQ(c.active(), 0u);
  // The 404 counts too: an HTTP error status is still an answer that arrived, so transport_ok is
  // true.
  for (const auto& [name, r] : got) EXPECT_TRUE(r.transport_ok) << name << ": " << r.error;
  EXPECT_EQ(got["get"].status, 200);
  EXPECT_EQ(json::parse(got["get"].body)["user"]["email"], "h@example.com");
  EXPECT_EQ(got["patch"].status, 200);
  EXPECT_EQ(json::parse(got["patch"].body)["user"]["lang"], "en");
  EXPECT_EQ(got["missing"].status, 404);
  EXPECT_EQ(json::parse(got["missing"].body)["error"], "not_found");
}

TEST(HttpClient, SendsMethodHeadersAndBodyAsGiven) {
  EchoServer echo;
  HttpClient c;
  const std::string base = "http://127.0.0.1:" + std::to_string(echo.port());
  // must and must_not are substrings looked for in the raw request, which EchoServer returns as
  // the response body.
  struct Case {
    HttpRequest req;
    std::vector<std::string> must;
    std::vector<std::string> must_not;
  };
  // The first body, {"lang":"ro"}, is 13 bytes, hence Content-Length: 13. A leading blank line in
  // an expected string pins the body directly behind the head. An Expect header would have the
  // client wait for an interim reply that EchoServer does not send.
  const Case cases[] = {
      {{"PATCH", base + "/api/me?x=1", {"X-Test: yes", "Content-Type: application/json"}, R"({"lang":"ro"})", 5, {}},
       {"PATCH /api/me?x=1 HTTP/1.1\r\n", "X-Test: yes\r\n", "Content-Type: application/json\r\n",
        "Content-Length: 13\r\n", "\r\n\r\n{\"lang\":\"ro\"}"},
       {"Expect:"}},
      // A body-less request carries no Content-Type, and a body without one gets none made up.
      {{"DELETE", base + "/x", {}, {}, 5, {}}, {"DELETE /x HTTP/1.1\r\n"}, {"Content-Type"}},
      {{"POST", base + "/y", {}, "abc", 5, {}}, {"POST /y HTTP/1.1\r\n", "\r\n\r\nabc"}, {"Content-Type"}},
      {{"POST", base + "/empty", {}, {}, 5, {}},
       {"POST /empty HTTP/1.1\r\n", "Content-Length: 0\r\n"},
       {"Content-Type"}},
  };
  for (const auto& k : cases) {
    std::optional<HttpResponse> got;
    ASSERT_NE(c.start(k.req, [&](const HttpResponse& r) { got = r; }), 0u);
    ASSERT_TRUE(pump(c, [&] { return got.has_value(); }));
    ASSERT_TRUE(got->transport_ok) << got->error;
    EXPECT_EQ(got->status, 200);
    for (const auto& m : k.must)
      EXPECT_NE(got->body.find(m), std::string::npos) << k.req.method << " lacks " << m << "\n" << got->body;
    for (const auto& m : k.must_not)
      EXPECT_EQ(got->body.find(m), std::string::npos) << k.req.method << " has " << m << "\n" << got->body;
  }
}

// Each failure has the same shape, however it came about: transport_ok false, status 0, no body
// and a non-empty error.
TEST(HttpClient, TransportFailuresAreNotAnswers) {
  HttpClient c;
  SilentPort silent;
  struct Case {
    std::string url;
    double timeout;
  };
  const Case cases[] = {
      {"http://127.0.0.1:" + std::to_string(dead_port()) + "/api/version", 5.0},    // refused
      {"http://127.0.0.1:" + std::to_string(silent.port()) + "/api/version", 0.3},  // time-out
      {"http://no-such-host.invalid/api/version", 5.0},                             // name
  };
  for (const auto& k : cases) {
    std::optional<HttpResponse> got;
    const auto t0 = Clock::now();
    ASSERT_NE(c.start({"GET", k.url, {}, {}, k.timeout, {}}, [&](const HttpResponse& r) { got = r; }), 0u);
    ASSERT_TRUE(pump(c, [&] { return got.has_value(); })) << k.url;
    EXPECT_FALSE(got->transport_ok) << k.url;
    EXPECT_EQ(got->status, 0);
    EXPECT_TRUE(got->body.empty());
    EXPECT_FALSE(got->error.empty());
    // Just the 0.3 s case is timed. Ending under 3 s shows that the request's own limit stopped
    // it, well before pump's 10 s.
    if (k.timeout < 1) {
      EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 3.0);
    }
  }
  // Not even started: no callback, id 0.
  EXPECT_EQ(c.start({"GET", "ftp://127.0.0.1/x", {}, {}, 1.0, {}}, [](const HttpResponse&) { FAIL(); }), 0u);
  EXPECT_EQ(c.start({"GET", "", {}, {}, 1.0, {}}, [](const HttpResponse&) { FAIL(); }), 0u);
}

TEST(HttpClient, CancelledRequestsNeverCallBackAndCallbacksMayStartMore) {
  TestServer s;
  HttpClient c;
  SilentPort silent;
  const auto id = c.start({"GET", "http://127.0.0.1:" + std::to_string(silent.port()) + "/", {}, {}, 5.0, {}},
                          [](const HttpResponse&) { ADD_FAILURE() << "cancelled request called back"; });
  // One poll gives the request a turn before it is cancelled. The same client is polled again
  // below, where a leftover callback would get its chance to fail the test.
  c.poll();
  c.cancel(id);
  EXPECT_EQ(c.active(), 0u);
  int chain = 0;
  // A std::function, because the callback has to name itself to start the next request. chain goes
  // 1, 2, 3 and the third call starts nothing: one request from the test and two from inside
  // callbacks.
  std::function<void(const HttpResponse&)> next = [&](const HttpResponse& r) {
    EXPECT_EQ(r.status, 200);
    if (++chain < 3) c.start({"GET", s.base() + "/api/version", {}, {}, 5.0, {}}, next);
  };
  c.start({"GET", s.base() + "/api/version", {}, {}, 5.0, {}}, next);
  EXPECT_TRUE(pump(c, [&] { return chain == 3; }));
}

TEST(WebSocketClient, WalksItsStatesAndDeliversInPoll) {
  TestServer s;
  // The reply is parsed and dumped again by the server, so the test compares the text field and
  // not the raw bytes.
  s.hub().on("echo", [](const zp::server::Hub::ConnPtr& conn, const json& m) { conn->send_text(m.dump()); });
  const auto tok = s.signup("w@example.com");
  WebSocketClient ws;
  std::vector<State> states;
  std::vector<std::string> heard;
  // Set before connect, so that the connecting state is recorded as the first entry of states.
  ws.on_state = [&](State st) { states.push_back(st); };
  ws.on_message = [&](std::string_view m) { heard.emplace_back(m); };
  EXPECT_EQ(ws.send_text("early"), WebSocketClient::SendResult::not_open);
  ASSERT_TRUE(ws.connect(s.ws_url(), zp::test::bearer(tok)));
  EXPECT_EQ(ws.state(), State::connecting);
  EXPECT_FALSE(ws.connect(s.ws_url(), zp::test::bearer(tok))) << "one connection at a time";
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(ws.state(), State::connecting) << "no change outside poll";
  EXPECT_EQ(ws.pending(), 0u);
  ASSERT_TRUE(zp::test::poll_until(ws, [&] { return ws.pending() == 1; }));
  EXPECT_EQ(ws.state(), State::open);
  // The server greets each new connection with one message. Taking it off the queue lets the next
  // wait count the five echoes alone.
  ws.take_message();
  const std::string multi = R"({"t":"echo","text":"ăîșț"})";
  for (int i = 0; i < 5; ++i) ASSERT_EQ(ws.send_text(multi), WebSocketClient::SendResult::ok);
  ASSERT_TRUE(zp::test::poll_until(ws, [&] { return ws.pending() == 5; }));
  EXPECT_EQ(json::parse(ws.take_message())["text"], "ăîșț");
  // close() moves to closing at once and further sends are refused, but closed is reached through
  // polling. 4100 lies in the range the WebSocket standard leaves to applications.
  ws.close(4100, "bye");
  EXPECT_EQ(ws.state(), State::closing);
  EXPECT_EQ(ws.send_text(multi), WebSocketClient::SendResult::not_open);
  ASSERT_TRUE(zp::test::poll_until(ws, [&] { return ws.state() == State::closed; }));
  EXPECT_EQ(ws.close_code(), 4100);
  EXPECT_EQ(states, (std::vector<State>{State::connecting, State::open, State::closing, State::closed}));
  // One greeting plus five echoes: on_message hears every message, whether or not it is also taken
  // from the queue.
  EXPECT_EQ(heard.size(), 6u);

  // The same object connects again.
  ASSERT_TRUE(ws.connect(s.ws_url(), zp::test::bearer(tok)));
  // Four echoes were never taken. Waiting for exactly one pending message, and finding it to be
  // the greeting, shows that the old queue does not carry over.
  EXPECT_TRUE(zp::test::poll_until(ws, [&] { return ws.pending() == 1; }));
  EXPECT_EQ(json::parse(ws.take_message())["t"], "hello");
}

TEST(WebSocketClient, FailedConnectionsCloseAbnormally) {
  SilentPort silent;
  struct Case {
    std::string url;
    double timeout;
  };
  const Case cases[] = {
      {"ws://127.0.0.1:" + std::to_string(dead_port()) + "/ws", 5.0},
      {"ws://127.0.0.1:" + std::to_string(silent.port()) + "/ws", 0.3},
  };
  for (const auto& k : cases) {
    WebSocketClient ws;
    zp::eng::WsOptions o;
    o.connect_timeout_s = k.timeout;
    const auto t0 = Clock::now();
    // True means just that the attempt began; the failure shows up later, through polling, as the
    // closed state.
    ASSERT_TRUE(ws.connect(k.url, o));
    ASSERT_TRUE(zp::test::poll_until(
        ws, [&] { return ws.state() == State::closed; }, 5.0))
        << k.url;
    EXPECT_EQ(ws.close_code(), WebSocketClient::ABNORMAL_CLOSE);
    EXPECT_FALSE(ws.error().empty());
    // For the refused port, whose limit is 5 s, this shows that the refusal itself ended the
    // attempt and not the timer.
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 3.0);
  }
  // An HTTP answer instead of an upgrade.
  TestServer s;
  WebSocketClient ws;
  ASSERT_TRUE(ws.connect("ws://127.0.0.1:" + std::to_string(s.port()) + "/api/version"));
  ASSERT_TRUE(zp::test::poll_until(ws, [&] { return ws.state() == State::closed; }));
  EXPECT_EQ(ws.close_code(), WebSocketClient::ABNORMAL_CLOSE);
}

TEST(WebSocketClient, ParsesUrls) {
  struct Case {
    const char* url;
    bool ok;
    bool tls;
    const char* host;
    const char* port;
    const char* target;
  };
  // Without a port, ws gives 80 and wss 443. A missing path becomes a slash, also before a query,
  // so ?v=1 turns into /?v=1, and an IPv6 host loses its brackets. Refused are another scheme, an
  // empty host, a port that is no number or above 65535, a user name and a space.
  const Case cases[] = {
      {"ws://127.0.0.1:8787/ws?v=3", true, false, "127.0.0.1", "8787", "/ws?v=3"},
      {"wss://play.example.org/ws", true, true, "play.example.org", "443", "/ws"},
      {"ws://example.org", true, false, "example.org", "80", "/"},
      {"ws://example.org?v=1", true, false, "example.org", "80", "/?v=1"},
      {"wss://[::1]:9000/ws", true, true, "::1", "9000", "/ws"},
      {"http://example.org/ws", false, false, "", "", ""},
      {"ws://:80/ws", false, false, "", "", ""},
      {"ws://host:port/ws", false, false, "", "", ""},
      {"ws://host:70000/ws", false, false, "", "", ""},
      {"ws://user@host/ws", false, false, "", "", ""},
      {"ws://host/a b", false, false, "", "", ""},
  };
  for (const auto& c : cases) {
    zp::eng::WsUrl u;
    ASSERT_EQ(zp::eng::parse_ws_url(c.url, u), c.ok) << c.url;
    // After a refusal the contents of u are not checked, so callers should not count on them.
    if (!c.ok) continue;
    EXPECT_EQ(u.tls, c.tls) << c.url;
    EXPECT_EQ(u.host, c.host) << c.url;
    EXPECT_EQ(u.port, c.port) << c.url;
    EXPECT_EQ(u.target, c.target) << c.url;
  }
  WebSocketClient ws;
  // Unlike a connection that fails later, a malformed URL is refused on the spot, and the client
  // stays closed without any polling.
  EXPECT_FALSE(ws.connect("not a url"));
  EXPECT_EQ(ws.state(), State::closed);
}

}  // namespace
