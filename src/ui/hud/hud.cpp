/*
 * Builds all controls of the match display once, in the constructor, and from then on shows, hides
 * and refills them through setters. Button presses leave as signals, so the owner decides what
 * they do. The final card serves both results and plain notices, with notice_mode_ telling them
 * apart, and a replay hides it and can bring it back. The rematch state, the friend state and the
 * result's own note are remembered, so that a language change or a withdrawn offer can restore the
 * right text. The flash and the card each have one tween, which is killed before another takes
 * over.
 */
#include "ui/hud/hud.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/scene/scene_tree.hpp"
#include "engine/scene/tween.hpp"
#include "engine/ui/containers.hpp"
#include "engine/ui/ui_context.hpp"
#include "engine/ui/widgets.hpp"
#include "i18n/tr.hpp"
#include "ui/hud/quick_chat.hpp"
#include "ui/hud/score_dots.hpp"
#include "ui/hud/timer_ring.hpp"
#include "ui/kit/ui_kit.hpp"

namespace zp {

using eng::Affine;
using eng::BoxAlign;
using eng::Button;
using eng::Canvas;
using eng::Center;
using eng::Control;
using eng::Ease;
using eng::EXPAND_FILL;
using eng::HAlign;
using eng::HBox;
using eng::Label;
using eng::MouseFilter;
using eng::Node;
using eng::Panel;
using eng::PanelStyle;
using eng::Preset;
using eng::Rect;
using eng::Signal;
using eng::TextStyle;
using eng::VBox;

namespace {

constexpr float RING = 150;
constexpr float EDGE = 32;
// The scoreboard, the exit button and the ring in its upper place share this top edge, so they
// line up.
constexpr float TOP = 44;
constexpr float NAME_WIDTH = 290;
constexpr float NAME_SIZE = 38;

// A name wider than its box steps down in size, to a floor; past that it is cut.
void fit_name(Label& label, std::string name) {
  // Clipping stays off while sizes are tried, so the whole name is measured; it comes back on for
  // a name still too wide at the smallest size.
  label.set_clip_text(false);
  label.set_text(std::move(name));
  // Tries 38, 36 and so on down to 28, which is taken whatever the width. The extra half unit
  // keeps rounding from costing a step.
  for (float size = NAME_SIZE;; size -= 2) {
    label.set_font_size(size);
    if (size <= 28 || label.min_size().w <= NAME_WIDTH + 0.5f) break;
  }
  label.set_clip_text(true);
}
constexpr float EXIT_SIDE = 104;
// Fully round ends.
constexpr float PILL_RADIUS(float height) { return height / 2; }

// Lets touches pass through a control and hands it back, so it can wrap the call that creates it.
// Parts that are just read need this, or they would swallow swipes meant for the pitch.
template <class T>
T* quiet(T* c) {
  c->set_mouse_filter(MouseFilter::Ignore);
  return c;
}

ScreenRect to_screen(const Control& c) {
  const Rect r = c.screen_rect();
  return {r.x, r.y, r.w, r.h};
}

Label* add_label(Node& parent, std::string text, float size, Color color, bool display, const char* name) {
  auto* l = quiet(parent.add(UiKit::label(std::move(text), size, color, display)));
  l->set_name(name);
  return l;
}

// A label in a dark pill, so it stays readable over the bright pitch.
Panel* pill(Node& parent, const char* name) {
  PanelStyle st;
  st.background = UiKit::NIGHT.with_alpha(0.72f);
  st.radius = 30;
  st.padding[0] = st.padding[2] = 36;
  st.padding[1] = st.padding[3] = 12;
  auto* p = quiet(parent.make_child<Panel>(st, name));
  return p;
}

}  // namespace

Hud::Hud() : Control("hud") {
  set_preset(Preset::FullRect);
  set_mouse_filter(MouseFilter::Ignore);
  build();
}

// Normally on_exit_tree() has removed the listener already; this covers one still registered,
// whose callback would otherwise keep a dangling this.
Hud::~Hud() {
  if (tr_listener_) Tr::instance().changed.remove(tr_listener_);
}

// The order matters. The trail comes first to lie under the rest and the exit card last to lie
// over it; build_chat() needs the name labels from build_scoreboard(), and hide_prompts() the pill
// from build_prompts().
void Hud::build() {
  build_scoreboard();
  build_prompts();
  build_flash();
  build_notices();
  build_final_card();
  build_replay_tag();
  build_chat();
  build_exit();
  hide_prompts();
}

// The stroke trail under everything, then the scoreboard: own row over the opponent's row.
void Hud::build_scoreboard() {
  // Stroke trail, under everything.
  auto* trail = quiet(make_child<Control>("trail"));
  trail->set_preset(Preset::FullRect);
  trail->on_draw = [this](Canvas& c, const Rect&) { draw_ghost(c); };

  // Scoreboard: own row over the opponent's row.
  {
    PanelStyle st;
    st.background = UiKit::NIGHT.with_alpha(0.84f);
    st.border = UiKit::darken(UiKit::MUTED, 0.45f);
    st.border_width = 2;
    st.radius = 34;
    st.padding[0] = st.padding[2] = 30;
    st.padding[1] = st.padding[3] = 16;
    p_.scoreboard = quiet(make_child<Panel>(st, "scoreboard"));
    p_.scoreboard->set_anchors(0.5f, 0, 0.5f, 0);
    p_.scoreboard->set_offsets(-330, TOP, 330, TOP);
    auto* rows = quiet(p_.scoreboard->make_child<VBox>("rows"));
    rows->set_spacing(4);
    // Builds one row and hands its three parts back through the references. Name and count have
    // fixed widths and the dots take what is left, so both rows line up: of the board's 660,
    // padding takes 60, the name 290, the count 56 and the two gaps 44, leaving 210.
    auto row = [&](const char* name, Color color, Label*& label, ScoreDots*& dots, Label*& count) {
      auto* h = quiet(rows->make_child<HBox>(name));
      h->set_spacing(22);
      label = add_label(*h, "", 38, color, false, "name");
      label->set_style(TextStyle{UiKit::body_font(900), NAME_SIZE, color});
      label->set_align(HAlign::Left);
      // A long name is cut at its box: the board keeps its width, clear of
      // the exit button and the countdown ring.
      label->set_clip_text(true);
      label->set_min_size({NAME_WIDTH, 58});
      dots = h->add(std::make_unique<ScoreDots>(color));
      dots->set_h_flags(EXPAND_FILL);
      count = add_label(*h, "0", 50, UiKit::WHITE, true, "count");
      count->set_align(HAlign::Right);
      count->set_min_size({56, 58});
    };
    row("own_row", UiKit::LIME, p_.own_name, p_.own_dots, p_.own_count);
    row("opponent_row", UiKit::CORAL, p_.opponent_name, p_.opponent_dots, p_.opponent_count);
    p_.own_name->set_text(tr("hud.you"));
    p_.opponent_name->set_text(tr("hud.robot"));
  }
}

// The sudden-death line, the role banner with its hint, the countdown ring and the ready button.
void Hud::build_prompts() {
  p_.sudden = add_label(*this, tr("hud.sudden"), 46, UiKit::CORAL, true, "sudden");
  p_.sudden->set_anchors(0.5f, 0, 0.5f, 0);
  p_.sudden->set_offsets(0, 236, 0, 236);
  p_.sudden->set_visible(false);

  p_.banner = add_label(*this, "", 112, UiKit::LIME, true, "banner");
  p_.banner->set_anchors(0, 0, 1, 0);
  p_.banner->set_offsets(40, 330, -40, 330);
  {
    auto* hp = pill(*this, "hint_pill");
    hp->set_anchors(0.5f, 0, 0.5f, 0);
    hp->set_offsets(0, 486, 0, 486);
    p_.hint = add_label(*hp, "", 40, UiKit::WHITE, false, "hint");
    // The pill is kept apart from its label because set_hint_visible() has to switch both.
    hint_pill_ = hp;
  }

  p_.ring = quiet(add(std::make_unique<TimerRing>()));
  p_.ring->set_visible(false);
  // Gives the ring its first position, so it has to follow the ring's creation.
  set_timer_low(false);

  {
    auto b = UiKit::button(tr("hud.ready"), 60, UiKit::LIME, UiKit::NIGHT, 132, PILL_RADIUS(132));
    b->set_name("gata");
    b->set_anchors(0.5f, 1, 0.5f, 1);
    // 132 high, with its lower edge 96 above the bottom of the screen.
    b->set_offsets(-230, -96 - 132, 230, -96);
    b->pressed.connect(liveness(), [this] { gata_pressed.emit(); });
    p_.gata = add(std::move(b));
    p_.gata->set_visible(false);
  }
}

// The big result word.
void Hud::build_flash() {
  // The word with a soft dark copy under it, so it reads over bright grass;
  // the box is what grows and fades.
  auto* box = quiet(make_child<Control>("flash_box"));
  box->set_anchors(0, 0.5f, 1, 0.5f);
  box->set_offsets(0, -320, 0, 80);
  // Makes the scale in flash_result() grow the word from its middle instead of from a corner.
  box->set_centred_pivot(true);
  flash_box_ = box;
  // Added before the word so that it lies beneath it, shifted by 6 and 12. Both labels fill the
  // same box, so scaling and fading the box moves them together.
  flash_shadow_ = add_label(*box, "", 230, UiKit::NIGHT.with_alpha(0.5f), true, "flash_shadow");
  flash_shadow_->set_preset(Preset::FullRect);
  flash_shadow_->set_offsets(6, 12, 6, 12);
  p_.flash = add_label(*box, "", 230, UiKit::LIME, true, "flash");
  p_.flash->set_preset(Preset::FullRect);
  box->set_visible(false);
}

// The opponent-away and reconnecting notices.
void Hud::build_notices() {
  {
    auto* ap = pill(*this, "away");
    ap->set_anchors(0.5f, 0, 0.5f, 0);
    ap->set_offsets(0, 600, 0, 600);
    p_.away = ap;
    p_.away_text = quiet(ap->add(UiKit::paragraph("", 38, UiKit::WHITE)));
    p_.away_text->set_name("away_text");
    // The width is fixed and the height left at 0, so the text decides how many lines it takes.
    p_.away_text->set_min_size({800, 0});  // wraps: the English line is long
    ap->set_visible(false);
  }

  {
    auto* rp = pill(*this, "reconnecting_pill");
    rp->set_anchors(0.5f, 1, 0.5f, 1);
    rp->set_offsets(0, -420, 0, -420);
    p_.reconnecting = add_label(*rp, tr("hud.reconnecting"), 40, UiKit::CORAL, false, "reconnecting");
    rp->set_visible(false);
  }
}

// The final card: a nearly opaque cover that keeps every touch.
void Hud::build_final_card() {
  auto* card = make_child<Control>("final_card");
  card->set_preset(Preset::FullRect);
  card->set_mouse_filter(MouseFilter::Stop);
  card->on_draw = [](Canvas& c, const Rect& r) {
    c.rect(r, UiKit::NIGHT.with_alpha(0.93f));
    c.radial_gradient({r.w / 2, r.h * 0.3f}, r.w * 0.8f, kit_detail::hex(0x1B2F66).with_alpha(0.7f),
                      UiKit::NIGHT.with_alpha(0));
  };
  p_.card = card;
  // Two columns meeting at the card's middle: the lines above grow upwards and
  // the buttons hang below, so a line that comes later (the rating, a rematch
  // note) never moves a button the player may be reaching for.
  auto* col = quiet(card->make_child<VBox>("final_column"));
  col->set_anchors(0.5f, 0, 0.5f, FINAL_SPLIT);
  col->set_offsets(-410, 0, 410, 0);
  col->set_align(BoxAlign::End);
  col->set_spacing(18);
  auto* buttons = quiet(card->make_child<VBox>("final_buttons"));
  buttons->set_anchors(0.5f, FINAL_SPLIT, 0.5f, 1);
  buttons->set_offsets(-410, FINAL_GAP, 410, 0);
  buttons->set_spacing(18);
  p_.title = add_label(*col, "", 124, UiKit::WHITE, true, "title");
  p_.notice = quiet(col->add(UiKit::paragraph("", 44, UiKit::WHITE)));
  p_.notice->set_name("notice");
  p_.score = add_label(*col, "", 190, UiKit::WHITE, true, "score");
  p_.note = quiet(col->add(UiKit::paragraph("", 38, UiKit::MUTED)));
  p_.note->set_name("note");
  p_.rating = add_label(*col, "", 48, UiKit::LIME, false, "rating");
  p_.unverified = add_label(*col, tr("hud.unverified"), 34, UiKit::CORAL, false, "unverified");
  p_.unverified->set_visible(false);
  // The handler keeps a reference to sig long after btn has returned, so sig has to live as long
  // as the button; a local signal would dangle.
  auto btn = [&](std::unique_ptr<Button> b, const char* name, Signal<>& sig) {
    b->set_name(name);
    b->pressed.connect(liveness(), [&sig] { sig.emit(); });
    return buttons->add(std::move(b));
  };
  p_.rematch = btn(UiKit::button(tr("hud.rematch"), 52, UiKit::LIME, UiKit::NIGHT, 116, PILL_RADIUS(116)), "rematch",
                   rematch_pressed);
  p_.replay = btn(UiKit::ghost_button(tr("hud.replay"), 44, UiKit::WHITE, 104, PILL_RADIUS(104)), "replay",
                  replay_pressed);
  p_.add_friend = btn(UiKit::ghost_button(tr("hud.add_friend"), 44, UiKit::WHITE, 104, PILL_RADIUS(104)), "add_friend",
                      add_friend_pressed);
  p_.menu = btn(UiKit::ghost_button(tr("hud.menu"), 44, UiKit::WHITE, 104, PILL_RADIUS(104)), "menu", menu_pressed);
  // These two stay hidden until set_replay_available() and set_friend_state() say they apply.
  p_.replay->set_visible(false);
  p_.add_friend->set_visible(false);
  card->set_visible(false);
}

// The replay tag: lets touches through (a tap ends the replay below).
void Hud::build_replay_tag() {
  PanelStyle st;
  st.background = UiKit::NIGHT.with_alpha(0.78f);
  st.border = UiKit::LIME.with_alpha(0.6f);
  st.border_width = 3;
  st.radius = 40;
  st.padding[0] = st.padding[2] = 56;
  st.padding[1] = 14;
  st.padding[3] = 22;
  auto* box = quiet(make_child<Panel>(st, "replay_tag"));
  box->set_anchors(0.5f, 1, 0.5f, 1);
  box->set_offsets(0, -110, 0, -110);
  p_.replay_tag = box;
  auto* tag = quiet(box->make_child<VBox>("replay_tag_lines"));
  tag->set_spacing(0);
  p_.replay_tag_title = add_label(*tag, tr("hud.replay_tag"), 84, UiKit::LIME, true, "replay_tag_title");
  p_.replay_tag_skip = add_label(*tag, tr("hud.replay_skip"), 36, UiKit::WHITE, false, "replay_tag_skip");
  box->set_visible(false);
}

// The quick chat, bound to the scoreboard's rows.
void Hud::build_chat() {
  chat_ = add(std::make_unique<QuickChat>());
  chat_->set_visible(false);
  // The chat gets the label pointers themselves, so the scoreboard's name labels must not be
  // replaced later.
  chat_->bind_rows(p_.own_name, p_.opponent_name);
  chat_->send_requested.connect(liveness(), [this](const std::string& id) { chat_send.emit(id); });
}

// The exit button (a drawn cross: the fonts have no "✕") and its card, a dimmed cover that takes every touch.
void Hud::build_exit() {
  {
    auto b = UiKit::ghost_button("", 40, UiKit::WHITE, EXIT_SIDE, PILL_RADIUS(EXIT_SIDE));
    b->set_name("exit_button");
    b->set_min_size({EXIT_SIDE, EXIT_SIDE});
    b->set_anchors(0, 0, 0, 0);
    b->set_offsets(EDGE, TOP, EDGE + EXIT_SIDE, TOP + EXIT_SIDE);
    b->on_draw = [](Canvas& c, const Rect& r) {
      // The arms reach 17% of the side from the centre, about 18 for a side of 104, so the cross
      // scales with the button.
      const float cx = r.x + r.w / 2, cy = r.y + r.h / 2, d = r.w * 0.17f;
      c.line({cx - d, cy - d}, {cx + d, cy + d}, UiKit::WHITE, 7);
      c.line({cx - d, cy + d}, {cx + d, cy - d}, UiKit::WHITE, 7);
    };
    b->pressed.connect(liveness(), [this] { exit_requested.emit(); });
    p_.exit_button = add(std::move(b));
    p_.exit_button->set_visible(false);
  }

  // Exit card: a dimmed cover that takes every touch, with its question.
  {
    auto* card = make_child<Control>("exit_card");
    card->set_preset(Preset::FullRect);
    card->set_mouse_filter(MouseFilter::Stop);
    card->on_draw = [](Canvas& c, const Rect& r) { c.rect(r, Color(0.01f, 0.02f, 0.06f, 0.66f)); };
    p_.exit_card = card;
    auto* centre = quiet(card->make_child<Center>("exit_centre"));
    centre->set_preset(Preset::FullRect);
    auto panel = UiKit::panel(UiKit::NIGHT_2, 40);
    PanelStyle st = panel->style();
    st.border = UiKit::darken(UiKit::MUTED, 0.3f);
    st.border_width = 2;
    st.padding[0] = st.padding[2] = 48;
    st.padding[1] = 52;
    st.padding[3] = 48;
    panel->set_style(st);
    panel->set_mouse_filter(MouseFilter::Stop);
    auto* pn = centre->add(std::move(panel));
    auto* col = quiet(pn->make_child<VBox>("exit_column"));
    col->set_min_size({800, 0});
    col->set_spacing(24);
    p_.exit_title = add_label(*col, tr("hud.exit_title"), 74, UiKit::WHITE, true, "exit_title");
    p_.exit_paragraph = quiet(col->add(UiKit::paragraph("", 40, UiKit::MUTED)));
    p_.exit_paragraph->set_name("exit_paragraph");
    col->add(UiKit::spacer(12, false));
    auto* row = quiet(col->make_child<HBox>("exit_buttons"));
    row->set_spacing(24);
    auto leave = UiKit::button(tr("hud.exit_leave"), 48, UiKit::CORAL, UiKit::NIGHT, 112, PILL_RADIUS(112));
    leave->set_name("exit_leave");
    leave->set_h_flags(EXPAND_FILL);
    leave->pressed.connect(liveness(), [this] {
      // The card closes before the signal goes out, so a listener already finds
      // exit_confirm_visible() false, and nothing here touches the HUD after the emit.
      hide_exit_confirm();
      exit_confirmed.emit();
    });
    p_.exit_leave = row->add(std::move(leave));
    auto stay = UiKit::ghost_button(tr("hud.exit_stay"), 48, UiKit::WHITE, 112, PILL_RADIUS(112));
    stay->set_name("exit_stay");
    stay->set_h_flags(EXPAND_FILL);
    // Staying needs no signal: the question just closes.
    stay->pressed.connect(liveness(), [this] { hide_exit_confirm(); });
    p_.exit_stay = row->add(std::move(stay));
    card->set_visible(false);
  }
}

// ---- scoreboard ----

void Hud::set_score(const std::vector<KickRecord>& kicks, const Score& score, bool sudden_death) {
  // The dots are rebuilt from the whole list on every call, in kick order. A scores, B misses, A
  // misses gives own {true, false} and opponent {false}. The numbers come from score and are not
  // counted from kicks, so the caller must pass a matching pair.
  std::vector<bool> own, opp;
  for (const KickRecord& k : kicks) (k.side == Side::A ? own : opp).push_back(k.scored);
  p_.own_dots->set_results(std::move(own));
  p_.opponent_dots->set_results(std::move(opp));
  p_.own_count->set_text(std::to_string(score.A));
  p_.opponent_count->set_text(std::to_string(score.B));
  p_.sudden->set_visible(sudden_death);
}

void Hud::set_score_slots(int own, int opponent) {
  p_.own_dots->set_min_slots(own);
  p_.opponent_dots->set_min_slots(opponent);
}

void Hud::set_opponent_name(std::string name) { fit_name(*p_.opponent_name, std::move(name)); }

void Hud::set_scoreboard_visible(bool on) { p_.scoreboard->set_visible(on); }

// ---- prompts ----

void Hud::show_role(Role role) {
  const bool shoots = role == Role::Shooter;
  p_.banner->set_text(tr(shoots ? "hud.you_shoot" : "hud.you_save"));
  p_.banner->set_color(UiKit::LIME);
  p_.hint->set_text(tr(shoots ? "hud.swipe_shoot" : "hud.swipe_save"));
  p_.banner->set_visible(true);
  set_hint_visible(true);
}

// Any word other than "shooter" counts as the keeper, the empty one included.
void Hud::show_role(std::string_view role) { show_role(role == "shooter" ? Role::Shooter : Role::Keeper); }

void Hud::show_message(std::string text) {
  // The banner is emptied, not hidden, so no old role stands above the message; show_role() sets
  // its text again.
  p_.banner->set_text("");
  p_.hint->set_text(std::move(text));
  set_hint_visible(true);
}

void Hud::hide_prompts() {
  p_.banner->set_visible(false);
  set_hint_visible(false);
}

// Label and pill go together, or an empty dark pill would stay on the pitch.
void Hud::set_hint_visible(bool on) {
  p_.hint->set_visible(on);
  hint_pill_->set_visible(on);
}

// ---- countdown ring ----

void Hud::set_timer(bool visible, float fraction, double seconds) {
  p_.ring->set_visible(visible);
  // While hidden the ring ignores the values passed in and keeps its last ones.
  if (visible) p_.ring->set_time(fraction, seconds);
}

// Chooses between two places on the right edge. The low one is lifted by 180: with a margin of 32
// and a side of 150, the ring spans 212 to 362 above the bottom.
void Hud::set_timer_low(bool low) {
  if (low) {
    p_.ring->set_anchors(1, 1, 1, 1);
    p_.ring->set_offsets(-EDGE - RING, -EDGE - RING - 180, -EDGE, -EDGE - 180);
  } else {
    p_.ring->set_anchors(1, 0, 1, 0);
    p_.ring->set_offsets(-EDGE - RING, TOP, -EDGE, TOP + RING);
  }
}

ScreenRect Hud::timer_rect() const { return to_screen(*p_.ring); }
bool Hud::timer_visible() const { return p_.ring->visible(); }

// ---- ready button ----

void Hud::show_gata(bool on) { p_.gata->set_visible(on); }
bool Hud::gata_visible() const { return p_.gata->visible(); }
ScreenRect Hud::gata_rect() const { return to_screen(*p_.gata); }

// ---- stroke trail ----

void Hud::show_ghost(std::span<const Point2> points) { ghost_.assign(points.begin(), points.end()); }

void Hud::clear_ghost() { ghost_.clear(); }

void Hud::draw_ghost(Canvas& c) {
  if (ghost_.size() < 1) return;
  // Window pixels to this control's space, into a kept buffer.
  const Affine inv = screen_transform().inverse();
  ghost_local_.resize(ghost_.size());
  for (std::size_t i = 0; i < ghost_.size(); ++i)
    ghost_local_[i] = inv.apply({static_cast<float>(ghost_[i].x), static_cast<float>(ghost_[i].y)});
  const Color col = UiKit::LIME.with_alpha(0.5f);
  // A line needs two points, so a stroke of one point is drawn as a disc of 14, half the line's
  // width of 28, to look equally thick.
  if (ghost_local_.size() == 1) c.disc(ghost_local_[0], 14, col);
  else c.polyline(ghost_local_, col, 28);
}

// ---- result flash ----

std::string Hud::outcome_text(std::string_view o) {
  if (o == "goal") return tr("hud.goal");
  // Both kinds of save share one word. An outcome with no text of its own falls through and is
  // shown as its raw name in capitals.
  if (o == "save_catch" || o == "save_parry") return tr("hud.save");
  if (o == "post") return tr("hud.post");
  if (o == "miss") return tr("hud.miss");
  if (o == "blocked") return tr("hud.blocked");
  std::string up(o);
  // The cast to unsigned char is needed because toupper() is undefined for negative values, which
  // a plain char can hold.
  for (char& ch : up) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return up;
}

std::string Hud::outcome_text(Outcome o) { return outcome_text(to_string(o)); }

std::string Hud::opponent_fallback() { return tr("hud.opponent"); }

void Hud::flash_result(Outcome outcome, bool good) { flash_result(to_string(outcome), good); }

void Hud::flash_result(std::string_view outcome, bool good) {
  Control* f = flash_box_;
  p_.flash->set_text(outcome_text(outcome));
  p_.flash->set_color(good ? UiKit::LIME : UiKit::CORAL);
  flash_shadow_->set_text(p_.flash->text());
  // The starting look is set directly, so a word replaced halfway through its fade is back at full
  // opacity before the new tween takes its first step.
  f->set_scale(FLASH_START_SCALE);
  f->set_opacity(1.f);
  f->set_visible(true);
  // An old tween left running would fight the new one over scale and opacity, and its last step
  // would hide the new word too early.
  if (flash_anim_) flash_anim_->kill();
  flash_anim_.reset();
  // Outside the tree there is no tween, so the word stays up at its starting scale until
  // hide_flash().
  if (!tree()) return;
  flash_anim_ = tree()->create_tween(f);
  // Runs in real time, so slow motion in the match does not stretch the word.
  flash_anim_->set_ignore_time_scale(true);
  flash_anim_->to([f](float s) { f->set_scale(s); }, FLASH_START_SCALE, FLASH_PEAK_SCALE, FLASH_GROW_S, Ease::BackOut)
      .to([f](float s) { f->set_scale(s); }, FLASH_PEAK_SCALE, 1.f, FLASH_SETTLE_S, Ease::QuadOut)
      .delay(FLASH_HOLD_S)
      .to([f](float a) { f->set_opacity(a); }, 1.f, 0.f, FLASH_FADE_S, Ease::QuadIn)
      .call([f] { f->set_visible(false); });
}

void Hud::hide_flash() {
  // The tween has to go as well, or it would keep changing the hidden box.
  if (flash_anim_) flash_anim_->kill();
  flash_anim_.reset();
  flash_box_->set_visible(false);
}

bool Hud::flash_visible() const { return flash_box_->visible(); }
float Hud::flash_scale() const { return flash_box_->scale().x; }
float Hud::flash_opacity() const { return flash_box_->opacity(); }

// ---- online status ----

void Hud::set_away(bool active, double seconds) {
  p_.away->set_visible(active);
  if (!active) return;
  // Rounds up, so 4.2 shows 5 and 0 appears just at the end. The tiny subtraction stops a float
  // error such as 5.0000000001 from showing 6, and zero or a negative time shows 0.
  const long long s = seconds > 0 ? static_cast<long long>(std::ceil(seconds - 1e-9)) : 0;
  p_.away_text->set_text(tr("hud.away", {{"s", s}}));
}

// p_.reconnecting is the label; its parent is the pill, which has to be switched so the dark
// background goes too.
void Hud::set_reconnecting(bool on) { as_control(p_.reconnecting->parent())->set_visible(on); }

// ---- final card ----

std::string Hud::score_text(const Score& s) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d \u2013 %d", s.A, s.B);
  return buf;
}

std::string Hud::elo_text(int delta) {
  char buf[128];
  // The sign is written separately from the absolute value, so a loss gets the typographic minus
  // and not a hyphen as well: -12 ends in "−12", and 0 ends in "+0".
  std::snprintf(buf, sizeof buf, "%s %s%d", tr("hud.elo").c_str(), delta >= 0 ? "+" : "\u2212", std::abs(delta));
  return buf;
}

void Hud::fade_card_in(double seconds) {
  Control* card = p_.card;
  card->set_visible(true);
  // Part of the fade so that whichever way the card comes up, a new result, a notice or the end of
  // a replay, the chat panel moves clear of its buttons.
  card_shown_chat();
  card->set_opacity(0.f);
  // A fade still running would go on writing its own opacity over the new one.
  if (card_anim_) card_anim_->kill();
  card_anim_.reset();
  // Without a tree nothing would advance the fade and the card would stay invisible, so it goes
  // straight to opaque.
  if (!tree()) {
    card->set_opacity(1.f);
    return;
  }
  card_anim_ = tree()->create_tween(card);
  card_anim_->set_ignore_time_scale(true);
  card_anim_->to([card](float a) { card->set_opacity(a); }, 0.f, 1.f, seconds, Ease::QuadOut);
}

// Takes a translation key, not a text; an empty key hides the line.
void Hud::set_note(std::string_view key) {
  p_.note->set_visible(!key.empty());
  if (!key.empty()) p_.note->set_text(tr(key));
}

void Hud::show_final(const Score& score, Winner winner, std::optional<int> rating_change, std::string_view reason) {
  show_final(score, to_string(winner), rating_change, reason);
}

void Hud::show_final(const Score& score, std::string_view winner, std::optional<int> rating_change,
                     std::string_view reason) {
  // An earlier notice may have left this set, and set_rematch() would then never show the note of
  // an offer.
  notice_mode_ = false;
  // The card is reused, so everything an earlier notice, replay or match may have left on show is
  // put back before the new result is filled in.
  hide_prompts();
  p_.ring->set_visible(false);
  p_.gata->set_visible(false);
  p_.away->set_visible(false);
  p_.unverified->set_visible(false);
  p_.notice->set_visible(false);
  p_.title->set_visible(true);
  p_.score->set_visible(true);
  p_.rematch->set_visible(true);
  p_.replay->set_visible(false);
  p_.replay_tag->set_visible(false);
  set_friend_state("");

  // Being aborted goes before any winner. A winner that is neither "A" nor "B" is shown as a draw.
  if (reason == "aborted") {
    p_.title->set_text(tr("hud.aborted"));
    p_.title->set_color(UiKit::WHITE);
  } else if (winner == "A") {
    p_.title->set_text(tr("hud.won"));
    p_.title->set_color(UiKit::LIME);
  } else if (winner == "B") {
    p_.title->set_text(tr("hud.lost"));
    p_.title->set_color(UiKit::CORAL);
  } else {
    p_.title->set_text(tr("hud.draw"));
    p_.title->set_color(UiKit::WHITE);
  }
  p_.score->set_text(score_text(score));
  // Kept in a member because a rematch offer takes over the same line and set_rematch() has to put
  // this note back later. Without a forfeit it is empty, which hides the line.
  final_note_ = reason == "forfeit" ? (winner == "A" ? "hud.forfeit_win" : "hud.forfeit_loss") : "";
  set_note(final_note_);
  set_elo_change(rating_change);
  rematch_state_ = "";  // a fresh card: no note of an offer to restore
  set_rematch("");
  fade_card_in(CARD_FADE_S);
}

void Hud::show_notice(std::string text) {
  // From here on set_rematch() leaves the note line alone, until show_final() clears the flag.
  notice_mode_ = true;
  hide_prompts();
  p_.ring->set_visible(false);
  p_.gata->set_visible(false);
  p_.away->set_visible(false);
  set_reconnecting(false);
  // A notice replaces the result, so all its lines and the buttons tied to it are hidden; the menu
  // button stays as the way out.
  p_.title->set_visible(false);
  p_.score->set_visible(false);
  p_.note->set_visible(false);
  p_.rating->set_visible(false);
  p_.rematch->set_visible(false);
  p_.replay->set_visible(false);
  p_.replay_tag->set_visible(false);
  set_friend_state("");
  final_note_.clear();
  p_.notice->set_text(std::move(text));
  p_.notice->set_visible(true);
  // A second notice changes the text in place; fading again would make a card already on show
  // blink.
  if (!p_.card->visible()) fade_card_in(CARD_FADE_S);
}

void Hud::set_unverified(bool on) { p_.unverified->set_visible(on); }

void Hud::hide_final() {
  if (card_anim_) card_anim_->kill();
  card_anim_.reset();
  p_.card->set_visible(false);
  p_.replay->set_visible(false);
  p_.replay_tag->set_visible(false);
  // The panel was moved up for the card's buttons and goes back to its usual place.
  chat_->reset_panel_place();
}

bool Hud::final_visible() const { return p_.card->visible(); }

void Hud::set_replay_available(bool on) { p_.replay->set_visible(on); }

void Hud::set_elo_change(std::optional<int> delta) {
  // No value hides the line, as opposed to a change of 0, which is shown in the colour of a gain.
  p_.rating->set_visible(delta.has_value());
  if (!delta) return;
  p_.rating->set_text(elo_text(*delta));
  p_.rating->set_color(*delta >= 0 ? UiKit::LIME : UiKit::CORAL);
}

// "waiting" and "closed" turn the button off, "offered" turns it into an accept button, and any
// other state, the empty one included, gives the plain rematch button.
void Hud::set_rematch(std::string_view state) {
  // Has to be read before the next line overwrites it: it tells whether the note on show belongs
  // to an offer that has now gone.
  const bool was_offered = rematch_state_ == "offered";
  rematch_state_ = std::string(state);
  Button& b = *p_.rematch;
  if (state == "waiting") {
    b.set_text(tr("hud.rematch_wait"));
    UiKit::set_enabled(b, false);
  } else if (state == "offered") {
    b.set_text(tr("hud.rematch_accept"));
    UiKit::set_enabled(b, true);
  } else if (state == "closed") {
    b.set_text(tr("hud.rematch_closed"));
    UiKit::set_enabled(b, false);
  } else {
    b.set_text(tr("hud.rematch"));
    UiKit::set_enabled(b, true);
  }
  if (notice_mode_) return;  // a notice card shows no notes
  // After a forfeit win, for example, an offer replaces the forfeit note, and when the state moves
  // on from "offered" that note returns. Other changes of state leave the line untouched.
  if (state == "offered") set_note("hud.rematch_offer");
  else if (was_offered) set_note(final_note_);  // the offer is gone: so is its note
}

// Of the four known states just "can" leaves the button enabled; the other three only inform. Any
// other state, such as the "" that a fresh card passes, leaves key null and hides the button.
void Hud::set_friend_state(std::string_view state) {
  friend_state_ = std::string(state);
  Button& b = *p_.add_friend;
  const char* key = nullptr;
  bool enabled = false;
  if (state == "can") {
    key = "hud.add_friend";
    enabled = true;
  } else if (state == "sending") {
    key = "hud.friend_sending";
  } else if (state == "sent") {
    key = "hud.friend_sent";
  } else if (state == "friends") {
    key = "hud.friend_already";
  }
  b.set_visible(key != nullptr);
  if (!key) return;
  b.set_text(tr(key));
  UiKit::set_enabled(b, enabled);
}

// ---- replay ----

void Hud::show_replay_mode(bool on, bool restore_final) {
  // Turning the replay on takes the card away but keeps its contents, so turning it off with
  // restore_final brings the same card back. Without restore_final just the tag goes.
  p_.replay_tag->set_visible(on);
  if (on) {
    if (card_anim_) card_anim_->kill();
    card_anim_.reset();
    p_.card->set_visible(false);
    chat_->reset_panel_place();
    // A result word still fading from the match would otherwise lie over the replay.
    hide_flash();
  } else if (restore_final) {
    fade_card_in(CARD_RESTORE_FADE_S);
  }
}

// ---- chat ----

// A panel opened for the match would lie over the card's buttons: it closes, and opens
// again above them, over the card's lines, which only inform.
void Hud::card_shown_chat() {
  chat_->close_panel();
  // FINAL_SPLIT is where the card's lines end and its buttons begin, so the two layouts have to
  // use the same value.
  chat_->place_panel_above(FINAL_SPLIT, FINAL_GAP / 2);
}

void Hud::set_chat_enabled(bool on) {
  chat_->set_visible(on);
  // Closing the panel here means that switching the chat on again does not bring back a panel left
  // open.
  if (!on) chat_->close_panel();
}

// ---- exit ----

void Hud::set_exit_available(bool on) {
  // Safe to call every frame with the same value: an open question is not disturbed.
  if (on == exit_available_) return;
  exit_available_ = on;
  p_.exit_button->set_visible(on);
  // The question must not outlive the button that led to it.
  if (!on) hide_exit_confirm();
}

ScreenRect Hud::exit_rect() const { return to_screen(*p_.exit_button); }

void Hud::show_exit_confirm(std::string text) {
  // The fixed texts are fetched at every opening, which is why retext() does not need to cover
  // this card.
  p_.exit_title->set_text(tr("hud.exit_title"));
  p_.exit_leave->set_text(tr("hud.exit_leave"));
  p_.exit_stay->set_text(tr("hud.exit_stay"));
  p_.exit_paragraph->set_text(std::move(text));
  p_.exit_card->set_visible(true);
}

void Hud::hide_exit_confirm() { p_.exit_card->set_visible(false); }
bool Hud::exit_confirm_visible() const { return p_.exit_card->visible(); }
std::string Hud::exit_text() const { return p_.exit_paragraph->text(); }

// ---- language ----

void Hud::retext() {
  // Covers labels with a fixed key. Texts picked by a call, such as the role banner or the
  // result's title, keep their wording until that call is made again.
  p_.own_name->set_text(tr("hud.you"));
  p_.sudden->set_text(tr("hud.sudden"));
  p_.gata->set_text(tr("hud.ready"));
  p_.reconnecting->set_text(tr("hud.reconnecting"));
  p_.menu->set_text(tr("hud.menu"));
  p_.replay->set_text(tr("hud.replay"));
  p_.unverified->set_text(tr("hud.unverified"));
  p_.replay_tag_title->set_text(tr("hud.replay_tag"));
  p_.replay_tag_skip->set_text(tr("hud.replay_skip"));
  // Copies are needed: the setters take views and assign to these very members, so a view of the
  // member would be left pointing at replaced text.
  const std::string rematch = rematch_state_, friends = friend_state_;
  // Setting the same state again translates the button and, for an open offer, the note as well.
  set_rematch(rematch);
  set_friend_state(friends);
}

void Hud::on_enter_tree() {
  Control::on_enter_tree();
  // Zero means not registered, so entering twice does not add a second listener.
  if (!tr_listener_) tr_listener_ = Tr::instance().changed.add([this] { retext(); });
}

void Hud::on_exit_tree() {
  if (tr_listener_) Tr::instance().changed.remove(tr_listener_);
  // Cleared so that the destructor does not remove it again and the next entry registers anew.
  tr_listener_ = 0;
  Control::on_exit_tree();
}

}  // namespace zp
