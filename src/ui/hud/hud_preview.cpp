/*
 * Puts the match overlay on screen in a chosen state without a running match, so that its look can
 * be judged. A state name given to the factory is kept in a root control, which holds a painted
 * pitch and, added after it, the overlay. The first process call then picks the branch for that
 * name and drives the overlay through its public setters with fixed sample data. The factory
 * prepares the translations before it builds the overlay, and it must set the root's overlay
 * pointer before that first call, because the pointer is used unchecked.
 */
#include "ui/hud/hud_preview.hpp"

#include <cmath>
#include <string>

#include "engine/ui/ui_context.hpp"
#include "i18n/tr.hpp"
#include "ui/hud/hud.hpp"
#include "ui/hud/quick_chat.hpp"
#include "ui/kit/ui_kit.hpp"

namespace zp {

using eng::Canvas;
using eng::Control;
using eng::MouseFilter;
using eng::Preset;
using eng::Rect;
using eng::Vec2;

namespace {

// A flat pitch behind the overlay: dark stands, striped grass, the goal and
// the ball, so that contrast is judged against what the match shows.
void draw_stand_in_pitch(Canvas& c, const Rect& r) {
  const Color stands = kit_detail::hex(0x0E1B3D), stands_hi = kit_detail::hex(0x1B2F66);
  c.rect(r, stands);
  // The gradient ends in the stand colour at zero alpha, so it melts into the fill below without
  // an edge.
  c.radial_gradient({r.w * 0.5f, r.h * 0.12f}, r.w * 0.9f, stands_hi, stands.with_alpha(0));
  const float horizon = r.h * 0.40f;
  const Color g1 = kit_detail::hex(0x2E7A34), g2 = kit_detail::hex(0x348A3B);
  const int stripes = 9;
  float y = horizon;
  for (int i = 0; i < stripes; ++i) {
    // Stripes widen towards the camera.
    const float t0 = static_cast<float>(i) / stripes, t1 = static_cast<float>(i + 1) / stripes;
    // Squaring the fraction makes the widening: of nine stripes the first takes 1/81 of the grass
    // height and the last 17/81.
    const float y0 = horizon + (r.h - horizon) * t0 * t0, y1 = horizon + (r.h - horizon) * t1 * t1;
    // One extra pixel of height lets neighbours overlap, so that fractional edges leave no gap
    // between them.
    c.rect({0, y0, r.w, y1 - y0 + 1}, i % 2 ? g1 : g2);
    y = y1;
  }
  // Goal: posts, crossbar, a faint net.
  const float gx0 = r.w * 0.2f, gx1 = r.w * 0.8f, gy1 = horizon + r.h * 0.035f, gy0 = gy1 - r.h * 0.15f;
  // The mouth spans 0.285 to 0.435 of the height; its foot is below the horizon at 0.40, so the
  // goal stands on the grass.
  c.rect({gx0, gy0, gx1 - gx0, gy1 - gy0}, Color(1, 1, 1, 0.07f));
  // Starting at 1 and stopping before 12 leaves out both ends, where the posts are drawn.
  for (int i = 1; i < 12; ++i) {
    const float x = gx0 + (gx1 - gx0) * static_cast<float>(i) / 12;
    c.line({x, gy0}, {x, gy1}, Color(1, 1, 1, 0.12f), 2);
  }
  const Color post = kit_detail::hex(0xF4F4F4);
  c.line({gx0, gy1}, {gx0, gy0}, post, 12);
  c.line({gx1, gy1}, {gx1, gy0}, post, 12);
  c.line({gx0, gy0}, {gx1, gy0}, post, 12);
  c.line({0, gy1}, {r.w, gy1}, Color(1, 1, 1, 0.7f), 5);
  // Ball on the spot.
  const Vec2 ball{r.w * 0.5f, r.h * 0.80f};
  // The shadow is drawn before the ball so that the ball covers their overlap.
  c.disc({ball.x + 10, ball.y + 36}, 40, Color(0, 0, 0, 0.25f));
  c.disc(ball, 44, kit_detail::hex(0xF7F7F7));
  c.disc({ball.x - 8, ball.y + 6}, 12, kit_detail::hex(0x222222));
  (void)y;
}

// Keeps the list's order, which stands for the order of the kicks.
std::vector<KickRecord> kicks_of(std::initializer_list<std::pair<Side, bool>> list) {
  std::vector<KickRecord> out;
  for (auto [s, g] : list) out.push_back({s, g});
  return out;
}

// The stage of the preview that waits for the tree (tweens, bubbles).
class PreviewRoot : public Control {
 public:
  PreviewRoot(std::string state) : Control("hud_preview"), state_(std::move(state)) {}
  // Not owned here: the overlay is a child of this control.
  Hud* hud = nullptr;

 protected:
  void process(double) override {
    if (done_) return;
    // Set before the work starts, so the state is applied once and later frames leave the overlay
    // alone.
    done_ = true;
    apply();
  }

 private:
  void apply();
  std::string state_;
  bool done_ = false;
};

void PreviewRoot::apply() {
  Hud& h = *hud;
  const std::string& s = state_;
  // Two goals from three kicks on each side. The score is passed separately, so this list and
  // two_two must be changed together.
  const auto regular = kicks_of(
      {{Side::A, true}, {Side::B, true}, {Side::A, false}, {Side::B, false}, {Side::A, true}, {Side::B, true}});
  const Score two_two{2, 2};
  h.set_opponent_name(tr("hud.robot_medium"));
  h.set_exit_available(true);

  if (s == "shooter" || s.empty()) {
    h.set_score(regular, two_two, false);
    h.show_role(Role::Shooter);
    // The ring takes a fraction and the number takes seconds; here both come from a six-second
    // countdown with 3.4 left.
    h.set_timer(true, 3.4f / 6.f, 3.4);
    h.show_gata(true);
    std::vector<Point2> pts;
    // The trail is given in window pixels, so it scales with the window; without a UI context 540
    // by 960 is used.
    const float W = static_cast<float>(ui() ? ui()->window_width() : 540);
    const float H = static_cast<float>(ui() ? ui()->window_height() : 960);
    for (int i = 0; i <= 24; ++i) {
      const double t = i / 24.0;
      // On 540 by 960 the 25 points run from (270, 749) to about (379, 403), and the sine term
      // bows the path to the right midway.
      pts.push_back({W * (0.5 + 0.2 * t + 0.06 * std::sin(t * 3.1)), H * (0.78 - 0.36 * t)});
    }
    h.show_ghost(pts);
  } else if (s == "keeper") {
    h.set_score(regular, two_two, false);
    h.show_role(Role::Keeper);
    h.set_timer(true, 1.6f / 6.f, 1.6);
  } else if (s == "coin") {
    h.set_score({}, {}, false);
    h.show_message(tr("hud.coin_robot"));
  } else if (s == "goal" || s == "save" || s == "post") {
    h.set_score(regular, two_two, false);
    if (s == "goal") h.flash_result("goal", true);
    if (s == "save") h.flash_result("save_parry", false);
    if (s == "post") h.flash_result("post", false);
  } else if (s == "sudden") {
    // A has five goals from seven kicks and B four from six, matching the 5 to 4 below; the last
    // round is half played, with B still to kick.
    const auto sd = kicks_of({{Side::A, true},
                              {Side::B, true},
                              {Side::A, false},
                              {Side::B, false},
                              {Side::A, true},
                              {Side::B, true},
                              {Side::A, true},
                              {Side::B, true},
                              {Side::A, false},
                              {Side::B, false},
                              {Side::A, true},
                              {Side::B, true},
                              {Side::A, true}});
    h.set_score(sd, {5, 4}, true);
    h.show_role(Role::Keeper);
    h.set_timer(true, 0.9f, 5.4);
  } else if (s == "won" || s == "lost" || s == "draw" || s == "forfeit" || s == "aborted") {
    h.set_exit_available(false);
    if (s == "won") {
      h.set_score(kicks_of({{Side::A, true},
                            {Side::B, false},
                            {Side::A, true},
                            {Side::B, true},
                            {Side::A, true},
                            {Side::B, false},
                            {Side::A, true},
                            {Side::B, true}}),
                  {4, 2}, false);
      h.show_final({4, 2}, "A", 12);
      h.set_replay_available(true);
      h.set_friend_state("can");
    } else if (s == "lost") {
      h.show_final({3, 4}, "B", -7);
      h.set_replay_available(true);
      h.set_rematch("offered");
      h.set_friend_state("sent");
    } else if (s == "draw") {
      // No rating change is passed, so this state shows the card without one.
      h.show_final({5, 5}, "draw");
      h.set_replay_available(true);
      h.set_rematch("waiting");
    } else if (s == "forfeit") {
      h.show_final({1, 0}, "A", 9, "forfeit");
      h.set_rematch("closed");
      h.set_friend_state("friends");
    } else {
      // The empty rating is spelled out only to reach the reason, the fourth argument.
      h.show_final({0, 0}, "", std::nullopt, "aborted");
    }
  } else if (s == "notice") {
    h.set_exit_available(false);
    h.show_notice(tr("hud.notice_replaced"));
  } else if (s == "exit") {
    h.set_score(regular, two_two, false);
    h.show_role(Role::Shooter);
    h.show_exit_confirm(tr("hud.exit_online"));
  } else if (s == "away") {
    h.set_score(regular, two_two, false);
    // Replaces the robot's name set at the top for all states.
    h.set_opponent_name("GOALKEEPER_N");
    h.set_away(true, 17.2);
    h.set_reconnecting(true);
  } else if (s == "chat" || s == "bubbles") {
    h.set_score(regular, two_two, false);
    h.set_opponent_name("MARIA_K");
    h.set_chat_enabled(true);
    if (s == "chat") {
      h.chat().toggle_panel();
    } else {
      h.chat().try_send("gg");
      h.chat().show_incoming("nice_save");
    }
  } else if (s == "replay") {
    h.set_exit_available(false);
    // The card goes up first, so replay mode is entered from a finished match.
    h.show_final({4, 2}, "A", 12);
    h.show_replay_mode(true);
  } else if (s == "tutorial") {
    // Two own slots and one for the opponent, with a single kick recorded, leave the own row half
    // filled.
    h.set_score_slots(2, 1);
    h.set_score(kicks_of({{Side::A, true}}), {1, 0}, false);
    h.set_timer_low(true);
    h.set_timer(true, 0.7f, 4.2);
    h.show_role(Role::Shooter);
  } else {
    std::string known;
    // An unknown name shows the accepted ones on the overlay itself, separated by spaces.
    for (auto k : hud_preview_states()) known.append(known.empty() ? "" : " ").append(k);
    h.show_message("hud=" + known);
  }
}

}  // namespace

// The names that the fallback message lists. A new state needs an entry here and a branch in
// PreviewRoot::apply; nothing else ties the two together. The views point at string literals, so
// they stay valid for the whole run.
const std::vector<std::string_view>& hud_preview_states() {
  static const std::vector<std::string_view> s = {
      "shooter", "keeper",  "coin",   "goal", "save", "post", "sudden",  "won",    "lost",    "draw",
      "forfeit", "aborted", "notice", "exit", "away", "chat", "bubbles", "replay", "tutorial"};
  return s;
}

// Returns null for an empty state, so callers must check; otherwise the caller owns the root and,
// through it, the pitch and the overlay.
std::unique_ptr<Control> make_hud_preview(std::string_view state) {
  if (state.empty()) return nullptr;
  Tr& t = Tr::instance();
  // Loads the texts only when the "ro" table is missing or empty, so tables already loaded are
  // kept.
  if (!t.table("ro") || t.table("ro")->empty()) t.reload();
  // Chosen before the overlay is constructed and before apply looks up its texts, so both use the
  // same language.
  if (const std::string lang = UiKit::debug_arg("lang"); !lang.empty()) t.set_lang(lang);
  auto root = std::make_unique<PreviewRoot>(std::string(state));
  root->set_preset(Preset::FullRect);
  auto* pitch = root->make_child<Control>("stand_in_pitch");
  pitch->set_preset(Preset::FullRect);
  // The backdrop is only a picture and must not take presses.
  pitch->set_mouse_filter(MouseFilter::Ignore);
  pitch->on_draw = draw_stand_in_pitch;
  root->hud = root->add(std::make_unique<Hud>());
  return root;
}

}  // namespace zp
