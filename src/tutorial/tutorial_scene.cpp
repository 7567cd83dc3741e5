/*
 * Runs the tutorial on the match's pitch: a task is shown, a stroke becomes a gesture,
 * TutorialSteps judges it, and the resulting kick is played. A task moves from Input to Playing,
 * then Wait, and back to Input for a retry or the next task; a gesture that yields no kick goes
 * straight to Wait. The "match" task instead hands strokes and ticks to the match controller.
 * on_enter_tree() builds pitch, HUD and overlay before steps_, so a non-null steps_ tells the
 * other methods that the scene is ready. Gesture points and target rectangles are compared in
 * window pixels, while the hint is drawn in local ones.
 */
#include "tutorial/tutorial_scene.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "audio/audio.hpp"
#include "core/resolve.hpp"
#include "diag/crumbs.hpp"
#include "engine/device/device.hpp"
#include "engine/scene/scene_tree.hpp"
#include "engine/scene/tween.hpp"
#include "engine/ui/containers.hpp"
#include "engine/ui/tweens.hpp"
#include "engine/ui/widgets.hpp"
#include "i18n/tr.hpp"
#include "input/swipe_interpreter.hpp"
#include "match/scene/match_backdrop.hpp"
#include "match/model/match_controller.hpp"
#include "match/scene/match_scene.hpp"
#include "net/session.hpp"
#include "pitch/play/pitch.hpp"
#include "pitch/math/player_kit.hpp"
#include "settings/settings.hpp"
#include "tutorial/hand_hint.hpp"
#include "ui/hud/hud.hpp"
#include "ui/kit/ui_kit.hpp"

namespace zp {

using eng::Button;
using eng::Canvas;
using eng::Control;
using eng::HAlign;
using eng::Label;
using eng::MouseFilter;
using eng::Panel;
using eng::PanelStyle;
using eng::Preset;
using eng::Rect;
using eng::TextStyle;
using eng::UiEvent;
using eng::UiEventType;
using eng::VAlign;
using eng::VBox;
using eng::Vec2;

namespace {

// Lets TutorialSteps record completion without knowing Settings. It holds a reference, so the
// settings must outlive it.
class SettingsDoneStore final : public TutorialDoneStore {
 public:
  explicit SettingsDoneStore(Settings& s) : s_(s) {}
  void set_tutorial_done(bool done) override { s_.set_value("tutorial_done", done); }

 private:
  Settings& s_;
};

// Translation keys for one task; reason is the line shown when an attempt fails.
struct TaskText {
  std::string_view task, title, text, reason;
};
constexpr TaskText TEXTS[] = {
    {"straight", "tutorial.straight_title", "tutorial.straight_text", "tutorial.fb_wide"},
    {"power_slow", "tutorial.power_title", "tutorial.power_slow_text", "tutorial.fb_too_hard"},
    {"power_fast", "tutorial.power_title", "tutorial.power_fast_text", "tutorial.fb_too_soft"},
    {"curve", "tutorial.curve_title", "tutorial.curve_text", "tutorial.fb_curve_small"},
    {"keeper_dive", "tutorial.keeper_title", "tutorial.keeper_dive_text", "tutorial.fb_dive"},
    {"keeper_stay", "tutorial.keeper_title", "tutorial.keeper_stay_text", "tutorial.fb_stay"},
    {"gata", "tutorial.gata_title", "tutorial.gata_text", "tutorial.fb_gata"},
};
// Returns null for a task without a row, such as "match", so callers must check. The pointer
// refers to the constant table and stays valid.
const TaskText* texts_of(std::string_view task) {
  for (const auto& t : TEXTS)
    if (t.task == task) return &t;
  return nullptr;
}

// Must agree with the branches of submit_gesture() that play a kick without a keeper, since
// enter_task() hides the figure by this test.
bool is_no_keeper(std::string_view task) {
  return task == "straight" || task == "power_slow" || task == "power_fast" || task == "curve";
}

// Equality with a default Gesture means that nothing could be read from the stroke. It still
// counts as an attempt but gives no kick.
bool is_empty(const Gesture& g) { return g == Gesture{}; }

// A shot needs all four values; if one is missing there is no shot rather than one with guessed
// defaults.
std::optional<ShotChoice> shot_of(const Gesture& g) {
  if (!g.aimX || !g.aimY || !g.power || !g.curve) return std::nullopt;
  return ShotChoice{*g.aimX, *g.aimY, *g.power, *g.curve};
}

// The zone is required, but a missing intensity counts as 0.
std::optional<KeeperChoice> keeper_of(const Gesture& g) {
  if (!g.zone) return std::nullopt;
  return KeeperChoice{*g.zone, g.intensity.value_or(0.0)};
}

// The pitch and the HUD report window pixels, whereas a control draws in its own coordinates.
Vec2 to_local(const Control& c, Point2 window) {
  return c.screen_transform().inverse().apply({static_cast<float>(window.x), static_cast<float>(window.y)});
}

// Six dots: LIME up to the current step, faint white after it.
class StepDots : public Control {
 public:
  StepDots() : Control("step_dots") {
    set_mouse_filter(MouseFilter::Ignore);
    set_min_size({6 * 40.f, 24});
  }
  int step = 1;

 protected:
  void draw(Canvas& c) override {
    for (int i = 0; i < TutorialSteps::STEP_COUNT; ++i) {
      // step counts from 1 and i from 0, so step 3 lights dots 0, 1 and 2.
      const Color col = i < step ? UiKit::LIME : UiKit::WHITE.with_alpha(0.25f);
      c.disc({12.f + 40.f * static_cast<float>(i), 12}, 11, col);
    }
  }
};

std::unique_ptr<Panel> card_panel(Color bg, float radius) {
  PanelStyle st;
  st.background = bg;
  st.radius = radius;
  st.padding[0] = st.padding[2] = 44;
  st.padding[1] = st.padding[3] = 36;
  return std::make_unique<Panel>(st);
}

}  // namespace

TutorialScene::TutorialScene() : Screen("tutorial") { set_mouse_filter(MouseFilter::Stop); }

TutorialScene::~TutorialScene() = default;

std::string_view TutorialScene::to_string(State s) {
  switch (s) {
    case State::Input: return "input";
    case State::Playing: return "playing";
    case State::Wait: return "wait";
    case State::Match: return "match";
    case State::Final: return "final";
  }
  return "";
}

std::string_view TutorialScene::task() const { return steps_ ? steps_->task() : std::string_view{}; }

// Settings handed to the scene take precedence over the shared instance.
Settings& TutorialScene::store_settings() const { return settings ? *settings : Settings::instance(); }

// Each call advances the generator, so with a fixed start seed the kicks repeat only if the calls
// come in the same order. A draw of 0.5 gives 2147483648.
std::int64_t TutorialScene::next_seed() {
  // The generator's next number scaled to 32 bits.
  return static_cast<std::int64_t>(rng_->next() * 4294967296.0) & 0xFFFFFFFFLL;
}

void TutorialScene::vibrate(int ms) { store_settings().vibrate(ms); }

// Undoes the tree's time scale so that clocks run in real time: at scale 0.25 a step of 0.004 s
// becomes 0.016 s. At scale 0 the step is returned unchanged, which avoids dividing by zero.
double TutorialScene::real_dt(double dt) const {
  const double scale = tree() ? tree()->time_scale() : 1.0;
  return scale > 0 ? dt / scale : dt;
}

void TutorialScene::on_enter_tree() {
  Screen::on_enter_tree();
  // Entering the tree a second time keeps what was built the first time; building again would
  // duplicate the children and restart the steps.
  if (steps_) return;
  Crumbs::begin("tutorial:ready", crumbs_path.empty() ? Crumbs::default_path() : crumbs_path);
  crumbs_open_ = true;
  if (Audio* a = Audio::instance()) {
    a->music(false);
    a->crowd("idle");
  }
  // A given seed makes the run repeatable; otherwise the clock in milliseconds supplies one.
  // Either is cut to 32 bits.
  const std::int64_t start = seed.value_or(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::system_clock::now().time_since_epoch())
                                               .count()) &
                             0xFFFFFFFFLL;
  rng_ = std::make_unique<Rng>(start);
  bal_ = Balance::load_default();
  // The robot gets its own seed derived from the start, for example 20 for a start of 1, so its
  // choices do not use up numbers from rng_.
  robot_ = std::make_unique<Robot>(RobotLevel::Easy, (start * 17 + 3) & 0xFFFFFFFFLL, bal_);

  // The match screen's pitch: the drawn stadium when one is plugged in,
  // else the playback behind a flat view of it.
  auto made = MatchScene::make_pitch ? MatchScene::make_pitch() : nullptr;
  // Must be read before the fallback fills made, because it decides whether the flat backdrop and
  // dummy are needed.
  const bool drawn = made != nullptr;
  if (!made) made = std::make_unique<Pitch>();
  // The plain pointer is kept because ownership passes to the tree in add_child() below.
  pitch_ = made.get();
  // The path is captured by value, so the callback does not reach back into the scene.
  pitch_->crumb = [path = crumbs_path](std::string_view what) {
    Crumbs::mark(what, path.empty() ? Crumbs::default_path() : path);
  };
  if (!drawn) {
    auto* back = add(std::make_unique<MatchBackdrop>(*pitch_));
    back->set_preset(Preset::FullRect);
    // The training dummy on the flat view, where the pitch's camera sees it.
    auto* dummy = make_child<Control>("dummy");
    dummy->set_preset(Preset::FullRect);
    dummy->set_mouse_filter(MouseFilter::Ignore);
    dummy->on_draw = [this, dummy](Canvas& c, const Rect&) { draw_dummy(c, *dummy); };
  }
  add_child(std::move(made));
  pitch_->stages_done.connect(liveness(), [this] {
    // A negative count means the stages are not done yet. The test keeps a repeated signal from
    // restarting the count that process() carries on.
    if (frames_since_stages_ < 0) frames_since_stages_ = 0;
  });
  pitch_->shot_finished.connect(liveness(), [this](std::string_view o) { shot_finished(o); });

  hud_ = make_child<Hud>();
  hud_->set_preset(Preset::FullRect);
  hud_->gata_pressed.connect(liveness(), [this] { press_gata(); });
  build_overlay();

  dev_ = dev.value_or(DevArgs::from_args());
  dev_pending_ = true;
  if (dev_.hint_at) hint_->freeze_at(dev_.hint_at);
  // Created before steps_, which is given its address.
  done_store_ = std::make_unique<SettingsDoneStore>(store_settings());
  // The development options that jump ahead start at the match; otherwise the named step is used,
  // or "straight" if none is named.
  const std::string_view first = dev_.skip_to || dev_.final_card ? "match" : std::string_view(dev_.step);
  steps_ = std::make_unique<TutorialSteps>(done_store_.get(), first.empty() ? "straight" : first);
  enter_task(true);
}

// Closes the crumbs if process() has not done so yet, and restores the time scale so that a slowed
// tree does not carry over to the next screen. return_to falls back to "menu", so a special target
// lasts for one visit.
void TutorialScene::on_exit_tree() {
  if (crumbs_open_) {
    Crumbs::finish(crumbs_path.empty() ? Crumbs::default_path() : crumbs_path);
    crumbs_open_ = false;
  }
  if (Audio* a = Audio::instance()) a->crowd("off");
  if (tree()) tree()->set_time_scale(1.0);
  return_to = "menu";
  Screen::on_exit_tree();
}

// Builds the widgets once with empty texts; enter_task() fills them. The tree owns them and p_
// keeps plain pointers. Overlay, card and column ignore the pointer so that a stroke drawn across
// them can still reach the scene.
void TutorialScene::build_overlay() {
  auto* ov = make_child<Control>("overlay");
  ov->set_preset(Preset::FullRect);
  ov->set_mouse_filter(MouseFilter::Ignore);
  ov->set_layer(1);
  p_.overlay = ov;

  hint_ = ov->make_child<HandHint>();
  hint_->set_preset(Preset::FullRect);

  auto step = UiKit::label("", 34, UiKit::WHITE);
  step->set_align(HAlign::Left, VAlign::Center);
  step->set_anchors(0, 0, 0, 0);
  step->set_offsets(48, 44, 560, 92);
  step->set_mouse_filter(MouseFilter::Ignore);
  p_.step_text = ov->add(std::move(step));
  auto* dots = ov->make_child<StepDots>();
  dots->set_anchors(0, 0, 0, 0);
  dots->set_offsets(50, 104, 290, 128);
  p_.dots = dots;

  auto skip = UiKit::ghost_button(tr("tutorial.skip"), 36);
  // The explicit this-> is needed because the local button named skip hides the method. This
  // button leaves at once, while go_back() asks first.
  skip->pressed.connect(liveness(), [this] { this->skip(); });
  p_.skip = ov->add(std::move(skip));

  auto card = card_panel(UiKit::NIGHT.with_alpha(0.86f), 32);
  card->set_anchors(0, 0, 1, 0);
  // Top and bottom offsets are both 160, so the anchors themselves give the card no height.
  card->set_offsets(40, 160, -40, 160);
  card->set_mouse_filter(MouseFilter::Ignore);
  auto* col = card->make_child<VBox>();
  col->set_mouse_filter(MouseFilter::Ignore);
  auto title = UiKit::label("", 60, UiKit::LIME, true);
  title->set_align(HAlign::Left, VAlign::Center);
  p_.title = col->add(std::move(title));
  auto text = UiKit::label("", 40, UiKit::WHITE);
  text->set_wrap(true);
  text->set_align(HAlign::Left, VAlign::Top);
  p_.text = col->add(std::move(text));
  auto fb = UiKit::label("", 40, UiKit::LIME);
  fb->set_style(TextStyle{UiKit::body_font(900), 40, UiKit::LIME});
  fb->set_wrap(true);
  fb->set_align(HAlign::Left, VAlign::Top);
  fb->hide();
  p_.feedback = col->add(std::move(fb));
  p_.card = ov->add(std::move(card));

  // Final card: full screen, takes every touch.
  auto* fin = ov->make_child<Control>("final_card");
  fin->set_preset(Preset::FullRect);
  fin->set_mouse_filter(MouseFilter::Stop);
  fin->on_draw = [](Canvas& c, const Rect& r) { c.rect(r, UiKit::NIGHT.with_alpha(0.9f)); };
  auto* fcol = fin->make_child<VBox>();
  fcol->set_anchors(0, 0.5f, 1, 0.5f);
  fcol->set_offsets(80, -300, -80, 300);
  p_.final_title = fcol->add(UiKit::label("", 88, UiKit::LIME, true));
  p_.final_score = fcol->add(UiKit::label("", 56, UiKit::WHITE));
  auto ftext = UiKit::paragraph("", 40, UiKit::WHITE);
  ftext->set_wrap(true);
  ftext->set_align(HAlign::Center, VAlign::Top);
  p_.final_text = fcol->add(std::move(ftext));
  fcol->add(UiKit::spacer(40, false));
  auto menu = UiKit::button(tr("tutorial.to_menu"), 48, UiKit::LIME, UiKit::NIGHT);
  menu->pressed.connect(liveness(), [this] { leave("menu"); });
  p_.to_menu = fcol->add(std::move(menu));
  fin->hide();
  p_.final_card = fin;
}

// Projects feet and head separately and sizes the figure by the pixels between them, so it follows
// the camera's perspective. Nothing is drawn when either point cannot be projected.
void TutorialScene::draw_dummy(Canvas& c, const Control& layer) const {
  const auto& at = pitch_->dummy();
  if (!at) return;
  const auto feet = pitch_->project({at->x, 0.0, at->z});
  const auto head = pitch_->project({at->x, 1.8, at->z});
  if (!feet || !head) return;
  const Vec2 f = to_local(layer, *feet), h = to_local(layer, *head);
  const float tall = f.y - h.y;
  // A head level with or below the feet would give zero or negative sizes.
  if (tall <= 0) return;
  const Color body = *Color::parse("#FFD23F");
  // A figure 200 px tall gets a body 60 px wide and a head of radius 22; the body starts 44 px
  // below the top and ends at the feet.
  const float w = tall * 0.3f, r = tall * 0.11f;
  c.rounded_rect({f.x - w / 2, h.y + 2 * r, w, tall - 2 * r}, w / 2, body);
  c.disc({h.x, h.y + r}, r, body);
  c.rect({f.x - w * 0.6f, f.y - 4, w * 1.2f, 8}, Color{0, 0, 0, 0.25f});
}

void TutorialScene::set_kits(std::string_view role) {
  // A user without a kit of their own plays in the default one.
  const Kit own = MatchScene::own_kit(Session::instance().user).value_or(PlayerKit::default_kit());
  const auto kits = MatchScene::match_kits(own, MatchScene::opponent_kit(ms_, false), role == "shooter");
  pitch_->set_kits(kits[0], kits[1]);
}

// Kits are set on every call, but the camera moves only when the role changes. The hint waits
// longer after an animated move, so that it is not drawn for a goal that is still shifting on
// screen.
void TutorialScene::set_view(std::string_view role, bool instant) {
  set_kits(role);
  if (view_ != role) {
    pitch_->set_role_view(role, instant);
    const bool moved = !view_.empty() || !instant;
    view_ = std::string(role);
    hint_delay_ = (moved && !instant) ? HINT_AFTER_MOVE : HINT_SOON;
  } else {
    hint_delay_ = HINT_SOON;
  }
}

// Clears what the previous task left behind, then sets up pitch, texts and clock for the current
// one. steps_ must already have moved on, since the task is read from it.
void TutorialScene::enter_task(bool instant) {
  gata_shot_.reset();
  gata_tap_ = false;
  capture_.reset();
  hint_->stop();
  hud_->clear_ghost();
  hud_->show_gata(false);
  hud_->set_timer(false);
  hud_->hide_prompts();
  show_feedback("", UiKit::LIME);
  const std::string_view t = task();
  trace("task", t);
  // The match sets up its own screen, so none of the task set-up below applies to it.
  if (t == "match") {
    start_match();
    return;
  }
  pitch_->reset_for_kick();
  set_view(steps_->role(), instant);
  // set_view() has just set the delay that update_hint() counts down before the first stroke is
  // shown.
  hint_pending_ = true;
  if (dev_.trace) {
    const Point2 b = pitch_->ball_screen_pos();
    const ScreenRect g = pitch_->goal_screen_rect();
    char where[160];
    std::snprintf(where, sizeof where, "ball %.0f,%.0f goal %.0f,%.0f,%.0f,%.0f", b.x, b.y, g.x, g.y, g.w, g.h);
    std::printf("tutorial: view %s\n", where);
  }
  pitch_->set_keeper_visible(!is_no_keeper(t));
  // The dummy belongs to the curve task; the other branch removes it again for the tasks that
  // follow.
  if (t == "curve") pitch_->set_dummy(Vec3{TutorialSteps::DUMMY_X, 0, TutorialSteps::DUMMY_Z});
  else pitch_->set_dummy(std::nullopt);
  hud_->set_scoreboard_visible(false);
  hud_->set_timer_low(true);

  p_.step_text->show();
  p_.dots->show();
  p_.step_text->set_text(tr("tutorial.step", {{"n", steps_->step()}, {"total", TutorialSteps::STEP_COUNT}}));
  // The cast holds because build_overlay() stores a StepDots in this pointer.
  static_cast<StepDots*>(p_.dots)->step = steps_->step();
  p_.card->show();
  if (const TaskText* tx = texts_of(t)) {
    p_.title->set_text(tr(tx->title));
    p_.text->set_text(tr(tx->text));
  }
  p_.skip->show();
  p_.skip->set_anchors(1, 0, 1, 0);
  p_.skip->set_offsets(-300, 36, -32, 120);

  clock_left_ = CHOOSE_TIME;
  // The clock is full but stands still until start_clock() sees the first press in the "gata"
  // task.
  clock_running_ = false;
  state_ = State::Input;
}

// An empty text hides the label, which is how enter_task() clears it.
void TutorialScene::show_feedback(std::string text, Color color) {
  feedback_ = std::move(text);
  feedback_color_ = color;
  p_.feedback->set_text(feedback_);
  p_.feedback->set_color(color);
  p_.feedback->set_visible(!feedback_.empty());
}

// Builds the message in parts: result or reason, with the measured power in front, then what
// happens next. A power of 0.82 in "power_slow" with two tries left gives the power line with 82,
// the too-hard reason, and on a new line the two remaining tries.
void TutorialScene::set_feedback(std::string_view t, const Gesture& g, Verdict v) {
  std::string out;
  if (v == Verdict::Pass) {
    out = tr("tutorial.good");
  } else if (is_empty(g) && !g.timeout) {
    out = tr("tutorial.fb_invalid");
  } else if (const TaskText* tx = texts_of(t)) {
    out = tr(tx->reason);
  }
  if ((t == "power_slow" || t == "power_fast") && g.power) {
    const int p = static_cast<int>(std::lround(*g.power * 100));
    out = tr("tutorial.fb_power", {{"p", p}}) + " " + out;
  }
  if (v == Verdict::Retry) {
    // Read after submit(), so the number already accounts for this attempt.
    const int left = steps_->attempts_left();
    out += "\n" + (left == 1 ? tr("tutorial.left_1") : tr("tutorial.left_many", {{"n", left}}));
  } else if (v == Verdict::Advance) {
    out += "\n" + tr("tutorial.moving_on");
  }
  trace("attempt", std::string(t) + " " + std::string(zp::to_string(v)) + " " + out);
  show_feedback(std::move(out), v == Verdict::Pass ? UiKit::LIME : UiKit::CORAL);
}

// Judges a gesture and plays the kick that follows from it. In the "gata" task the stroke is
// merely stored; press_gata() or the end of the clock completes that attempt.
void TutorialScene::submit_gesture(const Gesture& g) {
  if (state_ != State::Input || !steps_ || steps_->is_done()) return;
  // Copied, because submit() may move the steps on while the old task name is still needed below.
  const std::string t(task());
  if (t == "match") return;
  if (t == "gata") {
    const auto shot = shot_of(g);
    // An unreadable stroke costs no attempt here, as nothing has been submitted.
    if (!shot) return;
    // A further stroke before the button press replaces the stored shot.
    gata_shot_ = shot;
    trace("gata_shot", "");
    hud_->show_gata(true);
    show_feedback(tr("tutorial.gata_now"), UiKit::LIME);
    gata_tap_ = true;
    return;
  }
  // Judged against the task the attempt was for: the steps may move on.
  const Verdict v = steps_->submit(g);
  set_feedback(t, g, v);
  ShotResult r;
  bool kick = false;
  if (!is_empty(g)) {
    if (t == "curve") {
      r = TutorialSteps::curve_demo(g, bal_);
      kick = true;
    } else if (t == "keeper_dive" || t == "keeper_stay") {
      if (const auto k = keeper_of(g)) {
        // The roles are turned round: the robot shoots and the gesture supplies the keeper's
        // choice.
        r = Resolve::resolve_shot(robot_->choose_shot({}), *k, next_seed(), bal_);
        kick = true;
      }
    } else if (const auto s = shot_of(g)) {
      // The keeper is hidden in these tasks, so the shot is resolved against one that stays and
      // the result then goes through no_keeper().
      r = TutorialSteps::no_keeper(Resolve::resolve_shot(*s, STAY, next_seed(), bal_));
      kick = true;
    }
  }
  // After a kick the pause starts when the pitch reports the end; without one it has to start
  // here.
  if (kick) play_kick(v, r);
  else to_pause(v);
}

// Serves the same button in two settings. In the match it locks the human choice and hides the
// button if that succeeds; in the task it is ignored until a shot has been stored.
void TutorialScene::press_gata() {
  if (state_ == State::Match && controller_) {
    if (controller_->lock_human()) hud_->show_gata(false);
    return;
  }
  if (state_ != State::Input || task() != "gata" || !gata_shot_) return;
  const Verdict v = steps_->submit(Gesture::gata_press());
  set_feedback("gata", Gesture::gata_press(), v);
  play_kick(v, Resolve::resolve_shot(*gata_shot_, robot_->choose_keeper({}), next_seed(), bal_));
}

// The task check keeps presses in other tasks from starting a clock; a second press changes
// nothing.
void TutorialScene::start_clock() {
  if (state_ == State::Input && task() == "gata") clock_running_ = true;
}

// Runs each frame while the "gata" task awaits input, so the full timer shows before the clock
// starts. It stands still while the skip question is open.
void TutorialScene::tick_clock(double dt) {
  if (clock_running_ && !skip_open_) clock_left_ = std::max(0.0, clock_left_ - dt);
  hud_->set_timer(true, static_cast<float>(clock_left_ / CHOOSE_TIME), clock_left_);
  if (clock_left_ > 0) return;
  clock_running_ = false;
  const Verdict v = steps_->submit(Gesture::timed_out());
  set_feedback("gata", Gesture::timed_out(), v);
  // Running out of time still produces a kick, with the stored shot or else the default one.
  // play_kick() leaves State::Input, so the timeout is submitted once.
  const ShotChoice shot = gata_shot_.value_or(MatchController::DEFAULT_SHOT);
  play_kick(v, Resolve::resolve_shot(shot, robot_->choose_keeper({}), next_seed(), bal_));
}

void TutorialScene::play_kick(Verdict v, const ShotResult& r) {
  // Kept until shot_finished() passes it on to the pause.
  verdict_ = v;
  // Set before play_shot(), because shot_finished() ignores a report that arrives in another
  // state.
  state_ = State::Playing;
  hint_->stop();
  hint_pending_ = false;
  gata_tap_ = false;
  hud_->show_gata(false);
  hud_->set_timer(false);
  pitch_->play_shot(r);
}

void TutorialScene::to_pause(Verdict v) {
  verdict_ = v;
  state_ = State::Wait;
  pause_left_ = REACT_TIME;
}

// A retry keeps the card, view and feedback and makes the task playable again. Otherwise submit()
// has already moved the steps on and enter_task() shows the new one.
void TutorialScene::after_pause() {
  if (verdict_ == Verdict::Retry) {
    pitch_->reset_for_kick();
    hud_->clear_ghost();
    // Must be cleared before the hint starts, or the "gata" task would show the button tap instead
    // of the swipe.
    gata_shot_.reset();
    clock_left_ = CHOOSE_TIME;
    clock_running_ = false;
    state_ = State::Input;
    hint_pending_ = false;
    start_hint_stroke();
    return;
  }
  enter_task(false);
}

void TutorialScene::shot_finished(std::string_view outcome) {
  if (state_ == State::Match && controller_) {
    controller_->anim_done();
    return;
  }
  if (state_ != State::Playing) return;
  // A goal is good news for the shooter and bad for the keeper, so a save seen as keeper also
  // gives true. view_ is used because the steps may already be on a task with the other role.
  hud_->flash_result(outcome, (outcome == "goal") == (view_ == "shooter"));
  to_pause(verdict_);
}

void TutorialScene::start_hint_stroke() {
  // Once the shot is stored, the next thing to show is the tap on the button.
  if (task() == "gata" && gata_shot_) {
    const Point2 tap = TutorialSteps::gata_tap_point(hud_->gata_rect());
    hint_->play_tap(to_local(*hint_, tap));
    return;
  }
  const Rect sr = screen_rect();
  const HintSwipe hs = TutorialSteps::hint_swipe(task(), pitch_->ball_screen_pos(), pitch_->goal_screen_rect(),
                                                 {sr.w, sr.h});
  std::vector<Vec2> pts;
  pts.reserve(hs.points.size());
  // The swipe is computed in window pixels from the ball and goal on screen, then converted for
  // the hint's own drawing.
  for (const Point2& p : hs.points) pts.push_back(to_local(*hint_, p));
  hint_->play_swipe(pts, hs.ms);
}

// Starts a pending hint after its delay, or the tap hint once a "gata" shot has been stored.
// Outside of input the hint is stopped.
void TutorialScene::update_hint(double dt) {
  if (state_ != State::Input || task() == "match") {
    if (hint_->mode() != HandHint::Mode::None) hint_->stop();
    return;
  }
  if (hint_pending_) {
    hint_delay_ -= dt;
    if (hint_delay_ <= 0) {
      hint_pending_ = false;
      start_hint_stroke();
    }
  } else if (gata_tap_) {
    gata_tap_ = false;
    start_hint_stroke();
  }
  // During a stroke the hint is hidden, not stopped, so it can reappear if the stroke leads to
  // nothing.
  hint_->set_visible(hint_->mode() != HandHint::Mode::None && !capture_.active());
}

// Uses two clocks in real time: rdt drives input times and hints, while dt drives the pause,
// countdown and match and is 0 when development hold is on.
void TutorialScene::process(double dt_scaled) {
  if (dev_pending_ && steps_) apply_dev();
  const double rdt = real_dt(dt_scaled);
  const double dt = dev_.hold ? 0.0 : rdt;
  now_ms_ += rdt * 1000.0;
  // The crumbs stay open for CRUMB_FRAMES more frames after the stages are done, so the first
  // frames drawn are still covered.
  if (frames_since_stages_ >= 0 && crumbs_open_ && ++frames_since_stages_ >= CRUMB_FRAMES) {
    Crumbs::finish(crumbs_path.empty() ? Crumbs::default_path() : crumbs_path);
    crumbs_open_ = false;
  }
  if (!steps_) return;
  update_hint(rdt);
  switch (state_) {
    case State::Wait:
      pause_left_ -= dt;
      if (pause_left_ <= 0) after_pause();
      break;
    case State::Input:
      if (task() == "gata") tick_clock(dt);
      break;
    case State::Match:
      if (!skip_open_ && controller_) {
        controller_->tick(dt);
        follow_match();
      }
      break;
    // Playing ends with the pitch's signal and Final with a button, so neither needs a tick.
    default: break;
  }
}

// ---- input ----

bool TutorialScene::gui_input(const UiEvent& ev) {
  if (ev.type == UiEventType::Key || ev.type == UiEventType::Text) return false;
  // A cancelled pointer drops the half-drawn stroke, so it is not read as a gesture.
  if (ev.type == UiEventType::Cancel) {
    capture_.reset();
    return true;
  }
  InputEvent in;
  in.device = ev.is_touch ? InputEvent::Device::Touch : InputEvent::Device::Mouse;
  in.finger = ev.finger;
  // Strokes are compared with the ball, goal and button rectangles, which are in window pixels.
  const Vec2 w = screen_transform().apply(ev.pos);
  in.pos = {w.x, w.y};
  // Real time, so that a slowed tree does not distort the timing of a swipe.
  in.time_ms = now_ms_;
  if (ev.type == UiEventType::Down) {
    in.action = InputEvent::Action::Press;
    in.button = in.device == InputEvent::Device::Mouse ? InputEvent::LEFT_BUTTON : 0;
  } else if (ev.type == UiEventType::Up) {
    in.action = InputEvent::Action::Release;
    in.button = in.device == InputEvent::Device::Mouse ? InputEvent::LEFT_BUTTON : 0;
  } else {
    in.action = InputEvent::Action::Move;
  }
  handle_input(in);
  return true;
}

void TutorialScene::handle_input(const InputEvent& ev) {
  if (!steps_) return;
  // In the match a stroke counts while a choice is open and not yet locked.
  const bool match_open = state_ == State::Match && controller_ && ms_.phase == MatchPhase::Choose && !ms_.locked;
  if (skip_open_ || !(state_ == State::Input || match_open)) {
    // Dropping the points keeps a stroke begun earlier from finishing in a later state.
    capture_.reset();
    return;
  }
  if (ev.action == InputEvent::Action::Press) {
    // A press on the visible button belongs to the button; it neither begins a stroke nor starts
    // the clock.
    if (SwipeCapture::press_blocked(ev.pos, hud_->gata_rect(), hud_->gata_visible())) return;
    start_clock();
  }
  const auto stroke = capture_.feed(ev, now_ms_);
  if (capture_.active()) {
    hint_->hide();
    hud_->show_ghost(capture_.points());
  }
  // feed() returns a stroke only when one is complete; until then just the trail is updated.
  if (!stroke) return;
  hud_->show_ghost(stroke->points);
  if (state_ == State::Match) {
    match_stroke(*stroke);
    return;
  }
  const double h = screen_rect().h;
  // The role decides how the same points are read: as a dive or as a shot aimed from the ball at
  // the goal.
  if (steps_->role() == "keeper") {
    submit_gesture(Gesture::of(SwipeInterpreter::keeper_from_swipe(stroke->points, stroke->times, h)));
  } else {
    submit_gesture(Gesture::of(SwipeInterpreter::shot_from_swipe(
        stroke->points, stroke->times, pitch_->ball_screen_pos(), pitch_->goal_screen_rect(), h)));
  }
}

void TutorialScene::match_stroke(const Stroke& s) {
  const double h = screen_rect().h;
  bool taken = false;
  if (controller_->human_role() == Role::Keeper) {
    const KeeperChoice k = SwipeInterpreter::keeper_from_swipe(s.points, s.times, h);
    // Whether a keeper stroke is accepted also depends on a choice already being made, so ms_ must
    // be current.
    if (SwipeCapture::keeper_input_accepted(k, ms_.has_choice)) taken = controller_->submit_human_keeper(k);
  } else if (const auto shot = SwipeInterpreter::shot_from_swipe(s.points, s.times, pitch_->ball_screen_pos(),
                                                                 pitch_->goal_screen_rect(), h)) {
    taken = controller_->submit_human_shot(*shot);
  }
  trace("match_choice", taken ? "taken" : "refused");
  if (taken) {
    hud_->show_gata(true);
    vibrate(20);
  } else {
    hud_->clear_ghost();
  }
  // Refreshes the local copy after the choice, so that the checks on the next input see it.
  controller_->state_into(ms_);
}

// ---- skipping and leaving ----

bool TutorialScene::skip() {
  if (!steps_) return false;
  steps_->skip();
  // Copied first, because leave() resets return_to.
  const std::string target = return_to;
  leave(target);
  return true;
}

// Refuses when the question is already open, on the final card, or before the steps exist. The
// full-screen layer takes the touches, so the pitch behind it gets no strokes.
bool TutorialScene::ask_skip() {
  if (skip_open_ || state_ == State::Final || !steps_) return false;
  capture_.reset();
  hud_->clear_ghost();
  auto* q = p_.overlay->make_child<Control>("skip_question");
  q->set_preset(Preset::FullRect);
  q->set_mouse_filter(MouseFilter::Stop);
  q->on_draw = [](Canvas& c, const Rect& r) { c.rect(r, UiKit::NIGHT.with_alpha(0.88f)); };
  auto panel = card_panel(UiKit::NIGHT_2, 40);
  panel->set_anchors(0, 0.5f, 1, 0.5f);
  panel->set_offsets(70, -260, -70, 260);
  auto* col = panel->make_child<VBox>();
  col->add(UiKit::label(tr("tutorial.skip_title"), 60, UiKit::WHITE, true));
  auto text = UiKit::paragraph(tr("tutorial.skip_text"), 40, UiKit::WHITE);
  text->set_wrap(true);
  col->add(std::move(text));
  col->add(UiKit::spacer(24, false));
  auto keep = UiKit::button(tr("tutorial.continue"), 46, UiKit::LIME, UiKit::NIGHT);
  keep->pressed.connect(liveness(), [this] { close_confirm(); });
  p_.keep_going = col->add(std::move(keep));
  auto leave_btn = UiKit::ghost_button(tr("tutorial.skip"), 42, UiKit::CORAL);
  leave_btn->pressed.connect(liveness(), [this] { skip(); });
  p_.skip_now = col->add(std::move(leave_btn));
  q->add(std::move(panel));
  p_.question = q;
  // Holds the countdown and the match and makes handle_input() drop strokes until close_confirm().
  skip_open_ = true;
  return true;
}

bool TutorialScene::close_confirm() {
  if (!skip_open_) return false;
  skip_open_ = false;
  if (p_.question) {
    // Closed from its own button: drop it after the press has been handled.
    p_.question->hide();
    p_.question->queue_free();
  }
  // The control is freed later, so the pointers to it and its buttons must go now.
  p_.question = nullptr;
  p_.keep_going = p_.skip_now = nullptr;
  return true;
}

// Back closes the nearest thing first: the final card leads to the menu, an open question is
// closed, and otherwise the question is asked.
void TutorialScene::go_back() {
  if (state_ == State::Final) {
    leave("menu");
  } else if (skip_open_) {
    close_confirm();
  } else {
    ask_skip();
  }
}

void TutorialScene::leave(std::string_view screen) {
  // Copied before return_to changes, since screen may be a view of that very string.
  const std::string target(screen);
  trace("leave", target);
  return_to = "menu";
  route(target);
}

}  // namespace zp
