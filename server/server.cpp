// The listener: accepts connections and hands them to the sessions
// (session_plain.cpp, session_tls.cpp, session_tls_ws.cpp).
#include "server.hpp"

#include "api.hpp"
#include "exec.hpp"
#include "hub.hpp"
#include "session.hpp"

#include <boost/asio/ssl/context.hpp>

#include <boost/asio/io_context.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <functional>
#include <mutex>
#include <iostream>
#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace zp::server {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = net::ip::tcp;

namespace {

// Timers that expire together (every match of a burst opening its kick in the same
// millisecond) run a chunk at a time, and the loop polls its sockets between chunks: the
// answers to the first kicks are read while later ones are still being opened, instead of
// after all of them. A timer that fires alone, or among a few, runs at once as before.
// Used on its loop's thread only.
class TimerGate {
 public:
  void fire(net::io_context& ioc, std::function<void()> task) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    if (ms != window_) {
      window_ = ms;
      direct_ = 0;
    }
    if (waiting_.empty() && direct_ < TIMER_CHUNK) {
      ++direct_;
      return task();
    }
    waiting_.push_back(std::move(task));
    schedule(ioc);
  }

 private:
  // Posted, so it runs after the loop's next poll for ready sockets.
  void schedule(net::io_context& ioc) {
    if (scheduled_) return;
    scheduled_ = true;
    net::post(ioc, [this, &ioc] {
      scheduled_ = false;
      for (int i = 0; i < TIMER_CHUNK && !waiting_.empty(); ++i) {
        auto task = std::move(waiting_.front());
        waiting_.pop_front();
        task();
      }
      if (!waiting_.empty()) schedule(ioc);
    });
  }

  // Eight matches (about 16 frames) between two polls. At 9,500 matches with immediate
  // locks, 8 gave a p99 of 3-4 ms and 32 gave 8-12 ms, at the same CPU.
  static constexpr int TIMER_CHUNK = 8;
  std::deque<std::function<void()>> waiting_;
  std::int64_t window_ = -1;
  int direct_ = 0;
  bool scheduled_ = false;
};

// The network threads: one event loop each, so a socket's reads, its writes and the
// work they start stay on one thread and wake no other.
class Loops {
 public:
  explicit Loops(int n) {
    for (int i = 0; i < n; ++i) loops_.push_back(std::make_unique<Loop>());
  }
  std::size_t size() const { return loops_.size(); }
  net::io_context& at(std::size_t i) { return loops_[i]->ioc; }
  // The next loop in turn, for a new socket or a match started off the network threads.
  net::io_context& next() { return at(next_.fetch_add(1, std::memory_order_relaxed) % loops_.size()); }
  // The loop the calling thread runs, if it is one of these.
  net::io_context* current() const { return t_owner == this ? t_loop : nullptr; }
  // The loop the calling thread runs, of whichever server.
  static net::io_context* running() { return t_loop; }

  void start() {
    for (auto& l : loops_)
      threads_.emplace_back([this, ioc = &l->ioc] {
        t_owner = this;
        t_loop = ioc;
        ioc->run();
      });
  }
  // The gate of the loop `ioc` (one of these).
  TimerGate& gate_of(net::io_context& ioc) {
    for (auto& l : loops_)
      if (&l->ioc == &ioc) return l->gate;
    return loops_.front()->gate;
  }

  void stop() {
    for (auto& l : loops_) {
      l->guard.reset();
      l->ioc.stop();
    }
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

 private:
  struct Loop {
    TimerGate gate;          // before the loop: its handlers outlive nothing of it
    net::io_context ioc{1};  // one thread: Asio takes its single-threaded paths
    net::executor_work_guard<net::io_context::executor_type> guard{ioc.get_executor()};
  };
  static thread_local const Loops* t_owner;
  static thread_local net::io_context* t_loop;
  std::vector<std::unique_ptr<Loop>> loops_;
  std::vector<std::thread> threads_;
  std::atomic<std::size_t> next_{0};
};

thread_local const Loops* Loops::t_owner = nullptr;
thread_local net::io_context* Loops::t_loop = nullptr;

}  // namespace

net::io_context* detail::current_loop() { return Loops::running(); }

namespace {

// A match's strand, not tied to one thread: its tasks run one at a time, in the order
// they were posted, on the network thread that posted the first of a run of them (after
// that thread's current handler). A player's message is thus handled on its socket's
// thread with no hand-off; only what goes to a socket on another thread crosses over.
// Tasks posted from elsewhere (the database thread, the Redis client) run on the home loop.
class LoopStrand final : public Strand, public std::enable_shared_from_this<LoopStrand> {
 public:
  LoopStrand(Loops& loops, net::io_context& home) : loops_(loops), home_(home) {}

  void post(std::function<void()> task) override {
    {
      std::lock_guard lock(mu_);
      tasks_.push_back(std::move(task));
      if (busy_) return;  // the thread running the strand takes it next
      busy_ = true;
    }
    schedule();
  }
  std::unique_ptr<Timer> make_timer() override;
  void* loop() const override { return &home_; }

 private:
  // Deferred, not run in place: a task run inside a socket's handler would write to that
  // socket ahead of frames other threads queued for it before.
  void schedule() {
    if (auto* here = loops_.current()) net::defer(here->get_executor(), Runner{shared_from_this()});
    else net::post(home_.get_executor(), Runner{shared_from_this()});
  }

  // Drains the strand; one that never ran (its loop stopped first) drops the tasks it
  // stood for, so that no match is kept alive by its own queue.
  struct Runner {
    std::shared_ptr<LoopStrand> strand;
    Runner(std::shared_ptr<LoopStrand> s) : strand(std::move(s)) {}
    Runner(Runner&&) = default;
    Runner& operator=(Runner&&) = default;
    ~Runner() {
      if (strand) strand->discard();
    }
    void operator()() { std::exchange(strand, nullptr)->drain(); }
  };

  void discard() {
    std::deque<std::function<void()>> dropped;
    std::lock_guard lock(mu_);
    dropped.swap(tasks_);
    busy_ = false;
  }

  void drain() {
    // A few at a time, so one busy match cannot hold a thread's sockets for long.
    for (int n = 0; n < MAX_RUN; ++n) {
      std::function<void()> next;
      {
        std::lock_guard lock(mu_);
        if (tasks_.empty()) {
          busy_ = false;
          return;
        }
        next = std::move(tasks_.front());
        tasks_.pop_front();
      }
      next();
    }
    schedule();
  }

  static constexpr int MAX_RUN = 32;
  Loops& loops_;
  net::io_context& home_;  // where its timer waits
  std::mutex mu_;
  std::deque<std::function<void()>> tasks_;
  bool busy_ = false;
};

// A steady timer on the strand's home loop; what it runs is posted to the strand. A wait
// that already fired but was not yet run when the timer was armed again is told apart by
// its generation (read on the strand, like every arm and cancel).
class LoopTimer final : public Timer {
 public:
  LoopTimer(net::io_context& home, TimerGate& gate, std::shared_ptr<Strand> strand)
      : home_(home), gate_(gate), timer_(home), strand_(std::move(strand)), gen_(std::make_shared<std::uint64_t>(0)) {}
  void arm(std::int64_t at_ms, std::function<void()> fn) override {
    const auto mine = ++*gen_;
    timer_.expires_after(std::chrono::milliseconds(std::max<std::int64_t>(0, at_ms - system_now_ms())));
    timer_.async_wait([this_gate = &gate_, ioc = &home_, strand = strand_, gen = gen_, mine,
                       fn = std::move(fn)](boost::system::error_code ec) mutable {
      if (ec) return;
      this_gate->fire(*ioc, [strand = std::move(strand), gen = std::move(gen), mine, fn = std::move(fn)]() mutable {
        strand->post([gen = std::move(gen), mine, fn = std::move(fn)] {
          if (*gen == mine) fn();
        });
      });
    });
  }
  void cancel() override {
    ++*gen_;
    timer_.cancel();
  }

 private:
  net::io_context& home_;
  TimerGate& gate_;
  net::steady_timer timer_;
  std::shared_ptr<Strand> strand_;
  std::shared_ptr<std::uint64_t> gen_;
};

std::unique_ptr<Timer> LoopStrand::make_timer() {
  return std::make_unique<LoopTimer>(home_, loops_.gate_of(home_), shared_from_this());
}

class AsioScheduler final : public Scheduler {
 public:
  explicit AsioScheduler(Loops& loops) : loops_(loops) {}
  // A match started by a player's message lives on that player's loop.
  std::shared_ptr<Strand> make_strand() override {
    auto* here = loops_.current();
    return std::make_shared<LoopStrand>(loops_, here ? *here : loops_.next());
  }
  std::int64_t now_ms() const override { return system_now_ms(); }

 private:
  Loops& loops_;
};

}  // namespace

struct Server::Impl {
  Api& api;
  Hub& hub;
  ListenOptions opt;
  int threads;
  Loops loops;
  AsioScheduler scheduler{loops};
  net::thread_pool workers;
  net::thread_pool hashing;
  // The database executor: one thread, so match records, greetings and checks keep their
  // order, and no network thread ever waits on the disk.
  net::thread_pool db{1};
  std::optional<ssl::context> tls;
  tcp::acceptor acceptor;
  net::steady_timer accept_retry;
  net::steady_timer sweep_timer;
  detail::AddressCount per_address;
  detail::Shared shared;
  std::atomic<bool> running{false};

  Impl(Api& a, Hub& h, ListenOptions o, int n_loops, int n_workers)
      : api(a),
        hub(h),
        opt(std::move(o)),
        threads(n_loops),
        loops(n_loops),
        workers(static_cast<std::size_t>(n_workers)),
        hashing(static_cast<std::size_t>(std::min(n_workers, 4))),
        acceptor(net::make_strand(loops.at(0))),
        accept_retry(acceptor.get_executor()),
        sweep_timer(net::make_strand(loops.at(0))),
        per_address(opt.max_conns_per_ip),
        shared{.api = a,
               .hub = h,
               .workers = workers,
               .hashing = hashing,
               .max_body = opt.max_body_bytes,
               .max_login_queue = opt.max_login_queue,
               .trusted_proxies = opt.trusted_proxies} {
    hub.set_blocking_runner([this](std::function<void()> work) { net::post(db, std::move(work)); });
  }
  ~Impl() { hub.set_blocking_runner(nullptr); }

  void accept() {
    // Each socket on the next loop in turn. A loop has one thread, which serialises the
    // socket's handlers: no strand (through the type-erased executor, each handler of a
    // strand cost an allocation).
    acceptor.async_accept(loops.next().get_executor(), [this](boost::system::error_code ec, tcp::socket sock) {
      // accept(2) reports plain errno values; they are compared as such (comparing through
      // the error category trips UBSan's vptr check in this Boost).
      const int err = ec ? ec.value() : 0;
      if (err == ECANCELED || !acceptor.is_open()) return;
      if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
        // Out of descriptors: the pending connection stays queued; trying again at once
        // would spin. Idle sockets time out meanwhile and free some.
        accept_retry.expires_after(std::chrono::milliseconds(100));
        accept_retry.async_wait([this](boost::system::error_code wec) {
          if (!wec) accept();
        });
        return;
      }
      if (!ec) {
        boost::system::error_code ep_ec;
        auto ep = sock.remote_endpoint(ep_ec);
        std::string ip = ep_ec ? std::string("?") : ep.address().to_string();
        // Small game messages go out at once rather than waiting on Nagle's algorithm.
        sock.set_option(tcp::no_delay(true), ep_ec);
        // Over the address's cap the socket closes here, unread.
        if (per_address.take(ip)) {
          auto slot = std::make_shared<detail::AddressSlot>(&per_address, std::move(ip));
          if (tls) {
            detail::run_tls_session(std::move(sock), *tls, shared, std::move(slot));
          } else {
            detail::run_plain_session(std::move(sock), shared, std::move(slot));
          }
        }
      }
      accept();
    });
  }

  // Tokens revoked, expired or banned elsewhere (the admin command, another node) end
  // their sockets within one period.
  void sweep() {
    if (opt.revoke_check_ms <= 0) return;
    sweep_timer.expires_after(std::chrono::milliseconds(opt.revoke_check_ms));
    sweep_timer.async_wait([this](boost::system::error_code ec) {
      if (ec) return;
      // Reads only, so not behind the match records; the next period starts when this
      // check is done, so a slow disk never piles them up.
      net::post(workers, [this] {
        try {
          api.sweep_connections();
        } catch (const std::exception& e) {
          std::cerr << "token check failed: " << e.what() << "\n";
        }
        if (running) net::post(sweep_timer.get_executor(), [this] { sweep(); });
      });
    });
  }
};

std::string client_address(const std::string& peer, std::string_view forwarded_for,
                           const std::vector<std::string>& trusted) {
  auto is_trusted = [&](std::string_view ip) { return std::find(trusted.begin(), trusted.end(), ip) != trusted.end(); };
  if (!is_trusted(peer) || forwarded_for.empty()) return peer;
  std::string_view rest = forwarded_for;
  while (!rest.empty()) {
    const auto comma = rest.rfind(',');
    std::string_view item = comma == std::string_view::npos ? rest : rest.substr(comma + 1);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(0, comma);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (item.empty() || item.size() > 64) return peer;
    if (!is_trusted(item)) return std::string(item);
  }
  return peer;
}

int default_network_threads(int cores) { return std::clamp(cores, 1, DEFAULT_NETWORK_THREADS); }

Server::Server(Api& api, Hub& hub, ListenOptions options) {
  const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  // The loops carry the sockets and matches; the pools do blocking work (REST calls wait
  // on the database), so they keep one thread per core.
  const int loops = options.threads > 0 ? options.threads : default_network_threads(cores);
  const int workers = options.threads > 0 ? options.threads : cores;
  impl_ = std::make_unique<Impl>(api, hub, std::move(options), loops, workers);
}

Server::~Server() { stop(); }

std::uint16_t Server::start() {
  auto& I = *impl_;
  if (!I.opt.tls_cert.empty() || !I.opt.tls_key.empty()) {
    if (I.opt.tls_cert.empty() || I.opt.tls_key.empty())
      throw std::runtime_error("TLS needs both a certificate and a key");
    I.tls.emplace(ssl::context::tls_server);
    I.tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                       ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    try {
      I.tls->use_certificate_chain_file(I.opt.tls_cert);
      I.tls->use_private_key_file(I.opt.tls_key, ssl::context::pem);
    } catch (const std::exception& e) {
      throw std::runtime_error(std::string("cannot load TLS certificate or key: ") + e.what());
    }
  }
  boost::system::error_code ec;
  auto addr = net::ip::make_address(I.opt.host, ec);
  if (ec) {
    // A host name: resolve it once.
    tcp::resolver r(I.loops.at(0));
    auto results = r.resolve(I.opt.host, std::to_string(I.opt.port), ec);
    if (ec || results.empty()) throw std::runtime_error("cannot resolve " + I.opt.host);
    addr = results.begin()->endpoint().address();
  }
  tcp::endpoint ep(addr, I.opt.port);
  I.acceptor.open(ep.protocol(), ec);
  if (!ec) I.acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) I.acceptor.bind(ep, ec);
  if (!ec) I.acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec)
    throw std::runtime_error("cannot listen on " + I.opt.host + ":" + std::to_string(I.opt.port) + ": " + ec.message());
  const auto port = I.acceptor.local_endpoint().port();
  I.accept();
  I.sweep();
  I.running = true;
  I.loops.start();
  return port;
}

Scheduler& Server::scheduler() { return impl_->scheduler; }

void Server::set_ops(Ops* ops) { impl_->shared.ops = ops; }

std::size_t Server::drain(std::uint16_t code, std::chrono::milliseconds budget) {
  if (!impl_ || !impl_->running) return 0;
  auto& I = *impl_;
  // No new connections; keep-alive HTTP connections still get answers (/readyz: 503).
  std::promise<void> closed;
  net::post(I.acceptor.get_executor(), [this, &closed] {
    boost::system::error_code ec;
    impl_->acceptor.close(ec);
    closed.set_value();
  });
  closed.get_future().wait();
  // Queued frames still go out before each close frame; clients then reconnect elsewhere.
  I.hub.close_all(code);
  const auto until = std::chrono::steady_clock::now() + budget;
  while (I.shared.ws_live.load() > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return static_cast<std::size_t>(std::max<long>(0, I.shared.ws_live.load()));
}

std::size_t Server::sockets_moved() const {
  return impl_ ? static_cast<std::size_t>(impl_->shared.sockets_moved.load()) : 0;
}

void Server::stop() {
  if (!impl_ || !impl_->running) return;
  auto& I = *impl_;
  I.running = false;
  net::post(I.acceptor.get_executor(), [this] {
    boost::system::error_code ec;
    impl_->acceptor.close(ec);
    impl_->accept_retry.cancel();
  });
  net::post(I.sweep_timer.get_executor(), [this] { impl_->sweep_timer.cancel(); });
  I.hub.close_all(1001);
  // Give the close frames a moment to leave before the loop stops.
  for (int i = 0; i < 50 && I.hub.size() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  I.loops.stop();
  I.workers.join();
  I.hashing.join();
  I.db.join();
}

}  // namespace zp::server
