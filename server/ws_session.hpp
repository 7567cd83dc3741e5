#pragma once
// The game socket after its upgrade, for either stream type: our own frame codec
// (ws_frame.hpp) straight on the stream, so a held socket costs its read buffer of a
// hundred-odd bytes and little else.
#include "drained_read.hpp"
#include "handler_pool.hpp"
#include "session_impl.hpp"
#include "engine/net/ws_frame.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <unistd.h>

#include <atomic>
#include <thread>

namespace zp::server::detail {

namespace ws = eng::ws;

// Plain game sockets run on the bare socket; TLS ones on the TLS stream.
template <class Stream>
tcp::socket& socket_of(Stream& s) {
  if constexpr (std::is_same_v<Stream, tcp::socket>) return s;
  else return beast::get_lowest_layer(s).socket();
}

// A peer quiet this long is pinged; quiet as long again, it is dropped.
constexpr auto PING_AFTER = std::chrono::seconds(30);
// How long a close waits for the peer's close frame (or a refused upgrade for its write).
constexpr auto CLOSE_TIMEOUT = std::chrono::seconds(5);
constexpr std::size_t MAX_GATHER = 32;  // frames per write

template <class Stream>
class WsSession : public std::enable_shared_from_this<WsSession<Stream>> {
 public:
  WsSession(Stream&& stream, Shared& sh, SlotPtr slot)
      : stream_(std::move(stream)),
        timer_(stream_.get_executor()),
        sh_(sh),
        reader_(MAX_FRAME_BYTES),
        slot_(std::move(slot)),
        loop_(&loop_of(stream_.get_executor())) {
    sh_.ws_live.fetch_add(1, std::memory_order_relaxed);
    metrics::connection_opened();
  }
  ~WsSession() {
    metrics::connection_closed();
    sh_.ws_live.fetch_sub(1, std::memory_order_relaxed);
  }

  void run(http::request<http::string_body> req) {
    if constexpr (!std::is_same_v<Stream, tcp::socket>) beast::get_lowest_layer(stream_).expires_never();
    auto answer = ws::answer_upgrade(sv(req[http::field::sec_websocket_key]),
                                     sv(req[http::field::sec_websocket_version]), "zanto-server");
    if (!answer.accepted) {
      // A refused upgrade is an HTTP answer; the connection ends once it is written.
      finished_ = true;
      auto text = std::make_shared<std::string>(std::move(answer.response));
      arm_timer(CLOSE_TIMEOUT);
      net::async_write(
          stream_, net::buffer(*text),
          [self = this->shared_from_this(), text](beast::error_code, std::size_t) { self->close_socket(); });
      return;
    }
    code_ = version_param(sv(req.target())).value_or(0);
    auth_ = std::string(req[http::field::authorization]);
    client_ip_ = client_address(slot_ ? slot_->ip : std::string(), sv(req["X-Forwarded-For"]), sh_.trusted_proxies);
    // Only the answer is kept while it is written: a held socket keeps none of the request.
    auto text = std::make_shared<std::string>(std::move(answer.response));
    arm_timer(PING_AFTER);
    net::async_write(
        stream_, net::buffer(*text),
        [self = this->shared_from_this(), text](beast::error_code ec, std::size_t) { self->on_accept(ec); });
  }

  // Called from any thread.
  void post_send(std::string text) { post_mail({Mail::Kind::text, 0, nullptr, std::move(text)}); }
  void post_close(std::uint16_t code) { post_mail({Mail::Kind::close, code, nullptr, {}}); }
  void post_move(net::io_context* to) { post_mail({Mail::Kind::move, 0, to, {}}); }

 private:
  static net::io_context& loop_of(const net::any_io_executor& ex) {
    return static_cast<net::io_context&>(net::query(ex, net::execution::context));
  }

  // ---------------------------------------------------------------- mail

  // What other threads hand the socket, in the order they handed it. One queue for all of
  // it keeps that order while the socket moves to another loop: whichever loop holds the
  // socket takes the mail, and a flush that finds the socket gone follows it.
  struct Mail {
    enum class Kind : std::uint8_t { text, close, read, move };
    Kind kind;
    std::uint16_t code;
    net::io_context* to;
    std::string text;
  };

  // A tiny lock: it guards the mail and the loop for a few instructions, and a held
  // socket should not carry a mutex's 40 bytes for it.
  struct SpinGuard {
    explicit SpinGuard(std::atomic<bool>& f) : f_(f) {
      while (f_.exchange(true, std::memory_order_acquire))
        while (f_.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
    ~SpinGuard() { f_.store(false, std::memory_order_release); }
    std::atomic<bool>& f_;
  };

  void post_mail(Mail m) {
    net::io_context* to = nullptr;
    {
      SpinGuard g(mail_lock_);
      if (mail_.empty() && !flush_posted_ && loop_ == current_loop()) {
        to = nullptr;  // on the socket's own thread with nothing ahead of it: at once
      } else {
        mail_.push_back(std::move(m));
        if (flush_posted_) return;
        flush_posted_ = true;
        to = loop_;
      }
    }
    if (!to) return handle(std::move(m));
    // Deferred: the sending thread writes it once its own handler is done, instead of
    // waking another thread for every message.
    net::defer(to->get_executor(), Pooled{[self = this->shared_from_this()] { self->flush(); }});
  }

  // Runs on a loop; takes the mail one at a time, so that a move in the middle leaves the
  // rest for the loop the socket went to.
  void flush() {
    for (;;) {
      Mail m;
      {
        SpinGuard g(mail_lock_);
        if (loop_ != current_loop()) {
          net::defer(loop_->get_executor(), Pooled{[self = this->shared_from_this()] { self->flush(); }});
          return;
        }
        if (mail_head_ == mail_.size()) {
          std::vector<Mail>().swap(mail_);
          mail_head_ = 0;
          flush_posted_ = false;
          return;
        }
        m = std::move(mail_[mail_head_++]);
      }
      handle(std::move(m));
    }
  }

  void handle(Mail m) {
    switch (m.kind) {
      case Mail::Kind::text: return enqueue(std::move(m.text));
      case Mail::Kind::close: return begin_close(m.code);
      case Mail::Kind::read:
        if (!finished_) do_read();
        return;
      case Mail::Kind::move: return start_move(m.to);
    }
  }

  // ---------------------------------------------------------------- moving

  // A plain socket moves between loops at a point where nothing is pending on it: a write
  // in flight finishes, then the read is cancelled (or completes), then its descriptor is
  // taken off this loop's reactor and wrapped on the other's. TLS streams stay put.
  void start_move(net::io_context* to) {
    if constexpr (std::is_same_v<Stream, tcp::socket>) {
      if (!to || closing_ || finished_ || !conn_) return;
      move_to_ = to == loop_ ? nullptr : to;  // the latest ask wins
      try_move();
    } else {
      (void)to;
    }
  }

  // Moves the socket once it is quiet; false leaves it here for now (on_write or on_read
  // tries again), or for good when it closes first.
  bool try_move() {
    if (!move_to_) return false;
    if (closing_ || finished_) {
      move_to_ = nullptr;
      return false;
    }
    if constexpr (std::is_same_v<Stream, tcp::socket>) {
      // Cancelling would abort the write too: a gather write cut short is a broken frame.
      if (batch_ || dispatching_) return false;
      if (reading_) {
        beast::error_code ec;
        stream_.cancel(ec);  // on_read comes back, with what it had read or aborted
        read_cancelled_ = true;
        return false;
      }
      net::io_context* to = std::exchange(move_to_, nullptr);
      beast::error_code ec;
      const auto local = stream_.local_endpoint(ec);
      if (ec) return false;
      const auto deadline = timer_.expiry();
      ++timer_gen_;  // a wait that already fired on this loop does nothing
      timer_.cancel();
      const auto fd = stream_.release(ec);
      if (ec) return false;
      tcp::socket moved(to->get_executor());
      moved.assign(local.protocol(), fd, ec);
      if (ec) {
        ::close(fd);
        finish();
        return true;
      }
      stream_ = std::move(moved);
      timer_ = net::steady_timer(stream_.get_executor());
      sh_.sockets_moved.fetch_add(1, std::memory_order_relaxed);
      // The new loop takes over from here: nothing below touches the session on this thread.
      {
        SpinGuard g(mail_lock_);
        loop_ = to;
      }
      net::post(to->get_executor(), [self = this->shared_from_this(), deadline] { self->resume_moved(deadline); });
      return true;
    } else {
      move_to_ = nullptr;
      return false;
    }
  }

  void resume_moved(net::steady_timer::time_point deadline) {
    if (finished_) return;
    arm_timer_at(deadline);  // the keep-alive (or the close's) deadline, unchanged
    if (!batch_) write_next();
    do_read();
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
    void move_to_loop(void* loop) override {
      if (auto s = s_.lock()) s->post_move(static_cast<net::io_context*>(loop));
    }

   private:
    std::weak_ptr<WsSession> s_;
  };

  void on_accept(beast::error_code ec) {
    if (ec || finished_) return finish();
    std::string auth = std::move(auth_);
    std::string().swap(auth_);
    if (code_ < sh_.api.config().min_code) return begin_close(CLOSE_OUTDATED);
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
      net::dispatch(self->stream_.get_executor(),
                    [self, digest = std::move(digest), user = std::move(user), failed]() mutable {
                      self->on_authenticated(std::move(digest), std::move(user), failed);
                    });
    });
  }

  void on_authenticated(std::string digest, std::optional<nlohmann::json> user, bool failed) {
    if (finished_ || closing_) return;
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
                          self->post_mail({Mail::Kind::read, 0, nullptr, {}});
                        });
  }

  // ---------------------------------------------------------------- reading

  void do_read() {
    if (reading_ || finished_) return;
    if (move_to_ && (try_move() || move_to_)) return;  // moved, or waits for its write first
    reading_ = true;
    auto room = reader_.prepare();
    auto done = Pooled{
        [self = this->shared_from_this()](beast::error_code ec, std::size_t n) { self->on_read(ec, n); }};
    if constexpr (std::is_same_v<Stream, tcp::socket>)
      async_read_drained(stream_, net::buffer(room.data(), room.size()), std::move(done));
    else stream_.async_read_some(net::buffer(room.data(), room.size()), std::move(done));
  }

  void on_read(beast::error_code ec, std::size_t n) {
    reading_ = false;
    // Cancelled for a move: nothing was read, and the socket is still open.
    if (std::exchange(read_cancelled_, false) && ec == net::error::operation_aborted && !finished_) return do_read();
    // A failed write ends the session while frames already read may still be buffered:
    // none of them may reach the handlers once the connection is gone.
    if (ec || finished_) return finish();
    heard_ = true;
    reader_.commit(n);
    for (;;) {
      const auto ev = reader_.next();
      switch (ev.kind) {
        case ws::Reader::Kind::need_more: return do_read();
        case ws::Reader::Kind::text:
          if (!closing_ && conn_) {
            dispatching_ = true;  // a move asked for meanwhile waits for the next read
            try {
              sh_.hub.dispatch(conn_, ev.payload);
            } catch (const std::exception& e) {
              log::write(log::Level::error, "socket_handler_failed", {{"user", uid_}, {"error", e.what()}},
                         std::string("socket handler failed: ") + e.what());
            }
            dispatching_ = false;
            if (finished_) return;
          }
          break;
        case ws::Reader::Kind::binary:  // the protocol is text; binary frames are ignored
        case ws::Reader::Kind::pong: break;
        case ws::Reader::Kind::ping:
          if (!closing_) queue_frame(ws::frame(ws::Opcode::pong, ev.payload), true);
          break;
        case ws::Reader::Kind::close:
          // Our own close answered: done. Otherwise answer with the peer's code.
          if (close_sent_) return finish();
          peer_closed_ = true;
          begin_close(ev.code);
          return;  // nothing after a close frame counts
        case ws::Reader::Kind::fail:
          // A broken peer is not waited for: the close goes out and the connection ends.
          peer_closed_ = true;
          begin_close(ev.code);
          return;
      }
    }
  }

  // ---------------------------------------------------------------- writing

  void enqueue(std::string text) {
    if (closing_) return;
    if (queued() >= MAX_QUEUED_FRAMES) return begin_close(CLOSE_POLICY);
    queue_frame(std::move(text), false);
  }

  std::size_t queued() const { return out_.size() + (batch_ ? batch_->frames.size() : 0); }

  // Game messages are queued as their text and framed when written; control frames
  // (`framed`) are queued whole.
  void queue_frame(std::string bytes, bool framed) {
    if (framed && queued() >= MAX_QUEUED_FRAMES) return;  // a peer pinging and never reading
    if (!batch_ && out_.empty() && !finished_) {
      // Nothing in flight (the usual case): straight into a write, out_ untouched.
      batch_ = take_batch();
      batch_->frames.push_back({std::move(bytes), framed});
      return start_write();
    }
    out_.push_back({std::move(bytes), framed});
    if (!batch_) write_next();
  }

  struct Pending {
    std::string bytes;
    bool framed;
  };
  // What one write sends: the frames' headers live here while their payloads are written
  // from the strings as queued, all in one gather write.
  struct Batch {
    std::vector<Pending> frames;
    std::vector<std::uint8_t> heads;
    std::vector<net::const_buffer> buffers;
    bool has_close = false;
  };

  // Batches are kept for reuse by each thread, with their vectors' room: a write then
  // allocates nothing of its own. Sockets hold none while idle.
  static constexpr std::size_t MAX_SPARE_BATCHES = 1024;
  static std::vector<std::unique_ptr<Batch>>& spare_batches() {
    static thread_local std::vector<std::unique_ptr<Batch>> spare;
    return spare;
  }
  static std::unique_ptr<Batch> take_batch() {
    auto& spare = spare_batches();
    if (spare.empty()) return std::make_unique<Batch>();
    auto b = std::move(spare.back());
    spare.pop_back();
    return b;
  }
  static void give_back(std::unique_ptr<Batch> b) {
    b->frames.clear();  // the payloads go now
    b->buffers.clear();
    b->has_close = false;
    auto& spare = spare_batches();
    if (spare.size() < MAX_SPARE_BATCHES) spare.push_back(std::move(b));
  }

  void write_next() {
    if (out_.empty() || finished_) return;
    batch_ = take_batch();
    auto& b = *batch_;
    const std::size_t n = std::min(out_.size(), MAX_GATHER);
    for (std::size_t i = 0; i < n; ++i) b.frames.push_back(std::move(out_[i]));
    out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(n));
    if (out_.empty()) std::vector<Pending>().swap(out_);
    start_write();
  }

  void start_write() {
    auto& b = *batch_;
    const std::size_t n = b.frames.size();
    if (b.heads.size() < n * ws::MAX_HEADER) b.heads.resize(n * ws::MAX_HEADER);
    for (std::size_t i = 0; i < n; ++i) {
      auto& f = b.frames[i];
      if (f.framed) {
        b.has_close = b.has_close || (!f.bytes.empty() && (static_cast<unsigned char>(f.bytes[0]) & 0x0F) == 0x8);
      } else {
        auto* head = reinterpret_cast<std::uint8_t(*)[ws::MAX_HEADER]>(b.heads.data() + i * ws::MAX_HEADER);
        b.buffers.emplace_back(b.heads.data() + i * ws::MAX_HEADER,
                               ws::frame_header(*head, ws::Opcode::text, f.bytes.size()));
      }
      b.buffers.emplace_back(f.bytes.data(), f.bytes.size());
    }
    net::async_write(
        stream_, std::span<const net::const_buffer>(b.buffers),
        Pooled{[self = this->shared_from_this()](beast::error_code ec, std::size_t n) { self->on_write(ec, n); }});
  }

  void on_write(beast::error_code ec, std::size_t) {
    const bool had_close = batch_ && batch_->has_close;
    if (batch_) give_back(std::move(batch_));
    if (ec || finished_) return finish();
    if (had_close) {
      close_sent_ = true;
      if (peer_closed_) return finish();
      // Wait for the peer's close frame, reading (and dropping) what comes before it.
      return do_read();
    }
    if (try_move()) return;
    write_next();
  }

  // Frames already queued still go out, then the close frame.
  void begin_close(std::uint16_t code) {
    if (closing_ || finished_) return;
    closing_ = true;
    arm_timer(CLOSE_TIMEOUT);
    out_.push_back({ws::close_frame(code), true});
    if (!batch_) write_next();
  }

  // ---------------------------------------------------------------- time

  // One timer: the keep-alive while open, the close's deadline once closing. A wait that
  // fired but was not yet run when the timer was set again is told apart by its number.
  void arm_timer(std::chrono::steady_clock::duration d) { arm_timer_at(std::chrono::steady_clock::now() + d); }
  void arm_timer_at(std::chrono::steady_clock::time_point at) {
    const auto mine = ++timer_gen_;
    timer_.expires_at(at);
    timer_.async_wait([self = this->shared_from_this(), mine](beast::error_code ec) {
      if (!ec && mine == self->timer_gen_) self->on_timer();
    });
  }

  void on_timer() {
    if (finished_ || closing_) return finish();
    if (heard_) {
      heard_ = false;
      pinged_ = false;
    } else if (!pinged_) {
      pinged_ = true;
      queue_frame(ws::frame(ws::Opcode::ping, {}), true);
    } else {
      return finish();  // silent through a ping and a whole idle time
    }
    arm_timer(PING_AFTER);
  }

  // The end of the session, whichever way it came (read or write error, close done).
  // Closing the socket cancels the read still pending, so nothing else is dispatched.
  void finish() {
    closing_ = true;
    if (finished_) return close_socket();
    finished_ = true;
    if (conn_) sh_.hub.close_socket(conn_.get());
    conn_.reset();
    close_socket();
  }

  void close_socket() {
    beast::error_code ec;
    timer_.cancel();
    socket_of(stream_).close(ec);
  }

  Stream stream_;
  net::steady_timer timer_;
  Shared& sh_;
  ws::Reader reader_;
  std::vector<Pending> out_;      // waiting for the write in flight; empty costs nothing
  std::unique_ptr<Batch> batch_;  // the write in flight
  bool reading_ = false;
  bool closing_ = false;
  bool close_sent_ = false;
  bool peer_closed_ = false;  // the peer's close (or a broken frame) came: no reply to wait for
  bool finished_ = false;
  bool heard_ = false;
  bool pinged_ = false;
  // Atomic: a wait that fired on the loop the socket left reads it there.
  std::atomic<std::uint8_t> timer_gen_{0};
  int code_ = 0;
  std::int64_t uid_ = 0;
  std::string auth_;  // only until the lookup
  std::string client_ip_;
  std::shared_ptr<Conn> conn_;
  SlotPtr slot_;
  net::io_context* move_to_ = nullptr;  // a move asked for, waiting for a quiet moment
  bool read_cancelled_ = false;
  bool dispatching_ = false;  // inside on_read, between frames it still has to take
  // Guarded by mail_lock_ (the socket's own thread reads loop_ without it).
  net::io_context* loop_;
  std::vector<Mail> mail_;
  std::uint32_t mail_head_ = 0;
  bool flush_posted_ = false;
  std::atomic<bool> mail_lock_{false};
};

template <class Stream>
void run_ws_session(Stream&& stream, Shared& sh, SlotPtr slot, http::request<http::string_body> req) {
  std::make_shared<WsSession<Stream>>(std::move(stream), sh, std::move(slot))->run(std::move(req));
}

}  // namespace zp::server::detail
