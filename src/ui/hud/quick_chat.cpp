/*
 * Builds the bubbles, the phrase panel and the round button once, as children, and afterwards only
 * shows, hides, moves and retexts them. A phrase press runs through try_send, which stamps the
 * clock, emits the id and starts the cooldown; process then counts it down frame by frame and
 * frees the buttons. Incoming phrases skip the cooldown and fill the other bubble through the same
 * show_bubble and place. The cooldown is held twice: last_sent_ decides whether a send is allowed,
 * while cooling_ and arc_fraction_ follow it for the drawing and the disabled buttons.
 */
#include "ui/hud/quick_chat.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <limits>

#include "engine/scene/scene_tree.hpp"
#include "engine/scene/tween.hpp"
#include "engine/ui/containers.hpp"
#include "engine/ui/widgets.hpp"
#include "i18n/tr.hpp"
#include "settings/settings.hpp"
#include "ui/kit/ui_kit.hpp"

namespace zp {

using eng::Button;
using eng::Canvas;
using eng::Ease;
using eng::EXPAND_FILL;
using eng::Grid;
using eng::Label;
using eng::Liveness;
using eng::MouseFilter;
using eng::Panel;
using eng::PanelStyle;
using eng::Preset;
using eng::Rect;
using eng::SHRINK_CENTER;
using eng::Size2;
using eng::VBox;
using eng::Vec2;

namespace {
constexpr float CHAT_BUTTON = 124;
constexpr float MARGIN = 40;
// Seconds below this count as none left: 3.3 s after a send, the sum of two
// clock readings may fall a hair short.
constexpr double TIME_EPS = 1e-6;

// The label has to stay the first child, as the constructor fetches it with child(0) and an
// unchecked cast. With all anchors at 0, place can give plain offsets from the widget's top left
// corner.
std::unique_ptr<Panel> make_bubble(Color border) {
  PanelStyle st;
  st.background = UiKit::NIGHT.with_alpha(0.94f);
  st.border = border;
  st.border_width = 4;
  st.radius = 30;
  st.padding[0] = st.padding[2] = 28;
  st.padding[1] = st.padding[3] = 14;
  auto p = std::make_unique<Panel>(st, "bubble");
  p->set_mouse_filter(MouseFilter::Ignore);
  p->set_anchors(0, 0, 0, 0);
  p->set_visible(false);
  auto l = UiKit::label("", 38, UiKit::WHITE);
  l->set_mouse_filter(MouseFilter::Ignore);
  p->add(std::move(l));
  return p;
}
}  // namespace

// A last send at minus infinity makes the time since then infinite, so the first phrase passes
// even at clock 0.
QuickChat::QuickChat() : Control("quick_chat"), last_sent_(-std::numeric_limits<double>::infinity()) {
  set_preset(Preset::FullRect);
  set_mouse_filter(MouseFilter::Ignore);

  own_.box = add(make_bubble(UiKit::LIME));
  own_.box->set_name("own_bubble");
  own_.text = static_cast<Label*>(own_.box->child(0));
  own_.fallback = OWN_FALLBACK;
  opp_.box = add(make_bubble(UiKit::CORAL));
  opp_.box->set_name("opponent_bubble");
  opp_.text = static_cast<Label*>(opp_.box->child(0));
  opp_.fallback = OPPONENT_FALLBACK;

  // The phrase panel, growing upwards from just above the chat button.
  PanelStyle ps;
  ps.background = UiKit::NIGHT.with_alpha(0.96f);
  ps.border = UiKit::darken(UiKit::MUTED, 0.3f);
  ps.border_width = 2;
  ps.radius = 36;
  for (float& p : ps.padding) p = 32;
  panel_ = make_child<Panel>(ps, "chat_panel");
  panel_->set_mouse_filter(MouseFilter::Stop);  // a tap between buttons is no stroke
  // The panel is still empty here, so the height measured is not the final one; toggle_panel
  // measures again before opening.
  reset_panel_place();
  panel_->set_visible(false);
  auto* col = panel_->make_child<VBox>("chat_column");
  col->set_spacing(22);
  auto* grid = col->make_child<Grid>(2, "phrases");
  grid->set_spacing(18, 18);
  for (std::size_t i = 0; i < PHRASES.size(); ++i) {
    auto b = UiKit::ghost_button(text_for(PHRASES[i]), 36, UiKit::WHITE, 100, 34);
    b->set_font(UiKit::body_font(900), 36);
    b->set_h_flags(EXPAND_FILL);
    b->set_name(std::string(PHRASES[i]));
    const std::string id(PHRASES[i]);
    b->pressed.connect(liveness(), [this, id] { try_send(id); });
    phrases_[i] = grid->add(std::move(b));
  }
  auto chip = UiKit::chip(tr("chat.hide_opponent"), Settings::instance().hide_opp_chat());
  chip->set_h_flags(SHRINK_CENTER);
  chip->toggled.connect(liveness(), [this](bool on) { set_hide_opponent(on); });
  chip_ = col->add(std::move(chip));

  // The round chat button with its drawn icon.
  // Corners just under half the side: meeting corners seam a translucent fill.
  auto cb = UiKit::ghost_button("", 40, UiKit::WHITE, CHAT_BUTTON, CHAT_BUTTON / 2 - 4);
  cb->set_name("chat_button");
  cb->set_min_size({CHAT_BUTTON, CHAT_BUTTON});
  cb->set_anchors(0, 1, 0, 1);
  // Anchored to the bottom left corner: x runs from 40 to 164, y from 164 to 40 above the bottom
  // edge.
  cb->set_offsets(MARGIN, -MARGIN - CHAT_BUTTON, MARGIN + CHAT_BUTTON, -MARGIN);
  cb->on_draw = [this](Canvas& c, const Rect& r) { draw_icon(c, r); };
  cb->pressed.connect(liveness(), [this] { toggle_panel(); });
  chat_button_ = add(std::move(cb));
}

// The listener holds a bare this, so it must not outlive the widget. on_exit_tree zeroes the
// handle, which keeps it from being removed twice.
QuickChat::~QuickChat() {
  if (tr_listener_) Tr::instance().changed.remove(tr_listener_);
}

bool QuickChat::is_phrase(std::string_view id) {
  return std::find(PHRASES.begin(), PHRASES.end(), id) != PHRASES.end();
}

std::string QuickChat::text_for(std::string_view id) {
  if (!is_phrase(id)) return {};
  return tr(std::string("chat.").append(id));
}

// The rows belong to someone else and may go first, so each pointer is kept with its liveness, and
// place asks that before touching the row.
void QuickChat::bind_rows(Control* own, Control* opponent) {
  own_.row = own;
  own_.row_life = own ? own->liveness() : Liveness();
  opp_.row = opponent;
  opp_.row_life = opponent ? opponent->liveness() : Liveness();
}

// The chip is read from the settings at each toggle, since the setting can change without it. The
// place is worked out again before opening because new texts can change the panel's height.
void QuickChat::toggle_panel() {
  chip_->set_selected(Settings::instance().hide_opp_chat());
  if (!panel_->visible()) apply_panel_place();
  panel_->set_visible(!panel_->visible());
}

void QuickChat::close_panel() { panel_->set_visible(false); }

void QuickChat::place_panel_above(float anchor, float offset) {
  panel_anchor_ = anchor;
  panel_offset_ = offset;
  apply_panel_place();
}

// A box too small for its content grows from its anchor, downwards but for the bottom
// edge and the centre: the top is set from the panel's height, so it grows upwards anywhere.
void QuickChat::apply_panel_place() {
  const float h = panel_->min_size().h;
  panel_->set_anchors(0, panel_anchor_, 1, panel_anchor_);
  panel_->set_offsets(MARGIN, panel_offset_ - h, -MARGIN, panel_offset_);
}

// The button's top is 164 above the bottom edge; 24 more of gap makes the offset -188. A panel 500
// high then spans -688 to -188.
void QuickChat::reset_panel_place() { place_panel_above(1, -(MARGIN + CHAT_BUTTON + 24)); }

bool QuickChat::panel_open() const { return panel_->visible(); }

double QuickChat::now() const { return tree() ? tree()->wall_time() : 0.0; }

double QuickChat::cooldown_left() const { return cooldown_left(now()); }

// Sent at 10 s and asked at 12 s, this gives 1.3. Remainders within TIME_EPS become exactly 0,
// which try_send and process both rely on.
double QuickChat::cooldown_left(double t) const {
  const double left = COOLDOWN_S - (t - last_sent_);
  return left > TIME_EPS ? left : 0.0;
}

bool QuickChat::try_send(std::string_view id) { return try_send(id, now()); }

// False means an unknown id or a running cooldown, and nothing has changed. The time is stamped
// before the signal goes out, so a listener that sends again at the same time is refused.
bool QuickChat::try_send(std::string_view id, double t) {
  if (!is_phrase(id) || cooldown_left(t) > 0) return false;
  last_sent_ = t;
  const std::string sid(id);
  // A listener may destroy this widget. The token is taken before the emit, and if it has died no
  // member may be touched; the result is still true, as the phrase went out.
  Liveness life = liveness();
  send_requested.emit(sid);
  if (!life.alive()) return true;
  close_panel();
  show_bubble(own_, text_for(sid));
  cooling_ = true;
  arc_fraction_ = 1.f;
  set_buttons_enabled(false);
  return true;
}

// Only known ids are turned into text, so a bubble never shows words supplied by the other side.
// False when the phrase is not shown.
bool QuickChat::show_incoming(std::string_view id) {
  if (!is_phrase(id) || Settings::instance().hide_opp_chat()) return false;
  show_bubble(opp_, text_for(id));
  return true;
}

// Also hides a bubble already up, not just later ones. The chip is set as well, for calls that did
// not come from it.
void QuickChat::set_hide_opponent(bool on) {
  Settings::instance().set_value("hide_opp_chat", on);
  if (on) hide_bubble(opp_);
  chip_->set_selected(on);
}

bool QuickChat::own_bubble_visible() const { return own_.box->visible(); }
bool QuickChat::opponent_bubble_visible() const { return opp_.box->visible(); }
std::string QuickChat::own_bubble_text() const { return own_.text->text(); }
std::string QuickChat::opponent_bubble_text() const { return opp_.text->text(); }

void QuickChat::set_buttons_enabled(bool on) {
  // The round button keeps full opacity: its greyed icon and the arc say it.
  chat_button_->set_disabled(!on);
  for (Button* b : phrases_) UiKit::set_enabled(*b, on);
}

// Opacity and scale are reset because a tween cut short may have left the box half faded or half
// grown. The bubble is placed at once and again in the next process, in case a layout moves the
// row in between.
void QuickChat::show_bubble(Bubble& b, std::string text) {
  b.text->set_text(std::move(text));
  b.box->set_opacity(1.f);
  b.box->set_scale(1.f);
  b.box->set_visible(true);
  place(b);
  replace_next_frame_ = true;
  // Without the kill, the previous phrase's fade would run on and hide the new one early.
  if (b.anim) b.anim->kill();
  b.anim.reset();
  // Outside a tree there is no tween, so the bubble stays up at full size until it is hidden.
  if (!tree()) return;
  Panel* box = b.box;
  box->set_scale(0.7f);
  b.anim = tree()->create_tween(box);
  // Keeps the bubble's time independent of slow motion, as the cooldown is. Grow, hold and fade
  // sum to 0.15 + 2.5 + 0.3 = 2.95 s, less than the 3.3 s between sends.
  b.anim->set_ignore_time_scale(true);
  b.anim->to([box](float s) { box->set_scale(s); }, 0.7f, 1.f, GROW_S, Ease::BackOut)
      .delay(BUBBLE_S)
      .to([box](float a) { box->set_opacity(a); }, 1.f, 0.f, FADE_S)
      .call([box] { box->set_visible(false); });
}

void QuickChat::hide_bubble(Bubble& b) {
  if (b.anim) b.anim->kill();
  b.anim.reset();
  b.box->set_visible(false);
}

void QuickChat::place(Bubble& b) {
  // Natural size, measured now: the panel's own minimum is cached by the
  // last layout and would still hold the previous text.
  const PanelStyle& st = b.box->style();
  const Size2 m = b.text->min_size();
  const float w = m.w + st.padding[0] + st.padding[2];
  const float h = m.h + st.padding[1] + st.padding[3];
  Vec2 at = b.fallback;
  if (b.row && b.row_life.alive() && b.row->visible_in_tree()) {
    const Rect rr = b.row->ui_rect();
    const Rect me = ui_rect();
    // The minimum width wins when the row's text has outgrown its last laid-out rectangle, so the
    // bubble does not cover the name.
    const float rw = std::max(rr.w, b.row->min_size().w);
    // Made relative to this widget and centred on the row's height. A row at x 60, y 20, sized 200
    // by 40, puts a bubble 80 high at x 272, y 0, with the widget at the origin.
    at = {rr.x - me.x + rw + BUBBLE_GAP, rr.y - me.y + rr.h / 2 - h / 2};
  }
  b.box->set_offsets(at.x, at.y, at.x + w, at.y + h);
  // The pivot is the middle of the left edge, so the bubble grows out from the name's side.
  b.box->set_pivot({0, h / 2});
}

void QuickChat::process(double) {
  if (replace_next_frame_) {
    replace_next_frame_ = false;
    if (own_.box->visible()) place(own_);
    if (opp_.box->visible()) place(opp_);
  }
  if (!cooling_) return;
  // With 1.65 s left the fraction is 0.5. The buttons come back on the first frame for which
  // cooldown_left gives 0, the same test try_send uses.
  const double left = cooldown_left();
  arc_fraction_ = static_cast<float>(left / COOLDOWN_S);
  if (left <= 0) {
    cooling_ = false;
    arc_fraction_ = 0;
    set_buttons_enabled(true);
  }
}

void QuickChat::on_enter_tree() {
  Control::on_enter_tree();
  // A handle of 0 means not registered; the check stops a second entry from adding the listener
  // twice.
  if (!tr_listener_) tr_listener_ = Tr::instance().changed.add([this] { retext(); });
}

void QuickChat::on_exit_tree() {
  if (tr_listener_) Tr::instance().changed.remove(tr_listener_);
  tr_listener_ = 0;
  Control::on_exit_tree();
}

// A bubble already showing keeps its words in the old language.
void QuickChat::retext() {
  for (std::size_t i = 0; i < PHRASES.size(); ++i) phrases_[i]->set_text(text_for(PHRASES[i]));
  chip_->set_text(tr("chat.hide_opponent"));
}

void QuickChat::draw_icon(Canvas& c, const Rect& r) const {
  const Color ink = cooling_ ? UiKit::MUTED.with_alpha(0.55f) : UiKit::WHITE;
  const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
  const float bw = r.w * 0.44f, bh = r.h * 0.32f;
  const Rect body{cx - bw / 2, cy - bh / 2 - r.h * 0.04f, bw, bh};
  c.rounded_rect(body, bh * 0.42f, ink);
  const Vec2 tail[3] = {{body.x + bw * 0.22f, body.y + bh - 1},
                        {body.x + bw * 0.48f, body.y + bh - 1},
                        {body.x + bw * 0.16f, body.y + bh + r.h * 0.12f}};
  c.polygon(tail, ink);
  // Three dots inside, in the button's own colour.
  const Color dot = UiKit::NIGHT_2;
  for (int i = -1; i <= 1; ++i) c.disc({cx + static_cast<float>(i) * bw * 0.25f, body.y + bh / 2}, bh * 0.1f, dot);
  if (cooling_ && arc_fraction_ > 0) {
    const float rad = std::min(r.w, r.h) / 2 - 8;
    constexpr float PI = std::numbers::pi_v<float>;
    // Starts at the top, -PI/2, and sweeps a full turn times the share left; at 0.5 it covers half
    // the ring. On the 124 button the radius is 54.
    c.arc({cx, cy}, rad, -PI / 2, -PI / 2 + 2 * PI * arc_fraction_, UiKit::LIME, 7, true);
  }
}

}  // namespace zp
