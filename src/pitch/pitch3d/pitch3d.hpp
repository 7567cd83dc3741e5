#pragma once
// The pitch on the real stage: the kick's timeline of `Pitch` drawn in the night
// stadium, with both footballers posed by it every frame, the ball, the shadows,
// the net ripple, the confetti and the camera. Drawn through the 3-D renderer by
// whoever owns the window (`draw`).
#include <functional>
#include <memory>
#include <optional>

#include "pitch/play/pitch.hpp"

namespace zp {

namespace eng {
class Renderer3D;
}
class Stage;
class Footballer;

class Pitch3D : public Pitch {
 public:
  Pitch3D();
  ~Pitch3D() override;

  // The pitch in the tree that draws, if any (the window's draw hook asks it).
  static Pitch3D* live();

  void set_kits(const Kit& shooter, const Kit& keeper) override;
  using Pitch::set_kits;
  void set_keeper_visible(bool on) override;
  void set_dummy(std::optional<Vec3> at) override;

  // Economic graphics (no glow, no fog, no confetti, lower 3-D resolution).
  void set_economic(bool on);
  bool is_economic() const { return economic_; }

  // Holds the net at that age after an impact at pos, outside any kick (a developer view);
  // the next kick's reset lets go.
  void hold_ripple(double age, Vec3 pos);

  // Renders the stadium into the current framebuffer of w x h pixels. While hold_drawing
  // says so (a loading card covers the pitch), it makes the stadium ready for the GPU
  // instead, warm_up_budget_ms a frame, and draws nothing.
  void draw(int w, int h);
  static constexpr double WARM_UP_BUDGET_MS = 4.0;
  // Repeatable runs take the whole warm-up in one frame (set to infinity), as a fast machine would.
  static inline double warm_up_budget_ms = WARM_UP_BUDGET_MS;
  static inline std::function<bool()> hold_drawing;
  // Everything compiled and uploaded (or a frame drawn).
  bool gpu_ready() const { return gpu_ready_; }
  // The CPU side of the stadium and footballers, shared by every pitch: model and clips
  // parsed, textures decoded, the print's glyphs rendered. Any thread; once per process.
  static void prepare_shared();
  int draw_calls() const;

  Stage& stage() const { return *stage_; }
  // Null when the footballer model could not be read (the stadium still plays the kick).
  Footballer* shooter() const { return shooter_; }
  Footballer* keeper() const { return keeper_; }
  // The ball's spin about its own x axis (radians).
  double ball_spin() const { return spin_; }

 protected:
  void on_enter_tree() override;
  void on_exit_tree() override;
  void process(double dt) override;
  void on_pose(double t) override;
  void on_goal_cue() override;
  void on_reset() override;

 private:
  class ShadowFollower;
  void sync_camera();
  void write_ripple(float age);
  void place_shadows();

  Stage* stage_ = nullptr;
  Footballer* shooter_ = nullptr;
  Footballer* keeper_ = nullptr;
  std::unique_ptr<eng::Renderer3D> renderer_;
  bool economic_ = false;
  bool gpu_ready_ = false;
  int settings_listener_ = 0;
  double spin_ = 0.0;
  float ripple_written_ = -2.0f;
  double held_confetti_at_ = -1.0;
  bool impact_set_ = false;
  float held_ripple_ = -1.0f;
};

}  // namespace zp
