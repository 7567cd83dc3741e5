#pragma once
// The WebSocket session, for either stream type.
#include "session_impl.hpp"

namespace zp::server::detail {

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
  WsSession(Stream&& stream, Shared& sh, SlotPtr slot) : ws_(std::move(stream)), sh_(sh), slot_(std::move(slot)) {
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
    ws_.read_message_max(MAX_FRAME_BYTES);
    ws_.async_accept(*req_, beast::bind_front_handler(&WsSession::on_accept, this->shared_from_this()));
  }

  // Called from any thread.
  void post_send(std::string text) {
    // From another strand (a match), deferred: the thread that sent it writes it once its
    // own handler is done, instead of waking another thread for every message.
    auto run = [self = this->shared_from_this(), t = std::move(text)]() mutable { self->enqueue(std::move(t)); };
    if (on_own_strand()) run();
    else net::defer(ws_.get_executor(), std::move(run));
  }
  void post_close(std::uint16_t code) {
    net::dispatch(ws_.get_executor(), [self = this->shared_from_this(), code] { self->begin_close(code); });
  }

 private:
  bool on_own_strand() {
    using IoStrand = net::strand<net::io_context::executor_type>;
    auto ex = ws_.get_executor();
    const auto* strand = ex.template target<IoStrand>();
    return strand && strand->running_in_this_thread();
  }

  class Conn final : public Connection {
   public:
    Conn(std::int64_t uid, std::string digest, std::string ip, std::weak_ptr<WsSession> s)
        : Connection(uid, std::move(digest), std::move(ip)), s_(std::move(s)) {}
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
    client_ip_ = client_address(slot_ ? slot_->ip : std::string(), sv((*req_)["X-Forwarded-For"]), sh_.trusted_proxies);
    // The upgrade request is done with: a held socket should not keep its headers.
    req_.reset();
    if (code < sh_.api.config().min_code) return begin_close(CLOSE_OUTDATED);
    // The lookup blocks on the database: do it off the network threads.
    net::post(sh_.workers, [self = this->shared_from_this(), auth = std::move(auth)] {
      std::string digest;
      std::optional<nlohmann::json> user;
      bool failed = false;
      try {
        if (auto id = self->sh_.api.authenticate(auth, &digest)) {
          user = self->sh_.api.user_json(*id);
          if (user) self->uid_ = *id;
        }
        if (user) self->sh_.hub.prepare_greeting(self->uid_);
      } catch (const std::exception& e) {
        failed = true;
        log::write(log::Level::error, "socket_auth_failed", {{"error", e.what()}},
                   std::string("socket auth failed: ") + e.what());
      }
      net::dispatch(self->ws_.get_executor(),
                    [self, digest = std::move(digest), user = std::move(user), failed]() mutable {
                      self->on_authenticated(std::move(digest), std::move(user), failed);
                    });
    });
  }

  void on_authenticated(std::string digest, std::optional<nlohmann::json> user, bool failed) {
    if (finished_) return;
    // A database that did not answer says nothing about the token: the client comes back
    // later instead of being signed out.
    if (failed) return begin_close(CLOSE_TRY_LATER);
    if (!user) return begin_close(CLOSE_BAD_TOKEN);
    // Signed in while the server drains: straight to the restart close, like the others.
    if (sh_.ops && sh_.ops->state() == Ops::State::draining) return begin_close(CLOSE_RESTART);
    conn_ = std::make_shared<Conn>(uid_, std::move(digest), client_ip_, this->weak_from_this());
    // The greeting goes out through the connection (at once, from a match's strand, or
    // from another node); the socket reads once greeted.
    sh_.hub.open_socket(conn_, nlohmann::json{{"t", "hello"}, {"user", std::move(*user)}},
                        [self = this->shared_from_this()] {
                          net::dispatch(self->ws_.get_executor(), [self] {
                            if (!self->finished_) self->do_read();
                          });
                        });
  }

  // Frame by frame into a few bytes the session owns, rather than async_read into a
  // buffer: an idle socket always has a read pending, and what it reads into is most of
  // what it costs. Longer messages gather in `partial_` until their end.
  void do_read() {
    ws_.async_read_some(net::buffer(chunk_), beast::bind_front_handler(&WsSession::on_read, this->shared_from_this()));
  }

  void on_read(beast::error_code ec, std::size_t n) {
    // A failed write ends the session while frames already read may still be buffered:
    // none of them may reach the handlers once the connection is gone.
    if (ec || finished_) return finish();
    if (!ws_.is_message_done()) {
      partial_.append(chunk_.data(), n);
      return do_read();
    }
    if (ws_.got_text() && !closing_ && conn_) {
      std::string_view text(chunk_.data(), n);
      if (!partial_.empty()) {
        partial_.append(chunk_.data(), n);
        text = partial_;
      }
      try {
        sh_.hub.dispatch(conn_, text);
      } catch (const std::exception& e) {
        log::write(log::Level::error, "socket_handler_failed", {{"user", uid_}, {"error", e.what()}},
                   std::string("socket handler failed: ") + e.what());
      }
    }
    if (!partial_.empty()) std::string().swap(partial_);
    do_read();
  }

  void enqueue(std::string text) {
    if (closing_) return;
    if (out_.size() >= MAX_QUEUED_FRAMES) return begin_close(1008);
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
    if (conn_) sh_.hub.close_socket(conn_.get());
    conn_.reset();
    beast::error_code ec;
    socket_of(ws_.next_layer()).close(ec);
  }

  // No permessage-deflate: the server never offers it, and the stream is smaller without.
  websocket::stream<Stream, false> ws_;
  Shared& sh_;
  std::unique_ptr<http::request<http::string_body>> req_;  // only until the upgrade is answered
  std::array<char, READ_CHUNK> chunk_;
  std::string partial_;           // a message longer than one chunk, until its end
  std::vector<std::string> out_;  // rarely more than two: a vector costs nothing while empty
  bool writing_ = false;
  bool closing_ = false;
  bool close_sent_ = false;
  bool finished_ = false;
  std::uint16_t close_code_ = 1000;
  std::int64_t uid_ = 0;
  std::string client_ip_;
  std::shared_ptr<Conn> conn_;
  SlotPtr slot_;
};

template <class Stream>
void run_ws_session(Stream&& stream, Shared& sh, SlotPtr slot, http::request<http::string_body> req) {
  std::make_shared<WsSession<Stream>>(std::move(stream), sh, std::move(slot))->run(std::move(req));
}

}  // namespace zp::server::detail
