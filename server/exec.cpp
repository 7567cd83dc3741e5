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
  tasks_.push_back(std::move(task));
  if (!running_) drain();
}

void ManualScheduler::drain() {
  running_ = true;
  while (!tasks_.empty()) {
    auto t = std::move(tasks_.front());
    tasks_.pop_front();
    t();
  }
  running_ = false;
}

std::uint64_t ManualScheduler::add_timer(std::int64_t at, std::function<void()> fn) {
  const auto id = ++next_id_;
  timers_.emplace(std::make_pair(at, id), std::move(fn));
  timer_at_[id] = at;
  return id;
}

void ManualScheduler::remove_timer(std::uint64_t id) {
  auto it = timer_at_.find(id);
  if (it == timer_at_.end()) return;
  timers_.erase({it->second, id});
  timer_at_.erase(it);
}

void ManualScheduler::advance_to(std::int64_t t) {
  for (;;) {
    auto it = timers_.begin();
    if (it == timers_.end() || it->first.first > t) break;
    if (it->first.first > now_) now_ = it->first.first;
    auto fn = std::move(it->second);
    timer_at_.erase(it->first.second);
    timers_.erase(it);
    post(std::move(fn));
  }
  if (t > now_) now_ = t;
  drain();
}

}  // namespace zp::server
