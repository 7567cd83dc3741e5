/*
 * Runs posted tasks and due deadlines one at a time, on a clock that moves only when told to. All
 * strands of a scheduler share one queue, and `running_` marks the single thread draining it;
 * other posters append and leave. `advance_to` takes that same role, so deadlines and tasks never
 * overlap. Strands and timers hold a plain reference, so the scheduler must outlive them.
 */
#include "exec.hpp"

#include <chrono>
#include <utility>

namespace zp::server {

std::int64_t system_now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

class ManualScheduler::ManualTimer final : public Timer {
 public:
  explicit ManualTimer(ManualScheduler& s) : s_(s) {}
  ~ManualTimer() override { cancel(); }
  void arm(std::int64_t at_ms, std::function<void()> fn) override {
    cancel();
    id_ = s_.add_timer(at_ms, std::move(fn));
  }
  void cancel() override {
    // The id stays set after the deadline fires; removing it then finds nothing, as ids are not
    // reused.
    if (id_) s_.remove_timer(id_);
    id_ = 0;
  }

 private:
  ManualScheduler& s_;
  std::uint64_t id_ = 0;
};

class ManualScheduler::ManualStrand final : public Strand {
 public:
  explicit ManualStrand(ManualScheduler& s) : s_(s) {}
  void post(std::function<void()> task) override { s_.post(std::move(task)); }
  std::unique_ptr<Timer> make_timer() override { return std::make_unique<ManualTimer>(s_); }

 private:
  ManualScheduler& s_;
};

ManualScheduler::~ManualScheduler() = default;

std::shared_ptr<Strand> ManualScheduler::make_strand() { return std::make_shared<ManualStrand>(*this); }

void ManualScheduler::post(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    tasks_.push_back(std::move(task));
    if (running_) return;  // the running thread takes it next
    running_ = true;
  }
  for (;;) {
    std::function<void()> next;
    {
      std::lock_guard lock(mu_);
      if (tasks_.empty()) {
        running_ = false;
        idle_.notify_all();
        return;
      }
      next = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Called unlocked, since a task may itself post, arm or cancel, which takes `mu_`.
    next();
  }
}

std::uint64_t ManualScheduler::add_timer(std::int64_t at, std::function<void()> fn) {
  std::lock_guard lock(mu_);
  const auto id = ++next_id_;
  // The id breaks ties: deadlines at 500 with ids 3 and 4 fire in arming order.
  timers_.emplace(std::make_pair(at, id), std::move(fn));
  timer_at_[id] = at;
  return id;
}

void ManualScheduler::remove_timer(std::uint64_t id) {
  std::lock_guard lock(mu_);
  auto it = timer_at_.find(id);
  if (it == timer_at_.end()) return;
  timers_.erase({it->second, id});
  timer_at_.erase(it);
}

std::size_t ManualScheduler::pending_timers() const {
  std::lock_guard lock(mu_);
  return timers_.size();
}

void ManualScheduler::advance_to(std::int64_t t) {
  {
    std::unique_lock lock(mu_);
    // Must not be reached from within a task, which would wait for itself.
    idle_.wait(lock, [&] { return !running_; });
    running_ = true;
  }
  for (;;) {
    std::function<void()> next;
    {
      std::lock_guard lock(mu_);
      // Tasks go first: what a deadline at 100 posts still sees 100, before one at 200 moves the
      // clock.
      if (!tasks_.empty()) {
        next = std::move(tasks_.front());
        tasks_.pop_front();
      } else if (auto it = timers_.begin(); it != timers_.end() && it->first.first <= t) {
        // A deadline armed in the past fires without turning the clock back.
        if (it->first.first > now_.load()) now_.store(it->first.first);
        next = std::move(it->second);
        timer_at_.erase(it->first.second);
        timers_.erase(it);
      } else {
        if (t > now_.load()) now_.store(t);
        running_ = false;
        idle_.notify_all();
        return;
      }
    }
    next();
  }
}

}  // namespace zp::server
