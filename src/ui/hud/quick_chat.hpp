#pragma once
// Quick chat of fixed phrases for online matches against a human: a round
// button opens a panel of eight phrases; the player's own phrase and the
// opponent's show as short-lived bubbles beside the scoreboard's names.
// Sending is limited to one phrase per cooldown; the opponent's phrases can
// be hidden (a setting). Phrases travel by id; the screen does the socket.
#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "engine/scene/signal.hpp"
#include "engine/ui/control.hpp"

namespace zp {

namespace eng {
class Button;
class Label;
class Panel;
class Tween;
}  // namespace eng

class QuickChat : public eng::Control {
 public:
  // In the panel's order: two columns, filled row by row.
  static constexpr std::array<std::string_view, 8> PHRASES{"nice_save", "lucky", "gg",    "see_corner",
                                                           "wow",       "oops",  "again", "hi"};
  static constexpr double COOLDOWN_S = 3.3;
  static constexpr double BUBBLE_S = 2.5;
  static constexpr double FADE_S = 0.3;
  static constexpr double GROW_S = 0.15;

  QuickChat();
  ~QuickChat() override;

  eng::Signal<const std::string&> send_requested;

  static bool is_phrase(std::string_view id);
  // The phrase in the current language; "" for an unknown id.
  static std::string text_for(std::string_view id);

  // The scoreboard's name labels the bubbles sit beside.
  void bind_rows(eng::Control* own, eng::Control* opponent);

  void toggle_panel();
  void close_panel();
  bool panel_open() const;
  // The panel's bottom edge at `anchor` of the widget's height plus `offset`, so that it
  // can open clear of what lies below; reset_panel_place() puts it back above the button.
  void place_panel_above(float anchor, float offset);
  void reset_panel_place();

  // Times are seconds of the engine clock (now() by default).
  bool try_send(std::string_view id);
  bool try_send(std::string_view id, double now);
  double cooldown_left() const;
  double cooldown_left(double now) const;
  bool cooling_down() const { return cooling_; }
  // Share of the cooldown left, as the arc over the icon shows it (0 when idle).
  float cooldown_fraction() const { return arc_fraction_; }

  bool show_incoming(std::string_view id);
  void set_hide_opponent(bool on);

  bool own_bubble_visible() const;
  bool opponent_bubble_visible() const;
  std::string own_bubble_text() const;
  std::string opponent_bubble_text() const;

  // The engine clock: seconds since the tree started (0 outside a tree).
  double now() const;

  // Parts, for the screen's tests and layout checks.
  eng::Button& chat_button() const { return *chat_button_; }
  eng::Button& phrase_button(std::size_t i) const { return *phrases_[i]; }
  eng::Button& hide_chip() const { return *chip_; }
  eng::Panel& panel() const { return *panel_; }
  eng::Panel& own_bubble() const { return *own_.box; }
  eng::Panel& opponent_bubble() const { return *opp_.box; }

  // Where a bubble is put when its row is not on the screen.
  static constexpr eng::Vec2 OWN_FALLBACK{40, 260};
  static constexpr eng::Vec2 OPPONENT_FALLBACK{40, 340};
  static constexpr float BUBBLE_GAP = 12;

 protected:
  void process(double dt) override;
  void on_enter_tree() override;
  void on_exit_tree() override;

 private:
  struct Bubble {
    eng::Panel* box = nullptr;
    eng::Label* text = nullptr;
    eng::Control* row = nullptr;
    eng::Liveness row_life;
    std::shared_ptr<eng::Tween> anim;
    eng::Vec2 fallback;
  };
  void apply_panel_place();
  void show_bubble(Bubble& b, std::string text);
  void hide_bubble(Bubble& b);
  void place(Bubble& b);
  void set_buttons_enabled(bool on);
  void retext();
  void draw_icon(eng::Canvas& c, const eng::Rect& r) const;

  Bubble own_, opp_;
  eng::Panel* panel_ = nullptr;
  float panel_anchor_ = 1, panel_offset_ = 0;
  eng::Button* chat_button_ = nullptr;
  std::array<eng::Button*, 8> phrases_{};
  eng::Button* chip_ = nullptr;
  double last_sent_;
  bool cooling_ = false;
  float arc_fraction_ = 0;
  bool replace_next_frame_ = false;
  int tr_listener_ = 0;
};

}  // namespace zp
