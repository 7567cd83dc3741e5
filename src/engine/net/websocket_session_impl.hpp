#pragma once
// The client's session over either stream type, on plain Asio and our own frame codec;
// included by the two session files.
#include "engine/net/websocket_session.hpp"
#include "engine/net/ws_frame.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <type_traits>

namespace zp::eng::ws_detail {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;
using Clock = std::chrono::steady_clock;

// A quiet server is pinged after this long, and given up after twice as long: a
// half-open connection (the phone changed networks) is noticed within the idle time.
constexpr auto PING_AFTER = std::chrono::seconds(15);
constexpr auto IDLE_TIMEOUT = std::chrono::seconds(30);
// How long our close waits for the server's.
constexpr auto CLOSE_TIMEOUT = std::chrono::seconds(30);
// How long the connection may take to end cleanly once both closes have passed.
constexpr auto TEARDOWN_TIMEOUT = std::chrono::seconds(2);
constexpr std::size_t MAX_RESPONSE_HEAD = 16 * 1024;
constexpr std::size_t READ_CHUNK = 16 * 1024;
// Pongs owed to a server that pings and never reads are not queued past this.
constexpr std::size_t MAX_QUEUED_CONTROL = 64;

template <bool Tls>
class Session : public SessionBase, public std::enable_shared_from_this<Session<Tls>> {
  using Stream = std::conditional_t<Tls, ssl::stream<tcp::socket>, tcp::socket>;
  using Link = WebSocketClient::Link;

 public:
  template <class... A>
  Session(net::io_context& ioc, std::shared_ptr<Link> link, WsUrl url, WebSocketClient::Options opt, A&... tls_ctx)
      : resolver_(ioc),
        stream_(ioc, tls_ctx...),
        timer_(ioc),
        link_(std::move(link)),
        url_(std::move(url)),
        opt_(std::move(opt)),
        reader_(opt_.max_message_bytes, ws::From::server),
        in_(new char[READ_CHUNK]) {}

  void start() override {
    arm(Phase::connecting, timeout());
    // A name lookup cannot be interrupted: it holds the session weakly, so a
    // session dropped meanwhile goes at once, not when the lookup returns.
    resolver_.async_resolve(url_.host, url_.port,
                            [weak = this->weak_from_this()](error_code ec, tcp::resolver::results_type res) {
                              auto self = weak.lock();
                              if (!self || self->done_) return;
                              if (ec) return self->fail("resolve: " + ec.message());
                              self->on_resolved(res);
                            });
  }

  void send(std::string text) override {
    if (!open_ || closing_ || close_queued_ || peer_closed_) return;
    queue(ws::masked_frame(ws::Opcode::text, text), false);
  }

  void close(int code, std::string reason) override {
    if (done_ || closing_) return;
    closing_ = true;
    close_code_ = code;
    close_text_ = std::move(reason);
    if (!open_) return abort();
    // Frames already queued still go out, then the close frame.
    send_close();
  }

  void finish_soon() override {
    if (!closing_) abort();
  }

  void abort() override {
    if (dead_) return;
    cut();
    report_closed(WebSocketClient::ABNORMAL_CLOSE, "aborted");
  }

 private:
  enum class Phase { connecting, open, closing, teardown };
  struct Out {
    std::string bytes;
    bool close;
  };

  tcp::socket& socket() {
    if constexpr (Tls) return stream_.next_layer();
    else return stream_;
  }

  Clock::duration timeout() const {
    const double s = opt_.connect_timeout_s > 0 ? opt_.connect_timeout_s : 10.0;
    return std::chrono::milliseconds(static_cast<long long>(s * 1000));
  }

  // ---------------------------------------------------------------- opening

  void on_resolved(const tcp::resolver::results_type& res) {
    stage_ = "connect";
    net::async_connect(socket(), res, [self = this->shared_from_this()](error_code ec, const tcp::endpoint&) {
      if (self->done_) return;
      if (ec) return self->fail("connect: " + ec.message());
      self->on_connected();
    });
  }

  void on_connected() {
    if constexpr (Tls) {
      stage_ = "TLS";
      // SNI, and the certificate must name the host.
      if (!SSL_set_tlsext_host_name(stream_.native_handle(), url_.host.c_str()))
        return fail("TLS: cannot set the server name");
      stream_.set_verify_mode(ssl::verify_peer);
      stream_.set_verify_callback(ssl::host_name_verification(url_.host));
      stream_.async_handshake(ssl::stream_base::client, [self = this->shared_from_this()](error_code ec) {
        if (self->done_) return;
        if (ec) return self->fail("TLS: " + ec.message());
        self->handshake();
      });
    } else {
      handshake();
    }
  }

  void handshake() {
    stage_ = "handshake";
    std::string host = url_.host;
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    const bool default_port = url_.port == (Tls ? "443" : "80");
    if (!default_port) host += ":" + url_.port;
    key_ = ws::new_key();
    auto req = std::make_shared<std::string>(ws::upgrade_request(host, url_.target, key_, opt_.headers));
    if (req->empty()) return fail("handshake: a header that cannot be sent");
    net::async_write(stream_, net::buffer(*req), [self = this->shared_from_this(), req](error_code ec, std::size_t) {
      if (self->done_) return;
      if (ec) return self->fail("handshake: " + ec.message());
      self->read_answer();
    });
  }

  void read_answer() {
    stream_.async_read_some(net::buffer(in_.get(), READ_CHUNK),
                            [self = this->shared_from_this()](error_code ec, std::size_t n) {
                              if (self->done_) return;
                              if (ec) return self->fail("handshake: " + ec.message());
                              self->on_answer(n);
                            });
  }

  void on_answer(std::size_t n) {
    answer_.append(in_.get(), n);
    const auto end = answer_.find("\r\n\r\n");
    if (end == std::string::npos) {
      if (answer_.size() > MAX_RESPONSE_HEAD) return fail("handshake: the answer's head is too long");
      return read_answer();
    }
    const auto check = ws::check_upgrade(std::string_view(answer_).substr(0, end + 4), key_);
    if (!check.ok) {
      std::string why = "handshake: " + check.error;
      if (check.status != 0) why += " (HTTP " + std::to_string(check.status) + ")";
      return fail(why);
    }
    // Frames may follow the answer in the same read.
    std::string early = answer_.substr(end + 4);
    std::string().swap(answer_);
    on_open();
    if (!early.empty() && !feed(early.data(), early.size())) return;
    do_read();
  }

  void on_open() {
    open_ = true;
    last_heard_ = Clock::now();
    arm(Phase::open, PING_AFTER);
    link_->push({Link::Kind::opened, {}, 0});
  }

  // ---------------------------------------------------------------- reading

  void do_read() {
    if (done_ || peer_closed_) return;
    stream_.async_read_some(net::buffer(in_.get(), READ_CHUNK),
                            [self = this->shared_from_this()](error_code ec, std::size_t n) {
                              if (self->done_) return;
                              if (ec) return self->fail(self->close_queued_ ? "close: " + ec.message() : ec.message());
                              self->last_heard_ = Clock::now();
                              self->pinged_ = false;
                              if (self->feed(self->in_.get(), n)) self->do_read();
                            });
  }

  // Hands the bytes to the reader piece by piece; false once nothing more is to be read.
  bool feed(const char* data, std::size_t n) {
    std::size_t off = 0;
    for (;;) {
      for (;;) {
        const auto ev = reader_.next();
        switch (ev.kind) {
          case ws::Reader::Kind::need_more: break;
          case ws::Reader::Kind::text:
            // Once our close is on its way, what comes before the server's is dropped.
            if (!close_queued_) link_->push({Link::Kind::message, std::string(ev.payload), 0});
            continue;
          case ws::Reader::Kind::binary:  // the protocol is text; binary frames are ignored
          case ws::Reader::Kind::pong: continue;
          case ws::Reader::Kind::ping:
            if (!close_queued_ && control_queued_ < MAX_QUEUED_CONTROL) {
              ++control_queued_;
              queue(ws::masked_frame(ws::Opcode::pong, ev.payload), false);
            }
            continue;
          case ws::Reader::Kind::close: on_peer_close(ev.code, std::string(ev.payload)); return false;
          case ws::Reader::Kind::fail: on_bad_frame(ev.code); return false;
        }
        break;
      }
      if (off == n || done_) return !done_;
      const auto room = reader_.prepare();
      const std::size_t k = std::min(room.size(), n - off);
      std::memcpy(room.data(), data + off, k);
      reader_.commit(k);
      off += k;
    }
  }

  void on_peer_close(std::uint16_t code, std::string reason) {
    peer_closed_ = true;
    if (close_queued_) {
      // Our close answered. A server that sent no code gets ours back as the result.
      if (!close_written_) {
        peer_code_ = code;
        peer_reason_ = std::move(reason);
        return;  // finished once our close is written
      }
      report_closed(code == 0 ? close_code_ : code, std::move(reason));
      return teardown();
    }
    // The server closes: echo its code, then the connection ends. Messages not yet
    // written go unsent.
    peer_code_ = code;
    peer_reason_ = std::move(reason);
    drop_unwritten();
    close_queued_ = true;
    arm(Phase::closing, CLOSE_TIMEOUT);
    queue(ws::masked_close_frame(code, {}), true);
  }

  // A frame the protocol forbids: the server is told why and the connection ends.
  void on_bad_frame(std::uint16_t code) {
    failed_ = true;
    const char* why = code == ws::CLOSE_TOO_BIG    ? "message too big"
                      : code == ws::CLOSE_BAD_DATA ? "text that is not UTF-8"
                                                   : "protocol error";
    report_closed(WebSocketClient::ABNORMAL_CLOSE, why);
    drop_unwritten();
    if (close_written_) return teardown();
    close_queued_ = true;
    arm(Phase::closing, CLOSE_TIMEOUT);
    queue(ws::masked_close_frame(code, {}), true);
  }

  // ---------------------------------------------------------------- writing

  void send_close() {
    if (close_queued_ || peer_closed_) return;
    close_queued_ = true;
    arm(Phase::closing, CLOSE_TIMEOUT);
    queue(ws::masked_close_frame(static_cast<std::uint16_t>(close_code_), close_text_), true);
  }

  void queue(std::string bytes, bool is_close) {
    out_.push_back({std::move(bytes), is_close});
    if (!writing_) write_next();
  }

  void drop_unwritten() {
    // The frame being written stays: its bytes are in use.
    while (out_.size() > (writing_ ? 1u : 0u)) out_.pop_back();
  }

  void write_next() {
    if (out_.empty() || dead_) {
      writing_ = false;
      return;
    }
    writing_ = true;
    net::async_write(stream_, net::buffer(out_.front().bytes),
                     [self = this->shared_from_this()](error_code ec, std::size_t) {
                       if (ec) {
                         self->writing_ = false;
                         if (self->dead_) return;
                         // A server that hangs up right after its close frame has still said how it ended.
                         if (self->peer_closed_ && !self->failed_) {
                           self->report_closed(self->peer_result(), std::move(self->peer_reason_));
                           return self->cut();
                         }
                         return self->fail((self->close_queued_ ? "close: " : "write: ") + ec.message());
                       }
                       const bool was_close = self->out_.front().close;
                       self->out_.pop_front();
                       if (self->control_queued_ > 0 && self->out_.empty()) self->control_queued_ = 0;
                       if (was_close) return self->on_close_written();
                       self->writing_ = false;
                       self->write_next();
                     });
  }

  void on_close_written() {
    writing_ = false;
    close_written_ = true;
    out_.clear();
    if (failed_) return teardown();
    if (peer_closed_) {
      // Our echo of the server's close, or our own close crossed by the server's.
      report_closed(peer_result(), std::move(peer_reason_));
      return teardown();
    }
    // Waiting for the server's close; the read in progress brings it.
  }

  // The server's close code; without one, ours when we closed first, else "no code".
  int peer_result() const { return peer_code_ != 0 ? peer_code_ : (closing_ ? close_code_ : 1005); }

  // ---------------------------------------------------------------- time

  // One timer: the connection's deadline, the keep-alive while open, the close's
  // deadline, then the teardown's. A wait that fired but was not yet run when the timer
  // was set again is told apart by its number.
  void arm(Phase phase, Clock::duration d) {
    phase_ = phase;
    const auto mine = ++timer_gen_;
    timer_.expires_after(d);
    timer_.async_wait([self = this->shared_from_this(), mine](error_code ec) {
      if (!ec && mine == self->timer_gen_) self->on_timer();
    });
  }

  void on_timer() {
    switch (phase_) {
      case Phase::connecting: return fail(std::string(stage_) + ": timed out");
      case Phase::closing: return fail("close: timed out");
      case Phase::teardown: return close_socket();
      case Phase::open: break;
    }
    if (done_) return;
    const auto quiet = Clock::now() - last_heard_;
    if (quiet >= IDLE_TIMEOUT) return fail("timed out: the server went quiet");
    if (quiet >= PING_AFTER && !pinged_) {
      pinged_ = true;
      if (!close_queued_ && control_queued_ < MAX_QUEUED_CONTROL) {
        ++control_queued_;
        queue(ws::masked_frame(ws::Opcode::ping, {}), false);
      }
    }
    arm(Phase::open, (pinged_ ? IDLE_TIMEOUT : PING_AFTER) - quiet);
  }

  // ---------------------------------------------------------------- the end

  // Both closes have passed: the connection ends cleanly (TLS close_notify, or our
  // FIN and the server's), within a short deadline.
  void teardown() {
    if (phase_ == Phase::teardown) return;
    arm(Phase::teardown, TEARDOWN_TIMEOUT);
    if constexpr (Tls) {
      stream_.async_shutdown([self = this->shared_from_this()](error_code) { self->close_socket(); });
    } else {
      error_code ec;
      socket().shutdown(tcp::socket::shutdown_send, ec);
      drain_to_eof();
    }
  }

  void drain_to_eof() {
    stream_.async_read_some(net::buffer(in_.get(), READ_CHUNK),
                            [self = this->shared_from_this()](error_code ec, std::size_t) {
                              if (ec) return self->close_socket();
                              self->drain_to_eof();
                            });
  }

  void close_socket() {
    dead_ = true;
    error_code ec;
    timer_.cancel();
    socket().close(ec);
  }

  void cut() {
    resolver_.cancel();
    close_socket();
  }

  void fail(const std::string& why) {
    cut();
    report_closed(WebSocketClient::ABNORMAL_CLOSE, why);
  }

  void report_closed(int code, std::string why) {
    if (done_) return;
    done_ = true;
    link_->push({Link::Kind::closed, std::move(why), code});
  }

  tcp::resolver resolver_;
  Stream stream_;
  net::steady_timer timer_;
  std::shared_ptr<Link> link_;
  WsUrl url_;
  WebSocketClient::Options opt_;
  ws::Reader reader_;
  std::unique_ptr<char[]> in_;
  std::string key_;
  std::string answer_;  // the upgrade answer so far
  std::deque<Out> out_;
  const char* stage_ = "resolve";
  Phase phase_ = Phase::connecting;
  Clock::time_point last_heard_{};
  std::size_t control_queued_ = 0;
  std::uint16_t peer_code_ = 0;
  std::string peer_reason_;
  std::uint8_t timer_gen_ = 0;
  bool open_ = false, writing_ = false, closing_ = false, close_queued_ = false, close_written_ = false;
  bool peer_closed_ = false, failed_ = false, pinged_ = false;
  bool done_ = false;  // the end reported
  bool dead_ = false;  // the socket closed
  int close_code_ = 1000;
  std::string close_text_;
};

}  // namespace zp::eng::ws_detail
