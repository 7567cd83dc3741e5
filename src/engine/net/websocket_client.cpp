// The only engine file that sees Boost.Beast.
#include "engine/net/websocket_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/ssl.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace zp::eng {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

bool parse_ws_url(const std::string& url, WsUrl& out) {
  std::string_view u = url;
  WsUrl r;
  if (u.rfind("wss://", 0) == 0) {
    r.tls = true;
    u.remove_prefix(6);
  } else if (u.rfind("ws://", 0) == 0) {
    u.remove_prefix(5);
  } else {
    return false;
  }
  const auto slash = u.find_first_of("/?");
  std::string_view authority = u.substr(0, slash);
  std::string_view rest = slash == std::string_view::npos ? std::string_view{} : u.substr(slash);
  if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
  if (authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    r.host = std::string(authority.substr(1, close - 1));
    auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      r.port = std::string(after.substr(1));
    }
  } else {
    const auto colon = authority.rfind(':');
    r.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) r.port = std::string(authority.substr(colon + 1));
  }
  if (r.host.empty()) return false;
  if (r.port.empty()) r.port = r.tls ? "443" : "80";
  for (char c : r.port)
    if (c < '0' || c > '9') return false;
  if (r.port.size() > 5 || std::stoi(r.port) > 65535 || std::stoi(r.port) == 0) return false;
  r.target = rest.empty() ? "/" : std::string(rest);
  if (r.target.front() == '?') r.target = "/" + r.target;
  for (char c : r.target)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  out = std::move(r);
  return true;
}

// Events from the network thread, taken by poll().
struct WebSocketClient::Link {
  enum class Kind { opened, message, closed };
  struct Event {
    Kind kind;
    std::string text;
    int code = 0;
  };
  std::mutex mu;
  std::deque<Event> events;
  void push(Event e) {
    std::lock_guard lock(mu);
    events.push_back(std::move(e));
  }
};

namespace {

class SessionBase {
 public:
  virtual ~SessionBase() = default;
  virtual void start() = 0;
  virtual void send(std::string text) = 0;
  virtual void close(int code, std::string reason) = 0;
  virtual void abort() = 0;
  // The owner is going away: a close in progress may finish, anything else is cut.
  virtual void finish_soon() = 0;
};

template <bool Tls>
class Session : public SessionBase, public std::enable_shared_from_this<Session<Tls>> {
  using Lowest = beast::tcp_stream;
  using Next = std::conditional_t<Tls, beast::ssl_stream<Lowest>, Lowest>;
  using Link = WebSocketClient::Link;

 public:
  template <class... A>
  Session(net::io_context& ioc, std::shared_ptr<Link> link, WsUrl url, WebSocketClient::Options opt, A&... tls_ctx)
      : resolver_(ioc), ws_(make_next(ioc, tls_ctx...)), link_(std::move(link)), url_(std::move(url)),
        opt_(std::move(opt)) {}

  void start() override {
    beast::get_lowest_layer(ws_).expires_after(timeout());
    resolver_.async_resolve(url_.host, url_.port,
                            [self = this->shared_from_this()](beast::error_code ec, tcp::resolver::results_type res) {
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
    report_closed(WebSocketClient::kAbnormalClose, "aborted");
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
    report_closed(WebSocketClient::kAbnormalClose, why);
  }

  void report_closed(int code, std::string why) {
    if (done_) return;
    done_ = true;
    link_->push({Link::Kind::closed, std::move(why), code});
  }

  tcp::resolver resolver_;
  websocket::stream<Next> ws_;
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

}  // namespace

namespace {

// One TLS context per trusted-roots file for the whole run: loading the roots
// takes tens of milliseconds, paid by the first secure connection only, never
// by a reconnect. Kept to the very end of the process (never freed), so no
// connection can outlive its context, however late it finishes.
ssl::context& shared_tls_context(const std::string& ca_file) {
  static std::mutex mu;
  static auto* contexts = new std::map<std::string, std::unique_ptr<ssl::context>>();
  std::lock_guard lock(mu);
  auto& ctx = (*contexts)[ca_file];
  if (!ctx) {
    auto made = std::make_unique<ssl::context>(ssl::context::tls_client);
    made->set_default_verify_paths();
    if (!ca_file.empty()) made->load_verify_file(ca_file);
    made->set_verify_mode(ssl::verify_peer);
    ctx = std::move(made);
  }
  return *ctx;
}

}  // namespace

struct WebSocketClient::Impl {
  net::io_context ioc;
  net::executor_work_guard<net::io_context::executor_type> guard{ioc.get_executor()};
  std::thread thread;
  std::shared_ptr<Link> link;
  // The connection's session. The caller's thread holds the slot; what is in
  // it is made, used and dropped on the network thread only, in the order the
  // caller posted its work.
  struct Slot {
    std::shared_ptr<SessionBase> session;
  };
  std::shared_ptr<Slot> slot;

  std::mutex done_mu;
  std::condition_variable done_cv;
  bool done = false;

  Impl()
      : thread([this] {
          ioc.run();
          std::lock_guard lock(done_mu);
          done = true;
          done_cv.notify_all();
        }) {}
  ~Impl() {
    // A close already asked for gets a moment to reach the peer; anything else is cut.
    if (slot) net::post(ioc, [s = slot] {
      if (s->session) s->session->finish_soon();
      s->session.reset();
    });
    slot.reset();
    guard.reset();
    {
      std::unique_lock lock(done_mu);
      done_cv.wait_for(lock, std::chrono::milliseconds(500), [this] { return done; });
    }
    ioc.stop();
    thread.join();
  }
};

namespace {

// Finishes clients off the caller's thread: a closing handshake may take up to
// half a second, and the frame loop must never wait for it.
class Reaper {
 public:
  static Reaper& instance() {
    static Reaper r;
    return r;
  }
  static bool down() { return down_.load(); }

  void take(std::function<void()> job) {
    {
      std::lock_guard lock(mu_);
      jobs_.push_back(std::move(job));
      ++pending_;
      if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    cv_.notify_one();
  }
  std::size_t pending() {
    std::lock_guard lock(mu_);
    return pending_;
  }

  ~Reaper() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_one();
    if (thread_.joinable()) thread_.join();
    down_ = true;
  }

 private:
  void run() {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping, and nothing left to finish
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      job = nullptr;  // what it holds goes here, still off the caller's thread
      lock.lock();
      --pending_;
    }
  }

  static inline std::atomic<bool> down_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::size_t pending_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

WebSocketClient::WebSocketClient() = default;

WebSocketClient::~WebSocketClient() {
  if (!impl_) return;
  // At the very end of the process the reaper may be gone: finish here then.
  if (Reaper::down()) return;
  Reaper::instance().take([impl = std::shared_ptr<Impl>(std::move(impl_))]() mutable { impl.reset(); });
}

std::size_t WebSocketClient::finishing_in_background() { return Reaper::down() ? 0 : Reaper::instance().pending(); }

bool WebSocketClient::connect(const std::string& url, Options options) {
  if (state_ != State::closed) return false;
  WsUrl parts;
  if (!parse_ws_url(url, parts)) return false;
  ssl::context* tls = nullptr;
  if (parts.tls) {
    try {
      tls = &shared_tls_context(options.ca_file);
    } catch (const std::exception& e) {
      error_ = std::string("TLS set-up: ") + e.what();
      return false;
    }
  }
  if (!impl_) impl_ = std::make_unique<Impl>();
  auto link = std::make_shared<Link>();
  auto slot = std::make_shared<Impl::Slot>();
  impl_->link = link;
  impl_->slot = slot;
  inbox_.clear();
  close_code_ = 0;
  close_reason_.clear();
  error_.clear();
  // The session is made on the network thread, where all its work happens.
  net::post(impl_->ioc, [&ioc = impl_->ioc, tls, slot, link, parts = std::move(parts),
                         options = std::move(options)]() mutable {
    std::shared_ptr<SessionBase> s;
    if (tls)
      s = std::make_shared<Session<true>>(ioc, link, std::move(parts), std::move(options), *tls);
    else
      s = std::make_shared<Session<false>>(ioc, link, std::move(parts), std::move(options));
    slot->session = s;
    s->start();
  });
  set_state(State::connecting);
  return true;
}

void WebSocketClient::poll() {
  if (!impl_ || !impl_->link) return;
  std::deque<Link::Event> events;
  {
    std::lock_guard lock(impl_->link->mu);
    events.swap(impl_->link->events);
  }
  for (auto& e : events) {
    switch (e.kind) {
      case Link::Kind::opened:
        if (state_ == State::connecting) set_state(State::open);
        break;
      case Link::Kind::message:
        if (on_message) on_message(e.text);
        inbox_.push_back(std::move(e.text));
        break;
      case Link::Kind::closed:
        close_code_ = e.code;
        if (e.code == kAbnormalClose)
          error_ = e.text;
        else
          close_reason_ = e.text;
        impl_->slot.reset();
        impl_->link.reset();
        set_state(State::closed);
        return;  // a callback may have connected again; later events are the old link's
    }
  }
}

WebSocketClient::SendResult WebSocketClient::send_text(std::string text) {
  if (state_ != State::open || !impl_ || !impl_->slot) return SendResult::not_open;
  net::post(impl_->ioc, [s = impl_->slot, t = std::move(text)]() mutable {
    if (s->session) s->session->send(std::move(t));
  });
  return SendResult::ok;
}

void WebSocketClient::close(int code, std::string reason) {
  if (state_ != State::connecting && state_ != State::open) return;
  if (code < 1000 || code > 4999) code = 1000;
  net::post(impl_->ioc, [s = impl_->slot, code, r = std::move(reason)]() mutable {
    if (s->session) s->session->close(code, std::move(r));
  });
  set_state(State::closing);
}

std::string WebSocketClient::take_message() {
  if (inbox_.empty()) return {};
  std::string m = std::move(inbox_.front());
  inbox_.pop_front();
  return m;
}

void WebSocketClient::set_state(State s) {
  if (s == state_) return;
  state_ = s;
  if (on_state) on_state(s);
}

}  // namespace zp::eng
