#pragma once
// The scene tree and its frame: timers, tweens, tasks, per-node process,
// then deferred calls and frees at the end of the frame. A process-wide time
// scale multiplies every delta the game sees; wall_time() is unaffected.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/scene/node.hpp"
#include "engine/scene/signal.hpp"
#include "engine/scene/task.hpp"
#include "engine/scene/tween.hpp"

namespace zp::eng {

class UiContext;

using TimerId = std::uint64_t;

class SceneTree {
 public:
  SceneTree();
  ~SceneTree();
  SceneTree(const SceneTree&) = delete;
  SceneTree& operator=(const SceneTree&) = delete;

  Node& root() { return *root_; }

  // The current screen: always the root's first child. The old one leaves the
  // tree at once and is freed at the end of the frame.
  Node* current_scene() const { return current_; }
  Node* change_scene(std::unique_ptr<Node> scene);

  // One frame of real_dt seconds of wall time.
  void frame(double real_dt);

  void set_time_scale(double s) { time_scale_ = s < 0 ? 0 : s; }
  double time_scale() const { return time_scale_; }
  double wall_time() const { return wall_time_; }  // sum of real deltas
  double game_time() const { return game_time_; }  // sum of scaled deltas
  double delta() const { return delta_; }          // this frame, scaled
  double real_delta() const { return real_delta_; }
  std::uint64_t frame_count() const { return frames_; }

  void set_paused(bool p) { paused_ = p; }
  bool paused() const { return paused_; }

  // One-shot timer. Bound to the owner's life when given; real_time ignores
  // the time scale.
  TimerId after(double seconds, std::function<void()> fn, const Node* owner = nullptr, bool real_time = false);
  void cancel(TimerId id);
  bool timer_pending(TimerId id) const;

  // A tween advanced every frame until it finishes; killed with its owner.
  std::shared_ptr<Tween> create_tween(const Node* owner = nullptr);
  std::size_t tween_count() const { return tweens_.size(); }

  // Runs at the end of the current frame (or the next, if called after it).
  void call_deferred(std::function<void()> fn);
  void queue_free(Node* n);

  // Starts the task at once; it runs until its first wait.
  void start(Task task, const Node* owner = nullptr);
  WaitFrames frames(int n) { return {this, n}; }
  WaitSeconds delay(double seconds) { return {this, seconds, false}; }
  WaitSeconds delay_real(double seconds) { return {this, seconds, true}; }
  std::size_t task_count() const;

  // Emitted each frame before the nodes' process, with the scaled delta.
  Signal<double> process_frame;

  // The UI of this tree (set by the app loop); nullptr without one.
  UiContext* ui = nullptr;
  // The window's size in pixels, kept by the UI, for scene code that projects
  // onto the screen without the UI itself.
  int window_width = 540, window_height = 960;

 private:
  friend struct WaitFrames;
  friend struct WaitSeconds;
  friend void detail::schedule(const std::shared_ptr<detail::TaskSlot>&);
  struct Timer {
    TimerId id;
    double left;
    std::function<void()> fn;
    bool has_owner;
    Liveness owner;
    bool real_time;
    bool dead;
  };
  struct Wait {
    std::shared_ptr<detail::TaskSlot> slot;
    int frames;      // >0: frames left
    double seconds;  // used when frames == 0
    bool real_time;
  };
  void resume(const std::shared_ptr<detail::TaskSlot>& slot);
  void run_timers(double dt, double real_dt);
  void run_tweens(double dt, double real_dt);
  void run_waits(double dt, double real_dt);
  void run_deferred();

  std::unique_ptr<Node> root_;
  Node* current_ = nullptr;
  double time_scale_ = 1.0;
  double wall_time_ = 0, game_time_ = 0, delta_ = 0, real_delta_ = 0;
  std::uint64_t frames_ = 0;
  bool paused_ = false;
  TimerId next_timer_ = 1;
  std::vector<Timer> timers_;
  std::vector<std::shared_ptr<Tween>> tweens_;
  std::vector<std::function<void()>> deferred_, deferred_run_;
  std::vector<std::pair<Node*, Liveness>> free_queue_;
  std::vector<std::unique_ptr<Node>> graveyard_;
  std::vector<std::shared_ptr<detail::TaskSlot>> tasks_;
  std::vector<Wait> waits_, waits_new_;
  std::vector<std::shared_ptr<detail::TaskSlot>> ready_, ready_run_;
  bool in_waits_ = false;
};

}  // namespace zp::eng
