#pragma once
// Coroutine tasks on the main loop: `co_await tree.frames(n)`,
// `co_await tree.delay(s)`, `co_await future` (an HTTP answer, a load, ...).
// Every resumption happens inside SceneTree::frame(), never on another
// thread. A task started with an owner is dropped, not resumed, once the
// owner is gone; a task without one must check its liveness token itself.
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "engine/scene/liveness.hpp"

namespace zp::eng {

class SceneTree;

namespace detail {
struct TaskSlot;
}

class Task {
 public:
  struct promise_type {
    SceneTree* tree = nullptr;
    std::shared_ptr<detail::TaskSlot> slot;
    Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception();
  };
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle h) : h_(h) {}
  Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      if (h_) h_.destroy();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  ~Task() {
    if (h_) h_.destroy();
  }
  Handle release() { return std::exchange(h_, {}); }

 private:
  Handle h_;
};

namespace detail {
struct TaskSlot {
  Task::Handle handle;
  SceneTree* tree = nullptr;
  bool has_owner = false;
  Liveness owner;
  bool queued = false;  // in the tree's ready list
};
void schedule(const std::shared_ptr<TaskSlot>& slot);

template <class T>
struct FutureState {
  std::optional<T> value;
  std::weak_ptr<TaskSlot> waiter;
  std::function<void(const T&)> then;
};
}  // namespace detail

// The completing side of a Future.
template <class T>
class Promise {
 public:
  Promise() = default;
  explicit Promise(std::shared_ptr<detail::FutureState<T>> s) : s_(std::move(s)) {}
  // First value wins; the waiting task resumes at the next tree frame.
  void set(T v) {
    if (!s_ || s_->value) return;
    s_->value = std::move(v);
    if (s_->then) {
      auto fn = std::move(s_->then);
      fn(*s_->value);
    }
    if (auto w = s_->waiter.lock()) detail::schedule(w);
  }
  bool valid() const { return bool(s_); }

 private:
  std::shared_ptr<detail::FutureState<T>> s_;
};

template <class T>
class Future {
 public:
  Future() = default;
  explicit Future(std::shared_ptr<detail::FutureState<T>> s) : s_(std::move(s)) {}
  bool ready() const { return s_ && s_->value.has_value(); }
  const T& value() const { return *s_->value; }
  // For code outside coroutines: called once with the value (at once if ready).
  void then(std::function<void(const T&)> fn) {
    if (s_->value) fn(*s_->value);
    else s_->then = std::move(fn);
  }

  bool await_ready() const { return ready(); }
  void await_suspend(Task::Handle h) { s_->waiter = h.promise().slot; }
  T await_resume() { return std::move(*s_->value); }

 private:
  std::shared_ptr<detail::FutureState<T>> s_;
};

template <class T>
std::pair<Promise<T>, Future<T>> make_future() {
  auto s = std::make_shared<detail::FutureState<T>>();
  return {Promise<T>(s), Future<T>(s)};
}

// Awaitable of the tree's waits.
struct WaitFrames {
  SceneTree* tree;
  int frames;
  bool await_ready() const { return frames <= 0; }
  void await_suspend(Task::Handle h);
  void await_resume() const {}
};
struct WaitSeconds {
  SceneTree* tree;
  double seconds;
  bool real_time;
  bool await_ready() const { return seconds <= 0; }
  void await_suspend(Task::Handle h);
  void await_resume() const {}
};

}  // namespace zp::eng
