#pragma once
// The client's session over either stream type; included by the two session files.
#include "engine/net/websocket_session.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/ssl.h>

namespace zp::eng::ws_detail {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

template <bool Tls>
class Session : public SessionBase, public std::enable_shared_from_this<Session<Tls>> {
  using Lowest = beast::tcp_stream;
  // Asio's TLS stream as it is: Beast's wrapper only gathers a frame's buffers
  // into one TLS record, which a few small messages a second do not need, and
  // it costs a fifth of this file's compile time.
  using Next = std::conditional_t<Tls, ssl::stream<Lowest>, Lowest>;
  using Link = WebSocketClient::Link;

 public:
  template <class... A>
  Session(net::io_context& ioc, std::shared_ptr<Link> link, WsUrl url, WebSocketClient::Options opt, A&... tls_ctx)
      : resolver_(ioc),
        ws_(make_next(ioc, tls_ctx...)),
        link_(std::move(link)),
        url_(std::move(url)),
        opt_(std::move(opt)) {}

  void start() override {
    beast::get_lowest_layer(ws_).expires_after(timeout());
    // A name lookup cannot be interrupted: it holds the session weakly, so a
    // session dropped meanwhile goes at once, not when the lookup returns.
    resolver_.async_resolve(url_.host, url_.port,
                            [weak = this->weak_from_this()](beast::error_code ec, tcp::resolver::results_type res) {
                              auto self = weak.lock();
                              if (!self) return;
                              if (ec) return self->fail("resolve: " + ec.message());
                              self->on_resolved(res);
                            });
  }

  void send(std::string text) override {
    if (!open_ || closing_) return;
    out_.push_back(std::move(text));
    if (!writing_) write_next();
  }

  void close(int code, std::string reason) override {
    if (done_ || closing_) return;
    closing_ = true;
    close_code_ = code;
    close_text_ = std::move(reason);
    if (!open_) return abort();
    if (!writing_) send_close();
  }

  void finish_soon() override {
    if (!closing_) abort();
  }

  void abort() override {
    if (done_) return;
    beast::error_code ec;
    resolver_.cancel();
    beast::get_lowest_layer(ws_).socket().close(ec);
    report_closed(WebSocketClient::ABNORMAL_CLOSE, "aborted");
  }

 private:
  static Next make_next(net::io_context& ioc) { return Next(ioc); }
  static Next make_next(net::io_context& ioc, ssl::context& ctx) { return Next(ioc, ctx); }

  std::chrono::steady_clock::duration timeout() const {
    const double s = opt_.connect_timeout_s > 0 ? opt_.connect_timeout_s : 10.0;
    return std::chrono::milliseconds(static_cast<long long>(s * 1000));
  }

  void on_resolved(const tcp::resolver::results_type& res) {
    beast::get_lowest_layer(ws_).async_connect(
        res, [self = this->shared_from_this()](beast::error_code ec, const tcp::endpoint&) {
          if (ec) return self->fail("connect: " + ec.message());
          self->on_connected();
        });
  }

  void on_connected() {
    if constexpr (Tls) {
      auto& tls = ws_.next_layer();
      // SNI, and the certificate must name the host.
      if (!SSL_set_tlsext_host_name(tls.native_handle(), url_.host.c_str()))
        return fail("TLS: cannot set the server name");
      tls.set_verify_mode(ssl::verify_peer);
      tls.set_verify_callback(ssl::host_name_verification(url_.host));
      tls.async_handshake(ssl::stream_base::client, [self = this->shared_from_this()](beast::error_code ec) {
        if (ec) return self->fail("TLS: " + ec.message());
        self->handshake();
      });
    } else {
      handshake();
    }
  }

  void handshake() {
    ws_.set_option(websocket::stream_base::decorator([h = opt_.headers](websocket::request_type& req) {
      for (const auto& [k, v] : h) req.set(k, v);
    }));
    ws_.read_message_max(opt_.max_message_bytes);
    std::string host = url_.host;
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    const bool default_port = url_.port == (Tls ? "443" : "80");
    if (!default_port) host += ":" + url_.port;
    ws_.async_handshake(res_, host, url_.target, [self = this->shared_from_this()](beast::error_code ec) {
      if (ec) {
        std::string why = "handshake: " + ec.message();
        if (self->res_.result_int() != 0) why += " (HTTP " + std::to_string(self->res_.result_int()) + ")";
        return self->fail(why);
      }
      self->on_open();
    });
  }

  void on_open() {
    beast::get_lowest_layer(ws_).expires_never();
    // A half-open connection (phone changed networks) is noticed within the idle time.
    auto t = websocket::stream_base::timeout::suggested(beast::role_type::client);
    t.idle_timeout = std::chrono::seconds(30);
    t.keep_alive_pings = true;
    ws_.set_option(t);
    open_ = true;
    link_->push({Link::Kind::opened, {}, 0});
    if (closing_) {
      send_close();
    }
    do_read();
  }

  void do_read() {
    ws_.async_read(in_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        if (ec == websocket::error::closed) {
          const auto& r = self->ws_.reason();
          return self->report_closed(r.code == websocket::close_code::none ? 1005 : static_cast<int>(r.code),
                                     std::string(r.reason.c_str()));
        }
        // Our own close is finished by async_close's handler.
        if (self->close_sent_ && ec == net::error::operation_aborted) return;
        return self->fail(ec.message());
      }
      if (self->ws_.got_text()) self->link_->push({Link::Kind::message, beast::buffers_to_string(self->in_.data()), 0});
      self->in_.consume(self->in_.size());
      self->do_read();
    });
  }

  void write_next() {
    if (out_.empty()) {
      writing_ = false;
      if (closing_ && !close_sent_) send_close();
      return;
    }
    writing_ = true;
    ws_.text(true);
    ws_.async_write(net::buffer(out_.front()), [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->fail("write: " + ec.message());
      self->out_.pop_front();
      self->write_next();
    });
  }

  void send_close() {
    if (close_sent_) return;
    close_sent_ = true;
    websocket::close_reason cr(static_cast<std::uint16_t>(close_code_));
    cr.reason = close_text_;
    ws_.async_close(cr, [self = this->shared_from_this()](beast::error_code ec) {
      if (ec) return self->fail("close: " + ec.message());
      const auto& r = self->ws_.reason();
      self->report_closed(r.code == websocket::close_code::none ? self->close_code_ : static_cast<int>(r.code),
                          std::string(r.reason.c_str()));
    });
  }

  void fail(const std::string& why) {
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().close(ec);
    report_closed(WebSocketClient::ABNORMAL_CLOSE, why);
  }

  void report_closed(int code, std::string why) {
    if (done_) return;
    done_ = true;
    link_->push({Link::Kind::closed, std::move(why), code});
  }

  tcp::resolver resolver_;
  // No permessage-deflate: the client never asks for it, and the stream compiles to less code.
  websocket::stream<Next, false> ws_;
  std::shared_ptr<Link> link_;
  WsUrl url_;
  WebSocketClient::Options opt_;
  websocket::response_type res_;
  beast::flat_buffer in_;
  std::deque<std::string> out_;
  bool open_ = false, writing_ = false, closing_ = false, close_sent_ = false, done_ = false;
  int close_code_ = 1000;
  std::string close_text_;
};

}  // namespace zp::eng::ws_detail
