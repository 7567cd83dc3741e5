/*
 * Runs one frame of the game in a fixed order: timers, tweens, waiting tasks, the process signal,
 * the nodes, then deferred calls and frees. Callbacks may add or cancel work while a list is being
 * walked, so the code marks entries dead and erases them afterwards, or parks new ones in a second
 * list. Tasks live in shared slots, and a slot with an empty handle stands for a task that has
 * ended.
 */
#include "engine/scene/scene_tree.hpp"

#include <algorithm>
#include <cstdio>

namespace zp::eng {

namespace detail {
void schedule(const std::shared_ptr<TaskSlot>& slot) {
  // Refusing a slot that is already queued keeps a task from being resumed twice when two sources
  // wake it before the next run_waits.
  if (!slot || !slot->handle || slot->queued || !slot->tree) return;
  slot->queued = true;
  slot->tree->ready_.push_back(slot);
}
}  // namespace detail

void Task::promise_type::unhandled_exception() {
  // Failures are values in game code; an escaping exception is a bug. Log it
  // and end the task instead of taking the frame loop down.
  try {
    std::rethrow_exception(std::current_exception());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "task: uncaught exception: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "task: uncaught exception\n");
  }
}

void WaitFrames::await_suspend(Task::Handle h) { tree->waits_new_.push_back({h.promise().slot, frames, 0.0, false}); }

void WaitSeconds::await_suspend(Task::Handle h) {
  tree->waits_new_.push_back({h.promise().slot, 0, seconds, real_time});
}

SceneTree::SceneTree() : root_(std::make_unique<Node>("root")) {
  root_->propagate_enter(this);
  root_->propagate_ready();
}

SceneTree::~SceneTree() {
  // Coroutine frames go before the nodes, so their locals are destroyed while the tree's nodes
  // still exist.
  for (auto& s : tasks_) {
    if (s->handle) s->handle.destroy();
    s->handle = {};
  }
  tasks_.clear();
  root_->propagate_exit();
  root_.reset();
  graveyard_.clear();
}

Node* SceneTree::change_scene(std::unique_ptr<Node> scene) {
  if (current_) {
    if (auto old = root_->remove_child(current_)) graveyard_.push_back(std::move(old));
    current_ = nullptr;
  }
  if (!scene) return nullptr;
  current_ = root_->insert_child(0, std::move(scene));
  return current_;
}

void SceneTree::frame(double real_dt) {
  if (real_dt < 0) real_dt = 0;
  real_delta_ = real_dt;
  delta_ = real_dt * time_scale_;
  wall_time_ += real_dt;
  game_time_ += delta_;
  ++frames_;

  run_timers(delta_, real_dt);
  run_tweens(delta_, real_dt);
  run_waits(delta_, real_dt);
  process_frame.emit(delta_);
  // The pause flag is passed on only here, so timers, tweens and waits keep running while paused.
  root_->propagate_process(delta_, !paused_);
  run_deferred();
}

TimerId SceneTree::after(double seconds, std::function<void()> fn, const Node* owner, bool real_time) {
  Timer t{next_timer_++, seconds, std::move(fn), owner != nullptr, owner ? owner->liveness() : Liveness(),
          real_time,     false};
  timers_.push_back(std::move(t));
  return timers_.back().id;
}

void SceneTree::cancel(TimerId id) {
  // Only marks the timer, since a timer callback may call this while run_timers is walking the
  // vector.
  for (auto& t : timers_)
    if (t.id == id) t.dead = true;
}

bool SceneTree::timer_pending(TimerId id) const {
  for (auto& t : timers_)
    if (t.id == id) return !t.dead && (!t.has_owner || t.owner.alive());
  return false;
}

void SceneTree::run_timers(double dt, double real_dt) {
  // The count is fixed up front, so a timer added by a callback first counts down next frame.
  const std::size_t n = timers_.size();
  for (std::size_t i = 0; i < n; ++i) {
    Timer& t = timers_[i];
    if (t.dead) continue;
    if (t.has_owner && !t.owner.alive()) {
      t.dead = true;
      continue;
    }
    // With 0.1 seconds left and frames of 0.04, this gives 0.06, 0.02 and -0.02, so the timer
    // fires on the third frame and the overshoot is dropped.
    t.left -= t.real_time ? real_dt : dt;
    if (t.left <= 0) {
      t.dead = true;
      auto fn = std::move(t.fn);  // timers_ may grow inside fn
      if (fn) fn();
    }
  }
  std::erase_if(timers_, [](const Timer& t) { return t.dead; });
}

std::shared_ptr<Tween> SceneTree::create_tween(const Node* owner) {
  auto t = std::make_shared<Tween>();
  if (owner) {
    t->has_owner_ = true;
    t->owner_ = owner->liveness();
  }
  tweens_.push_back(t);
  return t;
}

void SceneTree::run_tweens(double dt, double real_dt) {
  const std::size_t n = tweens_.size();
  for (std::size_t i = 0; i < n; ++i) {
    Tween* t = tweens_[i].get();
    if (t->has_owner_ && !t->owner_.alive()) t->kill();
    if (!t->running()) continue;
    std::shared_ptr<Tween> keep = tweens_[i];  // a callback may create tweens
    keep->advance(keep->ignores_time_scale() ? real_dt : dt);
  }
  std::erase_if(tweens_, [](const std::shared_ptr<Tween>& t) { return !t->running(); });
}

void SceneTree::call_deferred(std::function<void()> fn) { deferred_.push_back(std::move(fn)); }

void SceneTree::queue_free(Node* n) {
  if (!n) return;
  n->queued_free_ = true;
  free_queue_.push_back({n, n->liveness()});
}

void SceneTree::run_deferred() {
  // Calls first (they may queue frees), then frees, a few rounds at most.
  for (int round = 0; round < 8 && (!deferred_.empty() || !free_queue_.empty()); ++round) {
    // Calls deferred by a running call land in the emptied list and run in the next round; after
    // eight rounds the remainder waits for the next frame.
    deferred_run_.swap(deferred_);
    for (auto& fn : deferred_run_)
      if (fn) fn();
    deferred_run_.clear();
    while (!free_queue_.empty()) {
      auto [n, life] = free_queue_.back();
      free_queue_.pop_back();
      if (!life.alive()) continue;  // went with an ancestor, or freed by its owner
      if (n == current_) current_ = nullptr;
      if (n->parent_) {
        auto owned = n->parent_->remove_child(n);
        owned.reset();
      }
    }
  }
  // Replaced scenes are kept until here, so a node can change the scene from its own process code
  // and still return into a live object.
  graveyard_.clear();
}

void SceneTree::start(Task task, const Node* owner) {
  auto h = task.release();
  if (!h) return;
  auto slot = std::make_shared<detail::TaskSlot>();
  slot->handle = h;
  slot->tree = this;
  if (owner) {
    slot->has_owner = true;
    slot->owner = owner->liveness();
  }
  // Both fields must be set before resume, because the first wait reads the slot from the promise.
  h.promise().tree = this;
  h.promise().slot = slot;
  tasks_.push_back(slot);
  resume(slot);
  if (!in_waits_) {
    for (auto& w : waits_new_) waits_.push_back(std::move(w));
    waits_new_.clear();
  }
}

std::size_t SceneTree::task_count() const {
  std::size_t n = 0;
  for (auto& s : tasks_)
    if (s->handle) ++n;
  return n;
}

void SceneTree::resume(const std::shared_ptr<detail::TaskSlot>& slot) {
  if (!slot->handle) return;
  if (slot->has_owner && !slot->owner.alive()) {
    slot->handle.destroy();
    slot->handle = {};
    return;
  }
  slot->handle.resume();
  // The final suspend leaves a finished coroutine's frame allocated, so it is destroyed here.
  if (slot->handle && slot->handle.done()) {
    slot->handle.destroy();
    slot->handle = {};
  }
}

void SceneTree::run_waits(double dt, double real_dt) {
  in_waits_ = true;
  for (auto& w : waits_new_) waits_.push_back(std::move(w));
  waits_new_.clear();
  // Waits due this frame move to the ready list first, so a task that waits
  // again while resuming does not resume twice in one frame.
  for (auto& w : waits_) {
    bool due;
    // A wait of two frames goes to 1 on the first pass and is due on the second.
    if (w.frames > 0) due = --w.frames == 0;
    else {
      w.seconds -= w.real_time ? real_dt : dt;
      due = w.seconds <= 0;
    }
    if (due) {
      detail::schedule(w.slot);
      w.slot.reset();
    }
  }
  std::erase_if(waits_, [](const Wait& w) { return !w.slot || !w.slot->handle; });
  // Swapped out first, so a task woken by a resumed one lands in ready_ and waits for the next
  // frame.
  ready_run_.swap(ready_);
  for (auto& s : ready_run_) {
    // Cleared before resuming, so the task can be queued again by what it does now.
    s->queued = false;
    resume(s);
  }
  ready_run_.clear();
  for (auto& w : waits_new_) waits_.push_back(std::move(w));
  waits_new_.clear();
  std::erase_if(tasks_, [](const std::shared_ptr<detail::TaskSlot>& s) { return !s->handle; });
  in_waits_ = false;
}

}  // namespace zp::eng
