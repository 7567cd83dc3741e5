#pragma once
// The match screen: the pitch, the overlay and the replay around one match
// controller. Each frame it advances the controller by real seconds, reads
// the state and turns each change of phase into what the player sees and
// hears; it turns the player's strokes into choices, and handles the ready
// button, rematch, replay, exit and the way back to the menu.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/scene/signal.hpp"
#include "input/swipe_capture.hpp"
#include "match/match_driver.hpp"
#include "match/match_state.hpp"
#include "pitch/player_kit.hpp"
#include "ui/nav/handover.hpp"
#include "ui/nav/screen.hpp"

namespace zp::eng {
class SceneRegistry;
}

namespace zp {

class Hud;
class Pitch;
class Replay;

class MatchScene : public Screen {
 public:
  static constexpr std::string_view SCENE_PATH = "scenes/match/match";
  static constexpr double GOAL_SHAKE = 0.06;
  static constexpr double POST_SHAKE = 0.04;
  static constexpr int REACT_VIBRATE_MS = 60;
  static constexpr int STROKE_VIBRATE_MS = 20;

  // Hand-over fields, set before routing here.
  // The robot's level: the one the main menu chose.
  static inline std::string& level = MatchHandOver::level;
  // The online match the lobby prepared; none means an offline match.
  static inline std::unique_ptr<MatchDriver> pending_controller;
  static inline int elo_before = -1;
  // Makes the pitch; the playback without drawing when unset.
  static inline std::function<std::unique_ptr<Pitch>()> make_pitch;
  // The pitch's CPU preparation, run by the loader off the main loop (set with make_pitch).
  static inline std::function<void()> prepare_pitch;
  // The platform log, for runs driven from outside (one line per event of the match).
  static inline std::function<void(const std::string&)> log;

  MatchScene();
  ~MatchScene() override;

  // Registers the screen under the router's scene path (a heavy scene).
  static void register_scene(eng::SceneRegistry& registry);

  static std::string robot_label(std::string_view level);
  static double real_delta(double delta, double time_scale);
  double real_delta(double delta) const;
  static bool needs_kick_setup(MatchPhase phase, int kick_index, int setup_kick);
  static std::optional<Kit> own_kit(const nlohmann::json& user);
  static Kit opponent_kit(const MatchState& state, bool online);
  // [shooter's kit, keeper's kit]; the opponent changes shirt on a clash.
  static std::array<Kit, 2> match_kits(const Kit& own, const Kit& opponent, bool own_side_shoots);

  bool has_go_back() const override { return true; }
  void go_back() override;

  // Seams for tests and the developer arguments.
  std::function<std::int64_t()> clock_ms;  // the system clock for the seed
  std::function<nlohmann::json()> user_record;  // the session's user record

  MatchDriver* controller() const { return controller_.get(); }
  bool online() const { return online_; }
  Pitch* pitch() const { return pitch_; }
  Hud* hud() const { return hud_; }
  Replay* replay() const { return replay_; }
  const MatchState& state() const { return state_; }
  int set_up_kick() const { return setup_kick_; }
  const std::vector<Point2>& last_trail() const { return last_trail_; }
  int rating_before() const { return rating_before_; }
  bool crumbs_closed() const { return crumbs_closed_; }
  const std::string& opponent_name() const { return opponent_name_; }
  // A stroke as the screen would get it, in window pixels (tests, the input script).
  void feed_input(const InputEvent& ev);

  // Offline: a new match with a fresh seed from the clock.
  void new_offline_match();

 protected:
  void on_enter_tree() override;
  void on_exit_tree() override;
  void process(double dt) override;
  bool gui_input(const eng::UiEvent& e) override;

 private:
  void build();
  void start_view();
  void sync();
  void setup_kick();
  void set_view(Role role, bool instant);
  Role view_role() const;
  void act_on_phase(MatchPhase phase);
  void submit_stroke(const Stroke& stroke);
  void show_trail();
  void on_ready_pressed();
  void on_rematch();
  void on_replay();
  void on_replay_finished();
  void ask_exit();
  void leave_now();
  void to_menu();
  void step_crumbs();
  void finish_crumbs();
  void flush_outbox() {}  // the online controller's outbox; nothing offline
  void apply_debug_args();
  void apply_debug_frame();
  nlohmann::json session_user() const;

  std::unique_ptr<MatchDriver> controller_;
  bool online_ = false;
  Pitch* pitch_ = nullptr;
  Hud* hud_ = nullptr;
  Replay* replay_ = nullptr;
  MatchState state_;
  std::optional<MatchPhase> last_phase_;  // none: act on the next phase
  int setup_kick_ = -1;
  SwipeCapture recorder_;
  std::vector<Point2> last_trail_;
  int rating_before_ = -1;
  std::string opponent_name_;
  std::optional<Kit> opp_kit_;  // opp_kit= developer argument
  bool built_ = false;
  bool stages_done_ = false;
  int crumb_count_ = 0;
  bool crumbs_closed_ = false;
  bool replay_ignores_release_ = false;
  std::string debug_skip_to_;
  double debug_replay_at_ = -1.0;
  bool debug_pending_ = false;
  std::vector<eng::ScopedConnection> conns_;
};

}  // namespace zp
