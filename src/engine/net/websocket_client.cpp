// The client; its sessions, on Asio's streams and our frame codec, are in
// websocket_plain.cpp and websocket_tls.cpp.
#include "engine/net/websocket_client.hpp"

#include "engine/net/websocket_session.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <openssl/ssl.h>

namespace zp::eng {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
using ws_detail::SessionBase;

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

namespace {

void finish_all_at_exit();
std::atomic<std::size_t> sessions_alive{0};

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
    // OpenSSL frees its global state from an exit handler. Ours, registered
    // after it, runs before it: every client's sessions are gone by then.
    static const bool hooked = [] {
      OPENSSL_init_ssl(0, nullptr);
      std::atexit(finish_all_at_exit);
      return true;
    }();
    (void)hooked;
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

  std::mutex finish_mu;

  Impl();
  ~Impl();

  // Ends the session and the network thread, once. A close already asked for
  // gets `grace` to reach the peer unless `cut`; anything else is cut at once.
  // The session is dropped on the network thread, which runs until its last
  // handler is done (or `grace` is over).
  void finish(std::chrono::milliseconds grace, bool cut) {
    std::lock_guard finishing(finish_mu);
    if (!thread.joinable()) return;
    if (slot)
      net::post(ioc, [s = slot, cut] {
        if (s->session) {
          if (cut) s->session->abort();
          else s->session->finish_soon();
        }
        s->session.reset();
      });
    slot.reset();
    guard.reset();
    {
      std::unique_lock lock(done_mu);
      done_cv.wait_for(lock, grace, [this] { return done; });
    }
    ioc.stop();
    thread.join();
  }
};

namespace {

// Every client's network side that is still alive, for the exit handler.
struct Live {
  std::mutex mu;
  std::set<WebSocketClient::Impl*> impls;
};
Live& live() {
  static auto* l = new Live();  // never destroyed: used from the exit handler
  return *l;
}

}  // namespace

WebSocketClient::Impl::Impl()
    : thread([this] {
        ioc.run();
        std::lock_guard lock(done_mu);
        done = true;
        done_cv.notify_all();
      }) {
  std::lock_guard lock(live().mu);
  live().impls.insert(this);
}

WebSocketClient::Impl::~Impl() {
  {
    std::lock_guard lock(live().mu);
    live().impls.erase(this);
  }
  finish(std::chrono::milliseconds(500), false);
}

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
  // Waits, at most `limit`, until every job taken so far is done.
  void drain(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    idle_.wait_for(lock, limit, [this] { return pending_ == 0; });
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
      if (--pending_ == 0) idle_.notify_all();
    }
  }

  static inline std::atomic<bool> down_{false};
  std::mutex mu_;
  std::condition_variable cv_, idle_;
  std::deque<std::function<void()>> jobs_;
  std::size_t pending_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

namespace {

// At exit, before OpenSSL cleans up: the reaper's last jobs end, then every
// client still held (a static socket, say) is cut and its thread joined.
void finish_all_at_exit() {
  if (!Reaper::down()) Reaper::instance().drain(std::chrono::seconds(2));
  std::lock_guard lock(live().mu);
  for (WebSocketClient::Impl* impl : live().impls) impl->finish(std::chrono::milliseconds(200), true);
}

}  // namespace

ws_detail::SessionBase::SessionBase() { ++sessions_alive; }
ws_detail::SessionBase::~SessionBase() { --sessions_alive; }
std::size_t WebSocketClient::live_sessions() { return sessions_alive.load(); }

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
  net::post(impl_->ioc,
            [&ioc = impl_->ioc, tls, slot, link, parts = std::move(parts), options = std::move(options)]() mutable {
              std::shared_ptr<SessionBase> s;
              if (tls) s = ws_detail::make_tls_session(ioc, link, std::move(parts), std::move(options), *tls);
              else s = ws_detail::make_plain_session(ioc, link, std::move(parts), std::move(options));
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
        if (e.code == ABNORMAL_CLOSE) error_ = e.text;
        else close_reason_ = e.text;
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
