#pragma once
// The HTTP session, for either stream type. Only the session files include
// this: everything else stays clear of Beast.
#include "session.hpp"

#include "api.hpp"
#include "hub.hpp"
#include "log.hpp"
#include "metrics.hpp"
#include "ops.hpp"
#include "common/json_text.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace zp::server::detail {

namespace beast = boost::beast;
namespace http = beast::http;
using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

constexpr auto IDLE_TIMEOUT = std::chrono::seconds(30);
constexpr auto FIRST_REQUEST_TIMEOUT = std::chrono::seconds(5);  // a socket that says nothing goes early
constexpr std::size_t MAX_FRAME_BYTES = 8 * 1024;                // the client never sends more than 2048
constexpr std::size_t MAX_QUEUED_FRAMES = 512;                   // a peer that reads nothing gets dropped
constexpr std::size_t READ_CHUNK = 96;                           // a lock fits in one read; longer messages take a few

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

// A WebSocket opening request; the rest of the handshake is checked by the socket.
inline bool is_upgrade(const http::request<http::string_body>& req) {
  return req.version() >= 11 && req.method() == http::verb::get &&
         http::token_list{req[http::field::connection]}.exists("upgrade") &&
         http::token_list{req[http::field::upgrade]}.exists("websocket");
}

inline std::string_view path_of(std::string_view target) { return target.substr(0, target.find('?')); }

// An answer's bytes, as Beast's serializer would write them. Written here, once for
// both stream types, the sessions instantiate a plain write of one buffer instead of
// the serializer and its operations per stream.
inline std::string response_text(int status, std::string_view body, bool keep_alive, std::string_view content_type) {
  const auto reason = http::obsolete_reason(static_cast<http::status>(status));
  std::string out;
  out.reserve(128 + content_type.size() + body.size());
  out += "HTTP/1.1 ";
  out += std::to_string(status);
  out += ' ';
  out.append(reason.data(), reason.size());
  out += "\r\nServer: zanto-server\r\nContent-Type: ";
  out += content_type;
  out += "\r\nCache-Control: no-store\r\n";
  if (!keep_alive) out += "Connection: close\r\n";
  out += "Content-Length: ";
  out += std::to_string(body.size());
  out += "\r\n\r\n";
  out += body;
  return out;
}

// The socket after its upgrade; defined in ws_session.hpp, instantiated once per
// stream type.
template <class Stream>
void run_ws_session(Stream&& stream, Shared& sh, SlotPtr slot, http::request<http::string_body> req);

// ---------------------------------------------------------------- HTTP

template <class Stream>
class HttpSession : public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  HttpSession(Stream&& stream, Shared& sh, SlotPtr slot)
      : stream_(std::move(stream)), sh_(sh), remote_ip_(slot->ip), slot_(std::move(slot)) {}

  void run() {
    net::dispatch(stream_.get_executor(), [self = this->shared_from_this()] {
      if constexpr (is_tls<Stream>) {
        beast::get_lowest_layer(self->stream_).expires_after(IDLE_TIMEOUT);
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
    beast::get_lowest_layer(stream_).expires_after(served_ ? IDLE_TIMEOUT : FIRST_REQUEST_TIMEOUT);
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

    // A transfer coding that does not end in chunked leaves the body's end unknown; taking
    // the rest as a next request would let one request hide inside another.
    if (parser_->get().count(http::field::transfer_encoding) && !parser_->chunked())
      return send(400, R"({"error":"bad_request"})", false);
    served_ = true;
    auto req = parser_->release();
    keep_alive_ = req.keep_alive();
    method_ = std::string(req.method_string());
    route_ = metrics::route_of(path_of(sv(req.target())));
    if (is_upgrade(req)) {
      if (path_of(sv(req.target())) != "/ws") return send(404, R"({"error":"not_found"})", false);
      log_request(101);
      // Plain sockets go on bare: tcp_stream's timers and state would cost every held
      // socket about half a kilobyte more.
      if constexpr (is_tls<Stream>) run_ws_session(std::move(stream_), sh_, std::move(slot_), std::move(req));
      else run_ws_session(stream_.release_socket(), sh_, std::move(slot_), std::move(req));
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
    in.remote_ip = client_address(remote_ip_, sv(req["X-Forwarded-For"]), sh_.trusted_proxies);
    // Logins and registrations queue apart, so a burst of them never holds up the rest.
    const auto path = path_of(in.target);
    const bool slow = path == "/api/auth/login" || path == "/api/auth/register";
    if (slow && sh_.max_login_queue > 0) {
      // The hashing queue is bounded: past it a login is told to come back, not kept waiting.
      if (sh_.logins_queued.fetch_add(1) >= sh_.max_login_queue) {
        sh_.logins_queued.fetch_sub(1);
        return send(429, R"({"error":"rate_limited"})", keep_alive_);
      }
    }
    net::post(slow ? sh_.hashing : sh_.workers, [self = this->shared_from_this(), in = std::move(in), slow] {
      if (slow && self->sh_.max_login_queue > 0) self->sh_.logins_queued.fetch_sub(1);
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
      auto j = zp::parse_json(body);
      if (j.is_object() && j.contains("error") && j["error"].is_string())
        metrics::error_sent(j["error"].get<std::string>());
    }
    log_request(status);
    auto text = std::make_shared<const std::string>(response_text(status, body, keep_alive, content_type));
    beast::get_lowest_layer(stream_).expires_after(IDLE_TIMEOUT);
    net::async_write(stream_, net::buffer(*text),
                     [self = this->shared_from_this(), text, keep_alive](beast::error_code ec, std::size_t) {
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
               {{"method", method_},
                {"route", route_},
                {"status", status},
                {"ms", std::round(secs * 1e6) / 1000},
                {"ip", remote_ip_}},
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
  SlotPtr slot_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  bool keep_alive_ = false;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::string method_;
  std::string_view route_ = "other";
  bool served_ = false;
};

}  // namespace zp::server::detail
