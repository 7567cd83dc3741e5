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
#include "engine/scene/task.hpp"
#include "input/swipe_capture.hpp"
#include "match/model/match_driver.hpp"
#include "match/model/match_state.hpp"
#include "net/api_response.hpp"
#include "pitch/math/player_kit.hpp"
#include "ui/nav/handover.hpp"
#include "ui/nav/screen.hpp"

namespace zp::eng {
class SceneRegistry;
}

namespace zp {

class Hud;
class NetMatchController;
class Pitch;
class Replay;
class Socket;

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
  // The online match the lobby prepared; none means an offline match. Shared:
  // the lobby goes on feeding it until its own screen is gone.
  static inline std::shared_ptr<MatchDriver> pending_controller;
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

  // Online: a human opponent (chat and the friend offer are for them only).
  static bool vs_human(const MatchState& state, bool online);
  // "friends", "sent" or "can", from the friends endpoint's answer.
  static std::string friend_state_for(const nlohmann::json& answer, std::string_view name);
  static int elo_delta(int before, int after) { return after - before; }
  static std::optional<int> elo_display(int before, int after);
  // The notice of a match that ended without a result to show; "" for none.
  static std::string notice_text(std::string_view reason);

  bool has_go_back() const override { return true; }
  void go_back() override;

  // Seams for tests and the developer arguments.
  std::function<std::int64_t()> clock_ms;       // the system clock for the seed
  std::function<nlohmann::json()> user_record;  // the session's user record
  // Online seams: the socket (the process-wide one when unset) and the REST
  // calls of the rating change and the friend offer.
  Socket* socket = nullptr;
  using Call = eng::Future<ApiResponse>;
  std::function<Call()> me_call;
  std::function<Call()> friends_call;
  std::function<Call(const std::string&)> friend_request_call;

  MatchDriver* controller() const { return controller_.get(); }
  NetMatchController* net_controller() const { return net_.get(); }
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
  const std::string& last_match_id() const { return last_match_id_; }
  bool rating_fetch_started() const { return rating_fetch_; }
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
  // The online controller's outbox onto the socket, oldest first, until a send fails.
  void flush_outbox();
  void take_over();
  void on_socket_message(const nlohmann::json& msg);
  void on_socket_state(const std::string& state);
  void online_sync();
  void on_online_final();
  void on_chat_send(const std::string& id);
  void on_add_friend();
  eng::Task fetch_rating(int before, std::string match_id);
  eng::Task fetch_friends(Call call, std::string match_id, std::string name);
  eng::Task send_friend_request(Call call);
  std::string opponent_username() const;
  Socket& sock() const;
  void apply_net_demo(const std::string& demo);
  void apply_debug_args();
  void apply_debug_frame();
  nlohmann::json session_user() const;

  std::shared_ptr<MatchDriver> controller_;
  std::shared_ptr<NetMatchController> net_;  // the same object as controller_ online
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
  // Online.
  std::string last_match_id_;
  int last_away_ = -1;
  std::string last_rematch_;
  bool match_seen_ = false;
  bool rating_fetch_ = false;
  bool demo_ = false;           // net_demo=: no socket
  int debug_chat_in_ = 0;       // frames until the sample chat bubbles show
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
  std::vector<eng::ScopedConnection> socket_conns_;  // from the take-over until the screen leaves
};

}  // namespace zp
