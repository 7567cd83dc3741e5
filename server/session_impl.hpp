#pragma once
// The HTTP and WebSocket sessions, for either stream type. Only the session
// files include this: everything else stays clear of Beast.
#include "session.hpp"

#include "api.hpp"
#include "hub.hpp"
#include "log.hpp"
#include "metrics.hpp"
#include "ops.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace zp::server::detail {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

constexpr auto kIdleTimeout = std::chrono::seconds(30);
constexpr std::size_t kMaxFrameBytes = 8 * 1024;  // the client never sends more than 2048
constexpr std::size_t kMaxQueuedFrames = 512;      // a peer that reads nothing gets dropped
constexpr std::size_t kReadChunk = 1024;           // most client messages fit in one read

template <class Stream>
constexpr bool is_tls = std::is_same_v<Stream, TlsStream>;

inline std::optional<int> version_param(std::string_view target) {
  auto q = target.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view rest = target.substr(q + 1);
  while (!rest.empty()) {
    auto amp = rest.find('&');
    auto part = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    if (part.substr(0, 2) != "v=") continue;
    auto v = part.substr(2);
    if (v.empty() || v.size() > 9) return std::nullopt;
    int n = 0;
    for (char c : v) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    return n;
  }
  return std::nullopt;
}

inline std::string_view sv(beast::string_view s) { return {s.data(), s.size()}; }

inline std::string_view path_of(std::string_view target) { return target.substr(0, target.find('?')); }

// ---------------------------------------------------------------- WebSocket

// Plain game sockets run on the bare socket (the WebSocket keeps its own timeouts);
// TLS ones on the TLS stream.
template <class Stream>
tcp::socket& socket_of(Stream& s) {
  if constexpr (std::is_same_v<Stream, tcp::socket>) return s;
  else return beast::get_lowest_layer(s).socket();
}

template <class Stream>
class WsSession : public std::enable_shared_from_this<WsSession<Stream>> {
 public:
  WsSession(Stream&& stream, Shared& sh) : ws_(std::move(stream)), sh_(sh) {
    sh_.ws_live.fetch_add(1, std::memory_order_relaxed);
    metrics::connection_opened();
  }
  ~WsSession() {
    metrics::connection_closed();
    sh_.ws_live.fetch_sub(1, std::memory_order_relaxed);
  }

  void run(http::request<http::string_body> req) {
    req_ = std::make_unique<http::request<http::string_body>>(std::move(req));
    if constexpr (!std::is_same_v<Stream, tcp::socket>) beast::get_lowest_layer(ws_).expires_never();
    // Pings at half the idle time keep quiet players connected and find dead peers.
    auto t = websocket::stream_base::timeout::suggested(beast::role_type::server);
    t.idle_timeout = std::chrono::seconds(60);
    t.keep_alive_pings = true;
    ws_.set_option(t);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "zanto-server"); }));
    ws_.read_message_max(kMaxFrameBytes);
    ws_.async_accept(*req_, beast::bind_front_handler(&WsSession::on_accept, this->shared_from_this()));
  }

  // Called from any thread.
  void post_send(std::string text) {
    net::dispatch(ws_.get_executor(), [self = this->shared_from_this(), t = std::move(text)]() mutable {
      self->enqueue(std::move(t));
    });
  }
  void post_close(std::uint16_t code) {
    net::dispatch(ws_.get_executor(), [self = this->shared_from_this(), code] { self->begin_close(code); });
  }

 private:
  class Conn final : public Connection {
   public:
    Conn(std::int64_t uid, std::string digest, std::weak_ptr<WsSession> s)
        : Connection(uid, std::move(digest)), s_(std::move(s)) {}
    void send_text(std::string text) override {
      if (auto s = s_.lock()) s->post_send(std::move(text));
    }
    void close(std::uint16_t code) override {
      if (auto s = s_.lock()) s->post_close(code);
    }

   private:
    std::weak_ptr<WsSession> s_;
  };

  void on_accept(beast::error_code ec) {
    if (ec) return;
    const int code = version_param(sv(req_->target())).value_or(0);
    std::string auth((*req_)[http::field::authorization]);
    // The upgrade request is done with: a held socket should not keep its headers.
    req_.reset();
    if (code < sh_.api.config().min_code) return begin_close(kCloseOutdated);
    // The lookup blocks on the database: do it off the network threads.
    net::post(sh_.workers, [self = this->shared_from_this(), auth = std::move(auth)] {
      std::string digest;
      std::optional<nlohmann::json> user;
      try {
        if (auto id = self->sh_.api.authenticate(auth, &digest)) {
          user = self->sh_.api.user_json(*id);
          if (user) self->uid_ = *id;
        }
      } catch (const std::exception& e) {
        log::write(log::Level::error, "socket_auth_failed", {{"error", e.what()}},
                   std::string("socket auth failed: ") + e.what());
      }
      net::dispatch(self->ws_.get_executor(), [self, digest = std::move(digest), user = std::move(user)]() mutable {
        self->on_authenticated(std::move(digest), std::move(user));
      });
    });
  }

  void on_authenticated(std::string digest, std::optional<nlohmann::json> user) {
    if (finished_) return;
    if (!user) return begin_close(kCloseBadToken);
    conn_ = std::make_shared<Conn>(uid_, std::move(digest), this->weak_from_this());
    sh_.hub.attach(conn_);
    nlohmann::json hello{{"t", "hello"}, {"user", *user}};
    sh_.hub.fill_greeting(uid_, hello);
    hello["serverNow"] = now_ms();
    metrics::message_out("hello");
    enqueue(hello.dump());
    do_read();
  }

  // Frame by frame rather than async_read: one composed operation less in flight on every
  // idle socket, which is most of what a held socket costs.
  void do_read() {
    ws_.async_read_some(in_, kReadChunk, beast::bind_front_handler(&WsSession::on_read, this->shared_from_this()));
  }

  void on_read(beast::error_code ec, std::size_t) {
    // A failed write ends the session while frames already read may still be buffered:
    // none of them may reach the handlers once the connection is gone.
    if (ec || finished_) return finish();
    if (!ws_.is_message_done()) return do_read();
    if (ws_.got_text() && !closing_ && conn_) {
      const std::string text = beast::buffers_to_string(in_.data());
      in_.consume(in_.size());
      try {
        sh_.hub.dispatch(conn_, text);
      } catch (const std::exception& e) {
        log::write(log::Level::error, "socket_handler_failed", {{"user", uid_}, {"error", e.what()}},
                   std::string("socket handler failed: ") + e.what());
      }
    } else {
      in_.consume(in_.size());
    }
    do_read();
  }

  void enqueue(std::string text) {
    if (closing_) return;
    if (out_.size() >= kMaxQueuedFrames) return begin_close(1008);
    out_.push_back(std::move(text));
    if (!writing_) write_next();
  }

  void write_next() {
    if (out_.empty()) {
      writing_ = false;
      if (closing_ && !close_sent_) send_close();
      return;
    }
    writing_ = true;
    ws_.text(true);
    ws_.async_write(net::buffer(out_.front()),
                    beast::bind_front_handler(&WsSession::on_write, this->shared_from_this()));
  }

  void on_write(beast::error_code ec, std::size_t) {
    if (ec || finished_) return finish();
    out_.erase(out_.begin());
    write_next();
  }

  // Frames already queued still go out, then the close frame.
  void begin_close(std::uint16_t code) {
    if (closing_) return;
    closing_ = true;
    close_code_ = code;
    if (!writing_) send_close();
  }

  void send_close() {
    close_sent_ = true;
    ws_.async_close(websocket::close_reason(close_code_),
                    [self = this->shared_from_this()](beast::error_code) { self->finish(); });
  }

  // The end of the session, whichever way it came (read or write error, close done).
  // Closing the socket cancels the read still pending, so nothing else is dispatched.
  void finish() {
    closing_ = true;
    if (finished_) return;
    finished_ = true;
    if (conn_) sh_.hub.detach(conn_.get());
    conn_.reset();
    beast::error_code ec;
    socket_of(ws_.next_layer()).close(ec);
  }

  websocket::stream<Stream> ws_;
  Shared& sh_;
  std::unique_ptr<http::request<http::string_body>> req_;  // only until the upgrade is answered
  beast::flat_buffer in_;
  std::vector<std::string> out_;  // rarely more than two: a vector costs nothing while empty
  bool writing_ = false;
  bool closing_ = false;
  bool close_sent_ = false;
  bool finished_ = false;
  std::uint16_t close_code_ = 1000;
  std::int64_t uid_ = 0;
  std::shared_ptr<Conn> conn_;
};

// ---------------------------------------------------------------- HTTP

template <class Stream>
class HttpSession : public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  HttpSession(Stream&& stream, Shared& sh, std::string remote_ip)
      : stream_(std::move(stream)), sh_(sh), remote_ip_(std::move(remote_ip)) {}

  void run() {
    net::dispatch(stream_.get_executor(), [self = this->shared_from_this()] {
      if constexpr (is_tls<Stream>) {
        beast::get_lowest_layer(self->stream_).expires_after(kIdleTimeout);
        self->stream_.async_handshake(ssl::stream_base::server, [self](beast::error_code ec) {
          if (!ec) self->do_read();
        });
      } else {
        self->do_read();
      }
    });
  }

 private:
  void do_read() {
    parser_.emplace();
    parser_->body_limit(sh_.max_body);
    parser_->header_limit(8 * 1024);
    beast::get_lowest_layer(stream_).expires_after(kIdleTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     beast::bind_front_handler(&HttpSession::on_read, this->shared_from_this()));
  }

  void on_read(beast::error_code ec, std::size_t) {
    started_ = std::chrono::steady_clock::now();
    route_ = "other";
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == net::error::eof ||
        ec == net::error::connection_reset || ec == net::error::operation_aborted)
      return shutdown();
    if (ec == http::error::body_limit) return send(413, R"({"error":"too_large"})", false);
    if (ec == http::error::header_limit) return send(431, R"({"error":"too_large"})", false);
    if (ec) return send(400, R"({"error":"bad_request"})", false);

    auto req = parser_->release();
    keep_alive_ = req.keep_alive();
    method_ = std::string(req.method_string());
    route_ = metrics::route_of(path_of(sv(req.target())));
    if (websocket::is_upgrade(req)) {
      if (path_of(sv(req.target())) != "/ws") return send(404, R"({"error":"not_found"})", false);
      log_request(101);
      // Plain sockets go on bare: tcp_stream's timers and state would cost every held
      // socket about half a kilobyte more.
      if constexpr (is_tls<Stream>) std::make_shared<WsSession<Stream>>(std::move(stream_), sh_)->run(std::move(req));
      else std::make_shared<WsSession<tcp::socket>>(stream_.release_socket(), sh_)->run(std::move(req));
      return;
    }
    if (const auto path = path_of(sv(req.target())); sh_.ops && Ops::serves(path)) {
      const std::string p(path);
      if (!Ops::blocks(p)) {
        auto a = sh_.ops->handle(method_, p);
        return send(a.status, std::move(a.body), keep_alive_, a.content_type);
      }
      // Readiness asks the database: a worker thread, like the REST calls.
      net::post(sh_.workers, [self = this->shared_from_this(), p] {
        auto a = self->sh_.ops->handle(self->method_, p);
        net::dispatch(self->stream_.get_executor(), [self, a = std::move(a)]() mutable {
          self->send(a.status, std::move(a.body), self->keep_alive_, a.content_type);
        });
      });
      return;
    }
    if (path_of(sv(req.target())) == "/ws") return send(426, R"({"error":"upgrade_required"})", keep_alive_);

    HttpIn in;
    in.method = std::string(req.method_string());
    in.target = std::string(req.target());
    in.authorization = std::string(req[http::field::authorization]);
    in.body = std::move(req.body());
    in.remote_ip = remote_ip_;
    // Logins and registrations queue apart, so a burst of them never holds up the rest.
    const auto path = path_of(in.target);
    const bool slow = path == "/api/auth/login" || path == "/api/auth/register";
    net::post(slow ? sh_.hashing : sh_.workers, [self = this->shared_from_this(), in = std::move(in)] {
      HttpOut out;
      try {
        out = self->sh_.api.handle(in);
      } catch (const std::exception& e) {
        log::write(log::Level::error, "request_failed",
                   {{"method", in.method}, {"route", metrics::route_of(in.target)}, {"error", e.what()}},
                   "request " + in.method + " " + std::string(metrics::route_of(in.target)) + " failed: " + e.what());
        out = {500, R"({"error":"generic"})"};
      }
      net::dispatch(self->stream_.get_executor(), [self, out = std::move(out)]() mutable {
        self->send(out.status, std::move(out.body), self->keep_alive_);
      });
    });
  }

  void send(int status, std::string body, bool keep_alive, const std::string& content_type = "application/json") {
    if (status >= 400 && content_type == "application/json") {
      auto j = nlohmann::json::parse(body, nullptr, false);
      if (j.is_object() && j.contains("error") && j["error"].is_string()) metrics::error_sent(j["error"].get<std::string>());
    }
    log_request(status);
    auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(status), 11);
    res->set(http::field::server, "zanto-server");
    res->set(http::field::content_type, content_type);
    res->set(http::field::cache_control, "no-store");
    res->keep_alive(keep_alive);
    res->body() = std::move(body);
    res->prepare_payload();
    beast::get_lowest_layer(stream_).expires_after(kIdleTimeout);
    http::async_write(stream_, *res, [self = this->shared_from_this(), res, keep_alive](beast::error_code ec, std::size_t) {
      if (ec || !keep_alive) return self->shutdown();
      self->do_read();
    });
  }

  // One line per request, by route: paths carry player names and queries, which stay out.
  void log_request(int status) {
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    metrics::observe_http(route_, secs);
    if (!log::enabled(log::Level::info)) return;
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.3f", secs * 1000);
    log::write(log::Level::info, "http",
               {{"method", method_}, {"route", route_}, {"status", status}, {"ms", std::round(secs * 1e6) / 1000}, {"ip", remote_ip_}},
               method_ + " " + std::string(route_) + " " + std::to_string(status) + " " + ms + " ms");
  }

  void shutdown() {
    if constexpr (is_tls<Stream>) {
      beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(5));
      stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {});
    } else {
      beast::error_code ec;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    }
  }

  Stream stream_;
  Shared& sh_;
  std::string remote_ip_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  bool keep_alive_ = false;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::string method_;
  std::string_view route_ = "other";
};

}  // namespace zp::server::detail
