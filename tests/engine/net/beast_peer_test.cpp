// The client's socket against an independent server: Boost.Beast's WebSocket stream,
// plain and over TLS, on loopback. Our own server shares the client's frame codec, so
// only a peer like this one shows that both read the protocol the same way as others.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/websocket_client.hpp"

namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using zp::eng::WebSocketClient;
using State = WebSocketClient::State;
using Clock = std::chrono::steady_clock;

// The server's side of one connection, whichever stream it runs on.
class Conn {
 public:
  virtual ~Conn() = default;
  // The next message; nullopt once the stream ended (closed() tells how).
  virtual std::optional<std::string> read() = 0;
  virtual void write(const std::string& text) = 0;
  // One message in the given pieces, each its own frame.
  virtual void write_fragments(const std::vector<std::string>& pieces) = 0;
  virtual void ping(const std::string& payload) = 0;
  virtual bool close(websocket::close_reason why) = 0;  // true once the client answered
  // Bytes straight onto the connection, past the WebSocket layer.
  virtual void raw(const std::string& bytes) = 0;

  // Filled in by the stream as it goes.
  http::request<http::string_body> request;
  beast::error_code error;  // of the last read
  websocket::close_reason reason;
  std::vector<std::string> pongs;
  std::atomic<int> pings{0};
};

template <class Next>
class ConnOn : public Conn {
 public:
  explicit ConnOn(Next&& next) : ws_(std::move(next)) {
    ws_.read_message_max(8u << 20);
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
      if (kind == websocket::frame_type::pong) pongs.emplace_back(payload);
      if (kind == websocket::frame_type::ping) ++pings;
    });
  }
  // Reads the upgrade request, keeps it, and answers it; `decorate` may change the answer.
  bool accept(std::function<void(websocket::response_type&)> decorate) {
    beast::flat_buffer buf;
    beast::error_code ec;
    http::read(ws_.next_layer(), buf, request, ec);
    if (ec) return false;
    if (decorate) ws_.set_option(websocket::stream_base::decorator(std::move(decorate)));
    ws_.accept(request, ec);
    return !ec;
  }
  std::optional<std::string> read() override {
    beast::flat_buffer buf;
    ws_.read(buf, error);
    reason = ws_.reason();
    if (error) return std::nullopt;
    return beast::buffers_to_string(buf.data());
  }
  void write(const std::string& text) override {
    ws_.text(true);
    beast::error_code ec;
    ws_.write(net::buffer(text), ec);
  }
  void write_fragments(const std::vector<std::string>& pieces) override {
    ws_.text(true);
    beast::error_code ec;
    for (std::size_t i = 0; i < pieces.size(); ++i) ws_.write_some(i + 1 == pieces.size(), net::buffer(pieces[i]), ec);
  }
  void ping(const std::string& payload) override {
    beast::error_code ec;
    ws_.ping(websocket::ping_data(payload.c_str()), ec);
  }
  bool close(websocket::close_reason why) override {
    beast::error_code ec;
    ws_.close(why, ec);
    return !ec;
  }
  void raw(const std::string& bytes) override {
    beast::error_code ec;
    net::write(ws_.next_layer(), net::buffer(bytes), ec);
  }

 private:
  websocket::stream<Next> ws_;
};

// A self-signed certificate for 127.0.0.1, made with the openssl tool.
struct Cert {
  std::filesystem::path dir;
  bool ok = false;
  Cert() {
    dir = std::filesystem::temp_directory_path() / ("zp-beast-peer-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string cmd =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
        (dir / "key.pem").string() + "' -out '" + (dir / "cert.pem").string() + "' >/dev/null 2>&1";
    ok = std::system(cmd.c_str()) == 0;
  }
  ~Cert() { std::filesystem::remove_all(dir); }
  std::string cert() const { return (dir / "cert.pem").string(); }
  std::string key() const { return (dir / "key.pem").string(); }
};

const Cert& cert() {
  static Cert c;
  return c;
}

// One connection served by `script` on a thread of its own.
class BeastPeer {
 public:
  using Script = std::function<void(Conn&)>;
  BeastPeer(bool tls, Script script, std::function<void(websocket::response_type&)> decorate = {})
      : tls_(tls), acceptor_(ioc_, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)) {
    if (tls_) {
      ctx_.use_certificate_chain_file(cert().cert());
      ctx_.use_private_key_file(cert().key(), ssl::context::pem);
    }
    thread_ = std::thread([this, script = std::move(script), decorate = std::move(decorate)] {
      beast::error_code ec;
      tcp::socket sock(ioc_);
      acceptor_.accept(sock, ec);
      if (ec) return;
      fd_ = sock.native_handle();
      if (tls_) {
        ssl::stream<tcp::socket> s(std::move(sock), ctx_);
        s.handshake(ssl::stream_base::server, ec);
        if (ec) return;
        run(ConnOn<ssl::stream<tcp::socket>>(std::move(s)), script, decorate);
      } else {
        run(ConnOn<tcp::socket>(std::move(sock)), script, decorate);
      }
    });
  }
  ~BeastPeer() {
    release();
    // Unblocks a script still waiting on the connection.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    thread_.join();
  }
  std::string url() const {
    return std::string(tls_ ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) +
           "/ws?v=7";
  }
  // The script is done with its connection (or was cut).
  bool wait_done(double secs = 10.0) {
    std::unique_lock l(mu_);
    return cv_.wait_for(l, std::chrono::duration<double>(secs), [this] { return done_; });
  }
  // Lets a script waiting in hold() go on.
  void release() {
    std::lock_guard l(mu_);
    released_ = true;
    cv_.notify_all();
  }
  void hold() {
    std::unique_lock l(mu_);
    cv_.wait_for(l, std::chrono::seconds(90), [this] { return released_; });
  }

 private:
  template <class C>
  void run(C&& conn, const Script& script, const std::function<void(websocket::response_type&)>& decorate) {
    if (conn.accept(decorate)) script(conn);
    std::lock_guard l(mu_);
    done_ = true;
    cv_.notify_all();
  }

  bool tls_;
  net::io_context ioc_;
  ssl::context ctx_{ssl::context::tls_server};
  tcp::acceptor acceptor_;
  std::atomic<int> fd_{-1};
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false, released_ = false;
};

template <class Pred>
bool poll_until(WebSocketClient& ws, Pred pred, double secs = 10.0) {
  const auto until = Clock::now() + std::chrono::duration<double>(secs);
  while (!pred()) {
    if (Clock::now() >= until) return false;
    ws.poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

struct BeastPeerTest : ::testing::TestWithParam<bool> {
  void SetUp() override {
    if (GetParam() && !cert().ok) GTEST_SKIP() << "openssl tool not available for a test certificate";
  }
  zp::eng::WsOptions options(std::size_t max_message = 1u << 20) const {
    zp::eng::WsOptions o;
    o.headers.push_back({"Authorization", "Bearer tok-beast"});
    o.connect_timeout_s = 10.0;
    o.max_message_bytes = max_message;
    if (GetParam()) o.ca_file = cert().cert();
    return o;
  }
  // True once the connection opened, though it may have closed again in the same poll.
  bool open(WebSocketClient& ws, const BeastPeer& peer, std::size_t max_message = 1u << 20) {
    bool opened = false;
    ws.on_state = [&opened](State s) { opened = opened || s == State::open; };
    const bool started = ws.connect(peer.url(), options(max_message));
    const bool left = started && poll_until(ws, [&] { return ws.state() != State::connecting; });
    ws.on_state = nullptr;
    return left && opened;
  }
};

websocket::close_reason reason(std::uint16_t code, const char* text = "") {
  websocket::close_reason r(code);
  r.reason = text;
  return r;
}

std::string sized(std::size_t n) {
  std::string s(n, 'x');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7) % 26);
  return s;
}

TEST_P(BeastPeerTest, MessagesOfEverySizeBothWaysAndFragmentedOnes) {
  // Each length form of the frame header, either side of its edges.
  const std::vector<std::size_t> sizes = {0, 1, 125, 126, 127, 65535, 65536, 300000};
  std::vector<std::string> heard;
  std::string agent;
  BeastPeer peer(GetParam(), [&](Conn& c) {
    agent = std::string(c.request[http::field::authorization]) + "|" + std::string(c.request.target());
    // Echoes what the client sends (Beast refuses unmasked client frames), then one
    // message in fragments and one with a character across two fragments.
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      auto m = c.read();
      if (!m) return;
      heard.push_back(*m);
      c.write(*m);
    }
    c.write_fragments({"{\"frag", "mented\":", "true}"});
    c.write_fragments({"\xc8", "\x9b"});  // "ț" split inside the character
    c.read();                             // until the client's close
  });
  WebSocketClient ws;
  ASSERT_TRUE(open(ws, peer)) << ws.error();
  for (std::size_t n : sizes) ASSERT_EQ(ws.send_text(sized(n)), WebSocketClient::SendResult::ok);
  ASSERT_TRUE(poll_until(ws, [&] { return ws.pending() == sizes.size() + 2; })) << ws.error();
  for (std::size_t n : sizes) EXPECT_EQ(ws.take_message(), sized(n)) << n;
  EXPECT_EQ(ws.take_message(), "{\"fragmented\":true}");
  EXPECT_EQ(ws.take_message(), "\xc8\x9b");
  ws.close(1000);
  ASSERT_TRUE(poll_until(ws, [&] { return ws.state() == State::closed; }));
  ASSERT_TRUE(peer.wait_done());
  EXPECT_EQ(ws.close_code(), 1000);
  ASSERT_EQ(heard.size(), sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) EXPECT_EQ(heard[i], sized(sizes[i])) << sizes[i];
  EXPECT_EQ(agent, "Bearer tok-beast|/ws?v=7");
}

TEST_P(BeastPeerTest, PingsAreAnsweredWithTheirPayload) {
  std::vector<std::string> pongs;
  BeastPeer peer(GetParam(), [&](Conn& c) {
    c.ping("are you there");
    c.ping("");
    c.write("after the pings");
    // Pongs arrive while reading; the client's message says it is done.
    c.read();
    pongs = c.pongs;
    c.read();
  });
  WebSocketClient ws;
  ASSERT_TRUE(open(ws, peer)) << ws.error();
  ASSERT_TRUE(poll_until(ws, [&] { return ws.pending() == 1; }));
  EXPECT_EQ(ws.take_message(), "after the pings");
  ws.send_text("done");
  ws.close(1000);
  ASSERT_TRUE(poll_until(ws, [&] { return ws.state() == State::closed; }));
  ASSERT_TRUE(peer.wait_done());
  EXPECT_EQ(pongs, (std::vector<std::string>{"are you there", ""}));
}

TEST_P(BeastPeerTest, CloseCodesAndReasonsBothWays) {
  struct Case {
    const char* name;
    bool server_closes;
    bool hang_up;  // the server's close goes out raw and the connection ends at once
    websocket::close_reason sent;
    int client_sees;
    std::string client_reason;
  };
  const Case cases[] = {
      {"the server closes with a code and reason", true, false, reason(4001, "replaced"), 4001, "replaced"},
      {"the server closes going away", true, false, reason(1001), 1001, ""},
      {"the server closes without a code", true, false, websocket::close_reason(websocket::close_code::none), 1005, ""},
      {"the server hangs up after its close frame", true, true, reason(4001), 4001, ""},
      {"the client closes with its code", false, false, reason(4100, "bye"), 4100, ""},
  };
  for (const auto& k : cases) {
    bool answered = false;
    websocket::close_reason got;
    beast::error_code read_error;
    BeastPeer peer(GetParam(), [&](Conn& c) {
      if (k.hang_up) {
        c.raw(std::string("\x88\x02\x0f\xa1", 4));  // close 4001
        answered = true;
        return;
      }
      if (k.server_closes) {
        answered = c.close(k.sent);
        return;
      }
      c.read();
      got = c.reason;
      read_error = c.error;
    });
    WebSocketClient ws;
    ASSERT_TRUE(open(ws, peer)) << k.name << ": " << ws.error();
    if (!k.server_closes) ws.close(static_cast<int>(k.sent.code), std::string(k.sent.reason.c_str()));
    ASSERT_TRUE(poll_until(ws, [&] { return ws.state() == State::closed; })) << k.name;
    ASSERT_TRUE(peer.wait_done()) << k.name;
    EXPECT_EQ(ws.close_code(), k.client_sees) << k.name << ": " << ws.error();
    if (k.server_closes) {
      EXPECT_EQ(ws.close_reason(), k.client_reason) << k.name;
      EXPECT_TRUE(answered) << k.name << ": Beast's close got the client's answer";
    } else {
      EXPECT_EQ(read_error, websocket::error::closed) << k.name << ": " << read_error.message();
      EXPECT_EQ(got.code, k.sent.code) << k.name;
      EXPECT_EQ(std::string(got.reason.c_str()), "bye") << k.name;
    }
  }
}

// A server that takes the client's close and never answers it: the close is left to
// finish in the background, and letting the client go never waits for it.
TEST_P(BeastPeerTest, AServerThatNeverAnswersTheCloseDoesNotHoldTheClient) {
  BeastPeer* self = nullptr;
  BeastPeer peer(GetParam(), [&](Conn&) { self->hold(); });
  self = &peer;
  auto ws = std::make_unique<WebSocketClient>();
  ASSERT_TRUE(open(*ws, peer)) << ws->error();
  ws->close(1000);
  EXPECT_FALSE(poll_until(
      *ws, [&] { return ws->state() == State::closed; }, 0.5));
  EXPECT_EQ(ws->state(), State::closing);
  const auto t0 = Clock::now();
  ws.reset();
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 0.2) << "the destructor never waits";
  const auto until = Clock::now() + std::chrono::seconds(5);
  while ((WebSocketClient::finishing_in_background() > 0 || WebSocketClient::live_sessions() > 0) &&
         Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(WebSocketClient::finishing_in_background(), 0u);
  EXPECT_EQ(WebSocketClient::live_sessions(), 0u);
  peer.release();
}

// Frames the protocol forbids from a server end the connection; Beast reads the
// client's close code for each.
TEST_P(BeastPeerTest, BadFramesFromTheServerAreClosedWithTheirCodes) {
  struct Case {
    const char* name;
    std::string bytes;
    int code;
    const char* error;
  };
  const Case cases[] = {
      {"a masked server frame", std::string("\x81\x82\x01\x02\x03\x04", 6) + "ab", 1002, "protocol error"},
      {"a reserved bit", std::string("\xc1\x02", 2) + "ab", 1002, "protocol error"},
      {"an unknown opcode", std::string("\x83\x01", 2) + "x", 1002, "protocol error"},
      {"a continuation with no message", std::string("\x80\x01", 2) + "x", 1002, "protocol error"},
      {"text that is not UTF-8", std::string("\x81\x02", 2) + "\xff\xfe", 1007, "UTF-8"},
      {"a message over the limit", std::string("\x81\x7e\x04\x01", 4) + std::string(1025, 'x'), 1009, "too big"},
  };
  for (const auto& k : cases) {
    websocket::close_reason got;
    BeastPeer peer(GetParam(), [&](Conn& c) {
      c.raw(k.bytes);
      c.read();
      got = c.reason;
    });
    WebSocketClient ws;
    ASSERT_TRUE(open(ws, peer, 1024)) << k.name << ": " << ws.error();
    ASSERT_TRUE(poll_until(ws, [&] { return ws.state() == State::closed; })) << k.name;
    ASSERT_TRUE(peer.wait_done()) << k.name;
    EXPECT_EQ(ws.pending(), 0u) << k.name;
    EXPECT_EQ(ws.close_code(), WebSocketClient::ABNORMAL_CLOSE) << k.name;
    EXPECT_NE(ws.error().find(k.error), std::string::npos) << k.name << ": " << ws.error();
    EXPECT_EQ(got.code, k.code) << k.name;
  }
}

TEST_P(BeastPeerTest, AnAnswerWithTheWrongAcceptKeyIsRefused) {
  BeastPeer peer(
      GetParam(), [](Conn& c) { c.read(); },
      [](websocket::response_type& res) { res.set(http::field::sec_websocket_accept, "c2VjcmV0IG5vdCBpdA=="); });
  WebSocketClient ws;
  ASSERT_TRUE(ws.connect(peer.url(), options()));
  ASSERT_TRUE(poll_until(ws, [&] { return ws.state() == State::closed; }));
  EXPECT_EQ(ws.close_code(), WebSocketClient::ABNORMAL_CLOSE);
  EXPECT_NE(ws.error().find("Sec-WebSocket-Accept"), std::string::npos) << ws.error();
  EXPECT_EQ(ws.pending(), 0u);
}

// The keep-alive on its real clock, so this takes about half a minute: a quiet server is
// pinged, one that answers (Beast does while it reads) is kept, a silent one is given up.
TEST(BeastPeerKeepAlive, AQuietServerIsPingedAndOneThatNeverAnswersIsGivenUp) {
  std::atomic<int> pings{0};
  BeastPeer* silent_peer = nullptr;
  BeastPeer answers(false, [&](Conn& c) {
    c.read();  // answers pings until the client closes
    pings = c.pings.load();
  });
  BeastPeer silent(false, [&](Conn&) { silent_peer->hold(); });
  silent_peer = &silent;
  WebSocketClient kept, dropped;
  ASSERT_TRUE(kept.connect(answers.url()));
  ASSERT_TRUE(dropped.connect(silent.url()));
  const auto t0 = Clock::now();
  auto both = [&] {
    kept.poll();
    return dropped.state() == State::closed;
  };
  ASSERT_TRUE(poll_until(dropped, both, 60.0)) << "a silent server is given up";
  const double after = std::chrono::duration<double>(Clock::now() - t0).count();
  EXPECT_GT(after, 25.0) << "not before its idle time";
  EXPECT_EQ(dropped.close_code(), WebSocketClient::ABNORMAL_CLOSE);
  EXPECT_NE(dropped.error().find("timed out"), std::string::npos) << dropped.error();
  EXPECT_EQ(kept.state(), State::open) << kept.error();
  kept.close(1000);
  ASSERT_TRUE(poll_until(kept, [&] { return kept.state() == State::closed; }));
  ASSERT_TRUE(answers.wait_done());
  EXPECT_GE(pings.load(), 1);
  silent.release();
}

INSTANTIATE_TEST_SUITE_P(Streams, BeastPeerTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tls" : "Plain"; });

}  // namespace
