#pragma once
// The match overlay drawn over the pitch: scoreboard, role banner and hint,
// countdown ring, ready button, stroke trail, result flash, online status
// lines, final card, replay tag, quick chat and the exit button with its
// card. It holds no match logic: the match screen and the tutorial say what
// to show, and it reports presses as signals. Touches on its buttons and
// cards stay here; all others pass through to the screen below.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.hpp"
#include "core/shootout.hpp"
#include "engine/scene/signal.hpp"
#include "engine/ui/control.hpp"
#include "input/swipe_capture.hpp"

namespace zp {

namespace eng {
class Button;
class Label;
class Panel;
class Tween;
}  // namespace eng

class QuickChat;
class ScoreDots;
class TimerRing;

class Hud : public eng::Control {
 public:
  // Result flash: grow, settle, stay, fade (1.43 s, inside the 1.5 s react).
  static constexpr float FLASH_START_SCALE = 0.4f;
  static constexpr float FLASH_PEAK_SCALE = 1.08f;
  static constexpr double FLASH_GROW_S = 0.18, FLASH_SETTLE_S = 0.1, FLASH_HOLD_S = 0.9, FLASH_FADE_S = 0.25;
  static constexpr double CARD_FADE_S = 0.3, CARD_RESTORE_FADE_S = 0.25;
  // The final card's lines end, and its buttons start FINAL_GAP below, at this
  // fraction of the screen's height.
  static constexpr float FINAL_SPLIT = 0.5f, FINAL_GAP = 72.f;

  Hud();
  ~Hud() override;

  eng::Signal<> gata_pressed;
  eng::Signal<> rematch_pressed;
  eng::Signal<> menu_pressed;
  eng::Signal<> replay_pressed;
  eng::Signal<> add_friend_pressed;
  eng::Signal<const std::string&> chat_send;
  eng::Signal<> exit_requested;
  eng::Signal<> exit_confirmed;

  // Scoreboard.
  void set_score(const std::vector<KickRecord>& kicks, const Score& score, bool sudden_death);
  void set_score_slots(int own, int opponent);
  void set_opponent_name(std::string name);
  void set_scoreboard_visible(bool on);

  // Prompts.
  void show_role(Role role);
  void show_role(std::string_view role);  // "shooter", anything else keeps
  void show_message(std::string text);
  void hide_prompts();

  // Countdown ring.
  void set_timer(bool visible, float fraction = 1.f, double seconds = 0.0);
  void set_timer_low(bool low);
  ScreenRect timer_rect() const;
  bool timer_visible() const;

  // Ready button.
  void show_gata(bool on);
  bool gata_visible() const;
  ScreenRect gata_rect() const;

  // Stroke trail, in window pixels (as the pointer events give them).
  void show_ghost(std::span<const Point2> points);
  void clear_ghost();
  std::size_t ghost_points() const { return ghost_.size(); }

  // Result flash.
  void flash_result(std::string_view outcome, bool good_for_you);
  void flash_result(Outcome outcome, bool good_for_you);
  // Ends a flash still on screen at once (a new kick has begun).
  void hide_flash();
  // Where its animation is: shown, its scale and opacity.
  bool flash_visible() const;
  float flash_scale() const;
  float flash_opacity() const;

  // Online status.
  void set_away(bool active, double seconds = 0.0);
  void set_reconnecting(bool on);

  // Final card.
  void show_final(const Score& score, std::string_view winner, std::optional<int> rating_change = std::nullopt,
                  std::string_view reason = "normal");
  void show_final(const Score& score, Winner winner, std::optional<int> rating_change = std::nullopt,
                  std::string_view reason = "normal");
  void show_notice(std::string text);
  void hide_final();
  // The small note that a kick's revealed seed did not match its commitment.
  void set_unverified(bool on);
  void set_replay_available(bool on);
  void set_elo_change(std::optional<int> delta);
  void set_rematch(std::string_view state);
  const std::string& rematch_state() const { return rematch_state_; }
  void set_friend_state(std::string_view state);
  const std::string& friend_state() const { return friend_state_; }
  bool final_visible() const;

  // Replay mode.
  void show_replay_mode(bool on, bool restore_final = true);

  // Quick chat.
  void set_chat_enabled(bool on);
  QuickChat& chat() const { return *chat_; }

  // Exit.
  void set_exit_available(bool on);
  bool exit_available() const { return exit_available_; }
  ScreenRect exit_rect() const;
  void show_exit_confirm(std::string text);
  void hide_exit_confirm();
  bool exit_confirm_visible() const;
  std::string exit_text() const;

  static std::string outcome_text(std::string_view outcome);
  static std::string outcome_text(Outcome outcome);
  static std::string opponent_fallback();
  // "%s %s%d": the rating caption, "+" or the minus sign, the amount.
  static std::string elo_text(int delta);
  // "%d – %d", own goals first.
  static std::string score_text(const Score& score);

  // The parts, for the screens' tests.
  struct Parts {
    eng::Panel* scoreboard;
    eng::Label* own_name;
    eng::Label* opponent_name;
    ScoreDots* own_dots;
    ScoreDots* opponent_dots;
    eng::Label* own_count;
    eng::Label* opponent_count;
    eng::Label* sudden;
    eng::Label* banner;
    eng::Label* hint;
    TimerRing* ring;
    eng::Button* gata;
    eng::Label* flash;
    eng::Control* away;
    eng::Label* away_text;
    eng::Label* reconnecting;
    eng::Control* card;
    eng::Label* title;
    eng::Label* notice;
    eng::Label* score;
    eng::Label* note;
    eng::Label* rating;
    eng::Label* unverified;  // an online kick failed its fairness check
    eng::Button* rematch;
    eng::Button* replay;
    eng::Button* add_friend;
    eng::Button* menu;
    eng::Control* replay_tag;
    eng::Label* replay_tag_title;
    eng::Label* replay_tag_skip;
    eng::Button* exit_button;
    eng::Control* exit_card;
    eng::Label* exit_title;
    eng::Label* exit_paragraph;
    eng::Button* exit_leave;
    eng::Button* exit_stay;
  };
  const Parts& parts() const { return p_; }

 protected:
  void on_enter_tree() override;
  void on_exit_tree() override;

 private:
  void build();
  void build_scoreboard();
  void build_prompts();
  void build_flash();
  void build_notices();
  void build_final_card();
  void build_replay_tag();
  void build_chat();
  void build_exit();
  void retext();
  void fade_card_in(double seconds);
  void card_shown_chat();
  void draw_ghost(eng::Canvas& c);
  void set_note(std::string_view key);
  void set_hint_visible(bool on);

  Parts p_{};
  QuickChat* chat_ = nullptr;
  eng::Control* hint_pill_ = nullptr;
  eng::Control* flash_box_ = nullptr;
  eng::Label* flash_shadow_ = nullptr;
  std::vector<Point2> ghost_;
  std::vector<eng::Vec2> ghost_local_;
  std::shared_ptr<eng::Tween> flash_anim_, card_anim_;
  std::string rematch_state_, friend_state_;
  std::string final_note_;  // the note key the final card set, "" for none
  bool notice_mode_ = false;
  bool exit_available_ = false;
  int tr_listener_ = 0;
};

}  // namespace zp
