#pragma once
// The tutorial's animated hand: plays a stroke (press, fading trail, arrowhead,
// lift) or a tap (press with a spreading ring) in an endless loop. Draws
// everything itself and lets every touch through. Points are in the widget's
// local pixels (the 1080x1920 reference space when it fills the screen).
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/ui/control.hpp"

namespace zp {

class HandHint : public eng::Control {
 public:
  static constexpr double APPEAR = 0.35;
  static constexpr double HOLD = 0.45;
  static constexpr double FADE = 0.3;
  static constexpr double PAUSE = 0.45;
  static constexpr double TAP_CYCLE = 1.3;
  static constexpr int RESAMPLE = 48;
  static constexpr int MIN_MS = 120;
  static constexpr float HAND_TURN = -0.32f;
  static constexpr Color TRAIL{1, 1, 1, 0.55f};
  static constexpr Color SKIN{1.f, 248 / 255.f, 236 / 255.f, 1};
  static constexpr Color SHADE{231 / 255.f, 220 / 255.f, 203 / 255.f, 1};

  enum class Mode { None, Swipe, Tap };

  HandHint();

  // Fewer than two points become a tap at the one point, or at the centre.
  void play_swipe(std::span<const eng::Vec2> points, int ms);
  void play_tap(eng::Vec2 point);
  void stop();

  Mode mode() const { return mode_; }
  std::string_view mode_name() const;  // "", "swipe", "tap"
  const std::vector<eng::Vec2>& path() const { return path_; }
  int movement_ms() const { return ms_; }
  double cycle_time() const { return t_; }
  double cycle_length() const;
  // Moves the cycle on by dt (what each frame does while playing).
  void advance(double dt);
  // Holds the cycle at one time (for inspection); empty lets it run.
  void freeze_at(std::optional<double> t);
  bool frozen() const { return frozen_.has_value(); }

  // What the widget shows at a cycle time; the drawing reads only this.
  struct Look {
    bool shown = false;      // anything drawn at all
    float alpha = 0;         // stroke opacity (1 for a tap)
    float progress = 0;      // stroke: 0..1 along the path
    eng::Vec2 tip;           // stroke tip or the tapped point
    int passed = 0;          // path points behind the tip
    bool arrow = false;      // the arrowhead is up
    eng::Vec2 arrow_pts[3];  // tip, back left, back right
    float press = 0;         // 0..1
    float press_radius = 0;  // 0 when the press circle is not drawn
    float press_alpha = 0;
    float ring = -1;    // tap: 0..1 while the ring spreads, else -1
    eng::Vec2 hand_at;  // fingertip position
    float hand_scale = 1;
    float hand_alpha = 0;
  };
  Look look_at(double t) const;

  // Evenly spaced along the path's length, first and last kept.
  static std::vector<eng::Vec2> resample(std::span<const eng::Vec2> pts, int n);
  static float smooth(float x);

  // Draws the pointing hand with its fingertip at the origin of the canvas's
  // current transform; shared with anything that wants the same hand.
  static void draw_hand(eng::Canvas& c, eng::Vec2 at, float scale, float alpha);

 protected:
  void process(double dt) override;
  void draw(eng::Canvas& c) override;

 private:
  Mode mode_ = Mode::None;
  std::vector<eng::Vec2> path_;
  int ms_ = 0;
  double t_ = 0;
  std::optional<double> frozen_;
  std::vector<eng::Vec2> trail_;  // scratch, keeps its capacity
};

}  // namespace zp
