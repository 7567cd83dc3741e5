#pragma once
// Tweens: steps run one after another; the tracks of a step run in parallel.
// Advanced by the tree with the scaled delta unless told otherwise.
#include <functional>
#include <vector>

#include "engine/scene/liveness.hpp"
#include "engine/scene/signal.hpp"

namespace zp::eng {

enum class Ease {
  Linear,
  SineIn,
  SineOut,
  SineInOut,
  QuadIn,
  QuadOut,
  QuadInOut,
  CubicIn,
  CubicOut,
  CubicInOut,
  BackIn,   // pulls back first
  BackOut,  // overshoots, then settles
  ExpoOut,
};

// t in 0..1 (clamped); 0 -> 0 and 1 -> 1 for every curve.
float ease(Ease e, float t);

class Tween {
 public:
  using Setter = std::function<void(float)>;
  using Getter = std::function<float()>;

  // Drives a setter from -> to.
  Tween& to(Setter set, float from, float to, double seconds, Ease e = Ease::Linear);
  // From the value the getter gives when the step starts.
  Tween& to(Getter get, Setter set, float to, double seconds, Ease e = Ease::Linear);
  // A float that outlives the tween (e.g. a member of the tween's owner).
  Tween& to(float* target, float to, double seconds, Ease e = Ease::Linear);
  Tween& delay(double seconds);
  Tween& call(std::function<void()> fn);
  // The next track joins the previous step instead of starting a new one.
  Tween& parallel();
  // Every following track joins the current step.
  Tween& set_parallel(bool on);
  Tween& set_ignore_time_scale(bool on);
  bool ignores_time_scale() const { return ignore_time_scale_; }

  void kill() { killed_ = true; }
  bool running() const { return !killed_ && !finished_; }
  bool is_finished() const { return finished_; }
  double total_duration() const;

  // Advances by dt; false once finished or killed.
  bool advance(double dt);

  Signal<> finished;

 private:
  friend class SceneTree;
  struct Track {
    enum Kind { Property, Interval, Callback } kind = Interval;
    Setter set;
    Getter get;
    float from = 0, to = 0;
    double seconds = 0;
    Ease ease = Ease::Linear;
    std::function<void()> fn;
  };
  struct Step {
    std::vector<Track> tracks;
    double seconds = 0;
  };
  Track& add(Track t);
  void start_step(Step& s);

  std::vector<Step> steps_;
  std::size_t current_ = 0;
  double elapsed_ = 0;  // inside the current step
  bool step_started_ = false;
  bool parallel_next_ = false;
  bool all_parallel_ = false;
  bool ignore_time_scale_ = false;
  bool killed_ = false;
  bool finished_ = false;
  bool has_owner_ = false;
  Liveness owner_;
};

}  // namespace zp::eng
