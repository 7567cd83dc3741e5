#pragma once
// Executors without Asio in the header: the lobby and each match run on strands with
// timers of their own, and tests swap in a clock they step by hand.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <deque>

namespace zp::server {

// One pending deadline; arming again replaces it. Used from its strand only.
class Timer {
 public:
  virtual ~Timer() = default;
  // Runs `fn` on the strand at `at_ms` of the server clock (at once if that has passed).
  virtual void arm(std::int64_t at_ms, std::function<void()> fn) = 0;
  virtual void cancel() = 0;
};

// Tasks posted here run one at a time, in the order they were posted.
class Strand {
 public:
  virtual ~Strand() = default;
  virtual void post(std::function<void()> task) = 0;
  virtual std::unique_ptr<Timer> make_timer() = 0;
  // The event loop its timers wait on, as a key the transport understands (none here).
  virtual void* loop() const { return nullptr; }
};

class Scheduler {
 public:
  virtual ~Scheduler() = default;
  virtual std::shared_ptr<Strand> make_strand() = 0;
  // Milliseconds of the server clock, as carried in `serverNow`.
  virtual std::int64_t now_ms() const = 0;
};

// For tests: the clock stands still until advanced. One task runs at a time, whichever
// thread posted it: a task posted while another runs waits for it (and is run by the
// thread already running), so every race becomes one fixed order. Deadlines fire only
// when the test advances the clock, on the test's thread.
class ManualScheduler final : public Scheduler {
 public:
  explicit ManualScheduler(std::int64_t start_ms) : now_(start_ms) {}
  ~ManualScheduler() override;
  std::shared_ptr<Strand> make_strand() override;
  std::int64_t now_ms() const override { return now_.load(); }

  // Moves the clock to `t`, firing every deadline on the way in its order (the clock
  // reads each deadline's time as it fires). Never goes back.
  void advance_to(std::int64_t t);
  void advance(std::int64_t ms) { advance_to(now_ms() + ms); }
  std::size_t pending_timers() const;

 private:
  class ManualStrand;
  class ManualTimer;
  void post(std::function<void()> task);
  std::uint64_t add_timer(std::int64_t at, std::function<void()> fn);
  void remove_timer(std::uint64_t id);

  std::atomic<std::int64_t> now_;
  mutable std::mutex mu_;
  std::condition_variable idle_;
  bool running_ = false;
  std::deque<std::function<void()>> tasks_;
  std::uint64_t next_id_ = 0;
  std::map<std::pair<std::int64_t, std::uint64_t>, std::function<void()>> timers_;
  std::map<std::uint64_t, std::int64_t> timer_at_;
};

// Runs on the server's event loop (see server.cpp): each strand an Asio strand, each
// timer an Asio steady timer on it.
std::int64_t system_now_ms();

}  // namespace zp::server
