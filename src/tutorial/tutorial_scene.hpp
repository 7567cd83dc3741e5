#pragma once
// The tutorial screen: every task of TutorialSteps on the pitch, with the
// hand hint, a task card with feedback, the skip button and question, a
// three-kick mini-match against the easy robot and the final card.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ai/robot.hpp"
#include "core/balance.hpp"
#include "core/records.hpp"
#include "core/rng.hpp"
#include "input/swipe_capture.hpp"
#include "match/model/match_state.hpp"
#include "tutorial/tutorial_steps.hpp"
#include "ui/nav/screen.hpp"

namespace zp {

namespace eng {
class Button;
class Label;
class Panel;
class Tween;
}  // namespace eng

class HandHint;
class Hud;
class MatchController;
class Settings;
class Pitch;

class TutorialScene : public Screen {
 public:
  static constexpr double REACT_TIME = 1.3;
  static constexpr double CHOOSE_TIME = 6.0;
  static constexpr double HINT_AFTER_MOVE = 0.65;
  static constexpr double HINT_SOON = 0.05;
  static constexpr int CRUMB_FRAMES = 60;
  static inline const KeeperChoice STAY{"stay", 0.0};

  enum class State { Input, Playing, Wait, Match, Final };

  // The screen that skipping leads to; set back to "menu" whenever it leaves.
  static inline std::string return_to = "menu";

  TutorialScene();
  ~TutorialScene() override;

  // Replaceable before the screen enters the tree.
  Settings* settings = nullptr;      // null: the process-wide one
  std::string crumbs_path;           // empty: the default breadcrumb file
  std::optional<std::int64_t> seed;  // the generator's start; empty: the clock

  // Developer hooks that put the screen into a state for inspection; read
  // from the program's arguments unless set before the screen starts.
  struct DevArgs {
    std::string step;                // start at this task
    bool hold = false;               // the screen's clocks stand still
    bool gata_choice = false;        // a shot already swiped in the ready-button task
    bool feedback = false;           // a sample failed attempt of the task
    std::optional<ShotChoice> shot;  // this shot handed in at the start
    bool skip_to = false;            // straight to the mini-match's first choice
    bool confirm = false;            // the skip question open
    bool final_card = false;         // the final card
    std::optional<double> hint_at;   // the hand hint frozen at a time
    bool trace = false;              // each task, attempt and the end on stdout
    static DevArgs from_args();
  };
  std::optional<DevArgs> dev;

  bool has_go_back() const override { return true; }
  void go_back() override;
  bool skip();
  bool ask_skip();
  bool close_confirm();
  bool skip_question_open() const { return skip_open_; }

  void submit_gesture(const Gesture& g);
  void press_gata();
  void start_clock();
  // A pointer event no control took, in window pixels.
  void handle_input(const InputEvent& ev);

  // For tests and the developer hooks.
  State state() const { return state_; }
  static std::string_view to_string(State s);
  std::string_view task() const;
  const TutorialSteps& steps() const { return *steps_; }
  Verdict last_verdict() const { return verdict_; }
  const std::string& feedback() const { return feedback_; }
  Color feedback_color() const { return feedback_color_; }
  double ready_clock() const { return clock_left_; }
  bool clock_running() const { return clock_running_; }
  bool has_gata_shot() const { return gata_shot_.has_value(); }
  double hint_delay() const { return hint_delay_; }
  std::string_view view_role() const { return view_; }
  MatchController* controller() const { return controller_.get(); }
  Hud& hud() const { return *hud_; }
  HandHint& hint() const { return *hint_; }
  Pitch& pitch() const { return *pitch_; }
  bool final_visible() const;
  bool crumbs_open() const { return crumbs_open_; }

  struct Parts {
    eng::Control* overlay;
    eng::Label* step_text;
    eng::Control* dots;
    eng::Panel* card;
    eng::Label* title;
    eng::Label* text;
    eng::Label* feedback;
    eng::Button* skip;
    eng::Control* final_card;
    eng::Label* final_title;
    eng::Label* final_score;
    eng::Label* final_text;
    eng::Button* to_menu;
    eng::Control* question;  // null until asked
    eng::Button* keep_going;
    eng::Button* skip_now;
  };
  const Parts& parts() const { return p_; }

 protected:
  void on_enter_tree() override;
  void on_exit_tree() override;
  void process(double dt) override;
  bool gui_input(const eng::UiEvent& ev) override;

 private:
  void build_overlay();
  void enter_task(bool instant);
  void set_view(std::string_view role, bool instant);
  void play_kick(Verdict v, const ShotResult& r);
  void to_pause(Verdict v);
  void after_pause();
  void set_feedback(std::string_view task, const Gesture& g, Verdict v);
  void show_feedback(std::string text, Color color);
  void update_hint(double dt);
  void start_hint_stroke();
  void tick_clock(double dt);
  void start_match();
  void follow_match();
  void match_stroke(const Stroke& s);
  void show_final();
  void leave(std::string_view screen);
  void shot_finished(std::string_view outcome);
  std::int64_t next_seed();
  Settings& store_settings() const;
  double real_dt(double dt) const;
  void vibrate(int ms);
  void set_kits(std::string_view role);
  void draw_dummy(eng::Canvas& c, const eng::Control& layer) const;
  void apply_dev();
  void trace(const char* what, std::string_view detail) const;

  Parts p_{};
  Hud* hud_ = nullptr;
  HandHint* hint_ = nullptr;
  Pitch* pitch_ = nullptr;
  std::unique_ptr<TutorialDoneStore> done_store_;
  std::unique_ptr<TutorialSteps> steps_;
  std::unique_ptr<Rng> rng_;
  std::unique_ptr<Robot> robot_;
  BalanceTable bal_;
  SwipeCapture capture_;
  std::unique_ptr<MatchController> controller_;
  MatchState ms_;
  std::optional<MatchPhase> last_phase_;
  std::shared_ptr<eng::Tween> final_fade_;

  State state_ = State::Input;
  Verdict verdict_ = Verdict::None;
  std::string feedback_;
  Color feedback_color_;
  double pause_left_ = 0;
  double hint_delay_ = 0;
  bool hint_pending_ = false;
  bool gata_tap_ = false;  // the hint switches to the ready button
  std::optional<ShotChoice> gata_shot_;
  double clock_left_ = CHOOSE_TIME;
  bool clock_running_ = false;
  std::string view_;
  bool skip_open_ = false;
  bool crumbs_open_ = false;
  int frames_since_stages_ = -1;
  double now_ms_ = 0;
  bool dev_pending_ = false;
  DevArgs dev_;
};

}  // namespace zp
