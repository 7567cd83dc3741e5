#pragma once
// The pitch's playback of one resolved kick: run-up, strike with a hit stop,
// flight, dive and after-time in shot time, the sound cues, and the end of
// the kick as `shot_finished`. This class is the whole timeline and needs no
// GPU; a drawn stadium derives from it and overrides the view hooks (camera,
// kits, posing) to put the same timeline on screen.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/color.hpp"
#include "core/records.hpp"
#include "pitch/play/camera_rig.hpp"
#include "engine/scene/node.hpp"
#include "engine/scene/signal.hpp"
#include "core/records.hpp"
#include "pitch/math/player_kit.hpp"
#include "pitch/math/player_motion.hpp"
#include "pitch/math/shot_player.hpp"
#include "pitch/math/vec3.hpp"

namespace zp {

// One cue of a kick: at shot time `t`, a sound and/or a crowd state (either may be empty).
struct ShotCue {
  double t = 0.0;
  std::string_view sound;
  std::string_view crowd;
  friend bool operator==(const ShotCue&, const ShotCue&) = default;
};

class Pitch : public eng::Node {
 public:
  static constexpr double RUNUP = 0.45;
  static constexpr double GOAL_W = 3.66;
  static constexpr double GOAL_H = 2.44;
  static constexpr double HIT_STOP_SEC = 0.06;
  static constexpr double HIT_STOP_SCALE = 0.05;
  static constexpr double RIPPLE_DELAY = 0.05;
  static constexpr double RIPPLE_LEN = 2.2;
  static constexpr double NET_DEPTH = 1.8;
  static constexpr double KEEPER_IDLE_OFFSET = 0.9;
  static constexpr std::string_view LIME = "#C6FF3D";
  static constexpr std::string_view CORAL = "#FF5A4E";

  Pitch();
  ~Pitch() override;

  eng::Signal<std::string_view> shot_finished;  // the outcome, once per kick
  eng::Signal<> stages_done;
  // Breadcrumbs of a drawn stadium's build ("pitch:build", "pitch:built", "stage:all",
  // "drawn:all"); the screen that owns the pitch sets it before adding the pitch.
  std::function<void(std::string_view)> crumb;

  // Slow motion for the replay; loudness added to every cue.
  double playback_rate = 1.0;
  double cue_db = 0.0;

  // Camera: the rig runs on the pitch's playback time.
  void set_role_view(std::string_view role, bool instant = false) { rig_.set_view(role, instant, inside_tree()); }
  void shake(double amount, double duration = 0.25) { rig_.shake(amount, duration); }
  void cinematic(double k, Vec3 target) { rig_.cinematic(k, target); }
  CameraState save_camera() const { return rig_.save_state(); }
  void restore_camera(const CameraState& s) { rig_.restore_state(s); }
  const CameraState& camera() const { return rig_.state(); }
  bool camera_gliding() const { return rig_.transitioning(); }
  CameraRig& rig() { return rig_; }

  // Kits: shooter's first. A kit made from a bare colour stands for that colour.
  virtual void set_kits(const Kit& shooter, const Kit& keeper);
  void set_kits(const Color& shooter, const Color& keeper);
  Color shooter_kit() const { return shooter_colour_; }
  Color keeper_kit() const { return keeper_colour_; }
  Kit shooter_kit_data() const { return shooter_kit_; }
  Kit keeper_kit_data() const { return keeper_kit_; }

  // Playback.
  void reset_for_kick();
  void play_shot(const ShotResult& result);
  void freeze_at(double t);
  const std::optional<ShotResult>& current_result() const { return result_; }
  double shot_time() const { return freeze_ >= 0.0 ? freeze_ : t_; }
  bool playing() const { return playing_; }
  bool shot_active() const { return active_; }
  bool frozen() const { return freeze_ >= 0.0; }

  void start_hit_stop();
  void end_hit_stop();
  bool hit_stop_active() const { return hit_stop_end_ > 0.0; }

  // Projection through the current camera into window pixels.
  Point2 ball_screen_pos() const;
  ScreenRect goal_screen_rect() const;
  std::optional<Point2> project(Vec3 world) const;
  // The window the projection fills; the tree's UI window when there is one.
  void set_viewport(int w, int h) { vp_w_ = w, vp_h_ = h; }
  std::array<int, 2> viewport() const;

  // Tutorial.
  virtual void set_keeper_visible(bool on) { keeper_visible_ = on; }
  bool keeper_visible() const { return keeper_visible_; }
  virtual void set_dummy(std::optional<Vec3> at) { dummy_ = at; }
  const std::optional<Vec3>& dummy() const { return dummy_; }

  // Where things are at the current shot time (what a view draws).
  Vec3 ball_world() const { return ball_; }
  const ShooterFrame& shooter_frame() const { return shooter_; }
  const KeeperFrame& keeper_frame() const { return keeper_; }
  double ripple_age() const { return ripple_shown_; }
  // Shot time of the last goal cue (confetti), −1 for none this kick.
  double confetti_time() const { return confetti_t_; }
  double clock() const { return clock_; }

  static std::vector<ShotCue> shot_cues(const ShotResult& r);
  static void shot_cues_into(const ShotResult& r, std::vector<ShotCue>& out);
  static double total_duration(const ShotResult& r) { return RUNUP + r.flightTime + ShotPlayer::AFTER_TIME; }
  static double impact_time_of(const ShotResult& r) { return RUNUP + r.flightTime + RIPPLE_DELAY; }
  static Vec3 impact_pos_of(const ShotResult& r);

  // The wall clock the hit stop ends by (seconds); the tree's by default.
  std::function<double()> wall_clock;
  // Economic graphics: no confetti.
  std::function<bool()> economic;

 protected:
  // A pitch with a built stage raises stages_done from it; the bare one after its second frame.
  bool stage_reports_done_ = false;
  void on_enter_tree() override;
  void on_exit_tree() override;
  void process(double dt) override;

  // Hooks for a drawn pitch. on_pose gets the shot time posed, or -1 for the idle pose.
  virtual void on_pose(double /*t*/) {}
  virtual void on_goal_cue() {}
  virtual void on_reset() {}
  // A drawn pitch knows where the held ball really is (between the keeper's hands).
  void set_ball_world(Vec3 p) { ball_ = p; }
  double frame_delta() const { return frame_dt_; }

 private:
  double now_wall() const;
  void pose_at(double t);
  void pose_idle();

  std::optional<ShotResult> result_;
  double t_ = 0.0, clock_ = 0.0, frame_dt_ = 0.0;
  bool playing_ = false, active_ = false, reported_ = false;
  std::vector<ShotCue> cues_;
  std::size_t cue_index_ = 0;
  double freeze_ = -1.0;
  Point2 hand_target_;
  double hit_stop_end_ = 0.0;
  double ripple_time_ = -1.0, ripple_shown_ = -1.0;
  double confetti_t_ = -1.0;
  Kit shooter_kit_, keeper_kit_;
  Color shooter_colour_, keeper_colour_;
  bool keeper_visible_ = true;
  std::optional<Vec3> dummy_;
  Vec3 ball_ = ShotPlayer::SPOT;
  ShooterFrame shooter_;
  KeeperFrame keeper_;
  KeeperPose keeper_scratch_;
  int frames_seen_ = 0;
  bool stages_reported_ = false;
  int vp_w_ = 0, vp_h_ = 0;

  CameraRig rig_;
};

}  // namespace zp
