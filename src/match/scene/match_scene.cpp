/*
 * Runs the match screen, joining a match controller to the pitch, the HUD and the replay. Each
 * frame ticks the controller, sends queued online messages and calls sync, which copies the match
 * state and acts once on each new phase or kick. Strokes travel the other way: gui_input converts
 * them, feed_input records them while a choice is open, and submit_stroke hands the shot or dive
 * to the controller. Online, server messages go into the net controller and are followed by the
 * same flush and sync. Tasks waiting on the web API check after each wait that the screen is alive
 * and the result still wanted.
 */
#include "match/scene/match_scene.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "audio/audio.hpp"
#include "diag/crumbs.hpp"
#include "engine/scene/scene_registry.hpp"
#include "engine/scene/scene_tree.hpp"
#include "engine/ui/ui_context.hpp"
#include "engine/ui/widgets.hpp"
#include "i18n/tr.hpp"
#include "input/swipe_interpreter.hpp"
#include "match/scene/match_backdrop.hpp"
#include "match/model/match_controller.hpp"
#include "match/online/net_match_controller.hpp"
#include "match/scene/replay.hpp"
#include "net/api.hpp"
#include "net/protocol.hpp"
#include "net/session.hpp"
#include "net/socket.hpp"
#include "pitch/play/pitch.hpp"
#include "settings/settings.hpp"
#include "ui/hud/hud.hpp"
#include "ui/hud/quick_chat.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/nav/router.hpp"
#include "common/json_text.hpp"

namespace zp {

namespace {

// There may be no audio instance; the helpers below then do nothing.
Audio* audio() { return Audio::instance(); }
void sfx(std::string_view name) {
  if (Audio* a = audio()) a->sfx(name);
}
void crowd(std::string_view state) {
  if (Audio* a = audio()) a->crowd(state);
}

void note(const std::string& line) {
  if (MatchScene::log) MatchScene::log("match: " + line);
}

std::int64_t system_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// Only layout and input are set here; the child nodes are built when the screen first enters the
// tree.
MatchScene::MatchScene() : Screen(std::string(SCENE_PATH)) {
  set_preset(eng::Preset::FullRect);
  // Presses no overlay button took are strokes.
  set_mouse_filter(eng::MouseFilter::Stop);
}

MatchScene::~MatchScene() = default;

void MatchScene::register_scene(eng::SceneRegistry& registry) {
  // Lets the hand-over drop a controller that was left waiting and that no screen has picked up.
  MatchHandOver::clear_pending_controller = [] { pending_controller.reset(); };
  // Off the main loop: the stadium's and footballers' data; the nodes are made on it.
  registry.add_heavy(
      std::string(SCENE_PATH),
      [] {
        if (prepare_pitch) prepare_pitch();
        // Carries no data: the maker below ignores its argument.
        return std::make_shared<int>(0);
      },
      [](std::shared_ptr<void>) { return std::make_unique<MatchScene>(); });
}

// ---- class-level helpers ----

std::string MatchScene::robot_label(std::string_view lvl) {
  if (lvl == "easy") return tr("hud.robot_easy");
  if (lvl == "hard") return tr("hud.robot_hard");
  if (lvl == "medium") return tr("hud.robot_medium");
  return tr("hud.robot");
}

// Undoes the tree's slow motion so the match clock runs in real time: a delta of 0.005 at scale
// 0.25 becomes 0.02. A scale of zero or less returns the delta as it is, which avoids dividing by
// zero.
double MatchScene::real_delta(double delta, double time_scale) { return time_scale > 0 ? delta / time_scale : delta; }

double MatchScene::real_delta(double delta) const { return real_delta(delta, tree() ? tree()->time_scale() : 1.0); }

// True when choosing has opened for a kick that setup_kick has not prepared yet, as when Ready was
// never seen or one Choose follows another. setup_kick stores the index, so this turns false again
// for that kick.
bool MatchScene::needs_kick_setup(MatchPhase phase, int kick_index, int setup_kick) {
  return phase == MatchPhase::Choose && kick_index != setup_kick;
}

// No user record gives no kit, and callers fall back to the default one. A missing or empty
// username clears the kit's name rather than keeping what of_user put there.
std::optional<Kit> MatchScene::own_kit(const nlohmann::json& user) {
  if (!user.is_object() || user.empty()) return std::nullopt;
  Kit k = PlayerKit::of_user(user);
  const auto it = user.find("username");
  if (it != user.end() && it->is_string() && !it->get<std::string>().empty()) k.name = it->get<std::string>();
  else k.name.reset();
  return k;
}

Kit MatchScene::opponent_kit(const MatchState& state, bool online) {
  if (!online) {
    Kit k = PlayerKit::robot_kit();
    k.name = std::string(PlayerKit::ROBOT_NAME);
    return k;
  }
  // Stands in for a missing opponent record, so the kit rules below still receive an object.
  const nlohmann::json empty = nlohmann::json::object();
  const nlohmann::json& opp = state.opponent && state.opponent->is_object() ? *state.opponent : empty;
  Kit k = PlayerKit::of_opponent(opp);
  const auto it = opp.find("username");
  if (it != opp.end() && it->is_string()) k.name = it->get<std::string>();
  else k.name.reset();
  return k;
}

// Returns the shooter's kit first and the keeper's second. In a shirt clash only the opponent's
// shirt changes, so players see themselves in their own colours whichever role they have.
std::array<Kit, 2> MatchScene::match_kits(const Kit& own, const Kit& opponent, bool own_side_shoots) {
  Kit opp = opponent;
  opp.shirt = KitClash::resolve(own.shirt, opponent.shirt);
  return own_side_shoots ? std::array<Kit, 2>{own, opp} : std::array<Kit, 2>{opp, own};
}

// Decides whether chat and the friend offer make sense. An opponent without a readable, non-empty
// username counts as not human, even when no robot flag is set.
bool MatchScene::vs_human(const MatchState& state, bool online) {
  if (!online || state.kind == "robot") return false;
  if (!state.opponent || !state.opponent->is_object()) return false;
  const nlohmann::json& opp = *state.opponent;
  if (const auto r = opp.find("robot"); r != opp.end() && r->is_boolean() && r->get<bool>()) return false;
  const auto u = opp.find("username");
  return u != opp.end() && u->is_string() && !u->get_ref<const std::string&>().empty();
}

namespace {

// Compares names without regard to ASCII case. The casts are needed because tolower is undefined
// for negative char values, which bytes above 127 can be.
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Entries that are not objects or lack a text username are skipped, so one bad entry does not hide
// a match later in the list.
bool lists_name(const nlohmann::json& answer, const char* key, std::string_view name) {
  const auto list = answer.find(key);
  if (list == answer.end() || !list->is_array()) return false;
  for (const auto& e : *list) {
    if (!e.is_object()) continue;
    const auto u = e.find("username");
    if (u != e.end() && u->is_string() && same_name(u->get_ref<const std::string&>(), name)) return true;
  }
  return false;
}

}  // namespace

// Friends are checked before outgoing requests, so a name in both lists reads "friends". An
// unreadable answer gives "can", which keeps the offer open.
std::string MatchScene::friend_state_for(const nlohmann::json& answer, std::string_view name) {
  if (!answer.is_object()) return "can";
  if (lists_name(answer, "friends", name)) return "friends";
  if (lists_name(answer, "outgoing", name)) return "sent";
  return "can";
}

// No change is reported as no value, which fetch_rating takes as a reason to ask again.
std::optional<int> MatchScene::elo_display(int before, int after) {
  const int d = elo_delta(before, after);
  return d == 0 ? std::nullopt : std::optional<int>(d);
}

// Empty text means the reason calls for the ordinary final card; act_on_phase relies on this to
// choose between notice and card.
std::string MatchScene::notice_text(std::string_view reason) {
  if (reason == "lost") return tr("hud.notice_lost");
  if (reason == "replaced") return tr("hud.notice_replaced");
  return {};
}

nlohmann::json MatchScene::session_user() const {
  // The hook wins over the session; the developer arguments use it to show another user without
  // changing the stored login.
  if (user_record) return user_record();
  return Session::instance().user;
}

// ---- entering and leaving ----

void MatchScene::on_enter_tree() {
  Screen::on_enter_tree();
  // The nodes and their signal connections are made once, even if the screen enters the tree
  // again.
  if (!built_) build();
}

// Creates the nodes before the controller, because both ways of starting a match use the HUD, the
// replay and the pitch straight away. Developer arguments come last, since they adjust a match
// that already exists.
void MatchScene::build() {
  built_ = true;
  Crumbs::mark("match:ready");
  if (Audio* a = audio()) {
    a->music(false);
    a->crowd("idle");
  }

  auto made = make_pitch ? make_pitch() : nullptr;
  if (!made) made = std::make_unique<Pitch>();
  // The plain pointer is taken before ownership moves to the tree in add_child below.
  pitch_ = made.get();
  pitch_->crumb = [](std::string_view what) { Crumbs::mark(what); };
  if (!pitch_->economic) pitch_->economic = [] { return Settings::instance().is_economic(); };
  conns_.emplace_back(pitch_->stages_done.connect(liveness(), [this] { stages_done_ = true; }));
  // The drawn stadium draws itself; the playback alone gets a flat view of the same pitch.
  if (!make_pitch) add(std::make_unique<MatchBackdrop>(*pitch_));
  add_child(std::move(made));
  Crumbs::mark("match:pitch_added");

  hud_ = add(std::make_unique<Hud>());
  Crumbs::mark("match:hud_added");
  const auto life = liveness();
  conns_.emplace_back(hud_->gata_pressed.connect(life, [this] { on_ready_pressed(); }));
  conns_.emplace_back(hud_->rematch_pressed.connect(life, [this] { on_rematch(); }));
  conns_.emplace_back(hud_->menu_pressed.connect(life, [this] { to_menu(); }));
  conns_.emplace_back(hud_->replay_pressed.connect(life, [this] { on_replay(); }));
  conns_.emplace_back(hud_->exit_requested.connect(life, [this] { ask_exit(); }));
  conns_.emplace_back(hud_->exit_confirmed.connect(life, [this] { leave_now(); }));
  conns_.emplace_back(hud_->chat_send.connect(life, [this](const std::string& id) { on_chat_send(id); }));
  conns_.emplace_back(hud_->add_friend_pressed.connect(life, [this] { on_add_friend(); }));

  replay_ = add(std::make_unique<Replay>());
  conns_.emplace_back(replay_->finished.connect(life, [this] { on_replay_finished(); }));

  // Closes the loop of a kick: entering Anim starts the shot on the pitch, and its end is reported
  // back here so the controller can move on.
  conns_.emplace_back(pitch_->shot_finished.connect(life, [this](std::string_view) {
    if (controller_) controller_->anim_done();
  }));

  // Takes the handed-over match once: the shared controller slot and rating are cleared so a later
  // screen cannot pick them up again. A rating of -1 means unknown.
  if (pending_controller) {
    controller_ = std::move(pending_controller);
    pending_controller.reset();
    net_ = std::dynamic_pointer_cast<NetMatchController>(controller_);
    online_ = true;
    rating_before_ = elo_before;
    elo_before = -1;
    opponent_name_ = Hud::opponent_fallback();
    hud_->set_opponent_name(opponent_name_);
    take_over();
  } else if (const std::string demo = UiKit::debug_arg("net_demo"); !demo.empty()) {
    apply_net_demo(demo);
  } else {
    new_offline_match();
  }
  apply_debug_args();
}

void MatchScene::new_offline_match() {
  // The clock seeds the match. A seed given as a developer argument applies only while no
  // controller exists, so a rematch on this screen gets a fresh one.
  std::int64_t now = clock_ms ? clock_ms() : system_ms();
  // Developer argument: a fixed seed, so a scripted run meets the same match.
  if (const std::string seed = UiKit::debug_arg("seed"); !seed.empty() && !controller_) now = std::atoll(seed.c_str());
  // Keeps the low 32 bits; an even seed lets the player kick first.
  const std::int64_t seed = now & 4294967295LL;
  bool human_first = seed % 2 == 0;
  // Developer arguments: a fixed first role.
  if (UiKit::debug_arg("shooter") == "1") human_first = true;
  // Tested after the shooter argument, so it wins if both are given.
  if (UiKit::debug_arg("keeper") == "1") human_first = false;
  controller_ = std::make_unique<MatchController>(level, seed, human_first);
  online_ = false;
  opponent_name_ = robot_label(level);
  if (hud_) hud_->set_opponent_name(opponent_name_);
  note("offline match " + level + (human_first ? ", you kick first" : ", the robot kicks first"));
  start_view();
}

// Forgets the previous match's progress. With no last phase, the next sync treats whatever phase
// it finds as new, and a setup index of -1 equals no real kick.
void MatchScene::start_view() {
  if (replay_) replay_->stop();
  if (hud_) hud_->hide_final();
  last_phase_.reset();
  setup_kick_ = -1;
  recorder_.reset();
  if (pitch_) pitch_->reset_for_kick();
}

void MatchScene::on_exit_tree() {
  finish_crumbs();
  crowd("off");
  if (replay_) replay_->stop();
  // The time scale belongs to the tree, not to this screen, so slow motion left on would carry
  // over to whatever comes next.
  if (tree()) tree()->set_time_scale(1.0);
  socket_conns_.clear();
  Screen::on_exit_tree();
}

// ---- every frame ----

void MatchScene::process(double dt) {
  step_crumbs();
  if (controller_) {
    // The exit question pauses an offline match. An online one keeps ticking behind it, since the
    // server does not wait.
    const bool halted = !online_ && hud_ && hud_->exit_confirm_visible();
    if (!halted) controller_->tick(real_delta(dt));
  }
  // Repeated every frame so that messages the socket refused earlier are tried again.
  if (online_) flush_outbox();
  sync();
  apply_debug_frame();
}

// Brings the screen in line with the controller. Besides running each frame it is called right
// after server messages and restarts; repeated calls are harmless to phase effects because those
// depend on a change from last_phase_.
void MatchScene::sync() {
  if (!controller_ || !hud_) return;
  controller_->state_into(state_);
  const MatchPhase phase = state_.phase;
  const bool replaying = replay_ && replay_->is_playing();
  hud_->set_exit_available(phase != MatchPhase::Finished && !replaying);
  // A replay belongs to the final card, so a match that leaves Finished, such as an online
  // rematch, cuts it short.
  if (replaying && phase != MatchPhase::Finished) replay_->stop();
  // Must come before the phase comparison: on a new match id it clears last_phase_ and
  // setup_kick_, which the lines below read.
  if (online_) online_sync();

  const bool jump = needs_kick_setup(phase, state_.kick_index, setup_kick_);
  if (!last_phase_ || *last_phase_ != phase || jump) {
    // The first phase seen may already be Anim, React or Finished, as in a resumed match. The
    // pitch then still needs preparing. Ready prepares itself in act_on_phase, and Choose is
    // covered by the index test.
    const bool mid_kick = !last_phase_ && phase != MatchPhase::Idle && phase != MatchPhase::Coin &&
                          phase != MatchPhase::Ready && phase != MatchPhase::Choose;
    if (jump || mid_kick) setup_kick();
    act_on_phase(phase);
    last_phase_ = phase;
    if (MatchScene::log) {
      note(std::string("phase ") + std::string(to_string(phase)) + " kick " + std::to_string(state_.kick_index) +
           (state_.human_role ? std::string(" role ") + std::string(to_string(*state_.human_role)) : std::string()) +
           " score " + std::to_string(state_.score.A) + "-" + std::to_string(state_.score.B) + " frame " +
           std::to_string(tree() ? tree()->frame_count() : 0));
    }
  }
  // The countdown is the one HUD element renewed here on every sync rather than on a change. Time
  // is held at 0 because an expired choice may still be waiting for the next phase.
  if (phase == MatchPhase::Choose) {
    const double left = std::max(0.0, state_.time_left);
    hud_->set_timer(true, static_cast<float>(left / MatchController::CHOOSE_TIME), left);
  }
}

// Clears what the previous kick left behind and turns the view to the coming one. It is reached
// through Ready, through a Choose not yet prepared, or on joining mid-kick; recording the index
// first keeps the Choose route from repeating it.
void MatchScene::setup_kick() {
  setup_kick_ = state_.kick_index;
  // Online the next kick may open while the last result is still flashing.
  hud_->hide_flash();
  hud_->set_timer(false);
  hud_->show_gata(false);
  hud_->clear_ghost();
  last_trail_.clear();
  pitch_->reset_for_kick();
  const Role role = view_role();
  set_view(role, false);
  hud_->show_role(role);
  hud_->set_score(state_.kicks, state_.score, state_.sudden_death);
}

Role MatchScene::view_role() const {
  // From the resolve on, the state's role is already the next kick's: the kick
  // being played is the last one recorded.
  const bool played = state_.phase == MatchPhase::Anim || state_.phase == MatchPhase::React ||
                      state_.phase == MatchPhase::Finished;
  // Side A is the player. After your shot resolves, human_role may already say keeper, but the
  // last record still has side A, so the view stays the shooter's.
  if (played && !state_.kicks.empty()) return state_.kicks.back().side == Side::A ? Role::Shooter : Role::Keeper;
  return state_.human_role.value_or(Role::Shooter);
}

// Points the camera for the role and dresses both figures. The kits are worked out anew each time,
// because the pitch expects shooter and keeper in order and the player changes between them.
void MatchScene::set_view(Role role, bool instant) {
  pitch_->set_role_view(to_string(role), instant);
  const Kit own = own_kit(session_user()).value_or(PlayerKit::default_kit());
  Kit opp = opponent_kit(state_, online_);
  // A kit from the developer argument replaces the opponent's colours but not the name, which is
  // the displayed name or, if that is empty, the one from the record.
  if (opp_kit_) {
    auto name = opp.name;
    opp = *opp_kit_;
    opp.name = opponent_name_.empty() ? name : std::optional<std::string>(opponent_name_);
  }
  const auto kits = match_kits(own, opp, role == Role::Shooter);
  pitch_->set_kits(kits[0], kits[1]);
}

// Runs once on entering a phase, so sounds, messages and animations start here without guards of
// their own. A resumed match skips the opening and closing whistles.
void MatchScene::act_on_phase(MatchPhase phase) {
  const Role role = state_.human_role.value_or(Role::Shooter);
  switch (phase) {
    case MatchPhase::Idle: break;
    case MatchPhase::Coin: {
      if (!state_.resumed) sfx("whistle_start");
      // An online rematch arrives as a new coin toss while the old final card is still up, so it
      // is cleared here. Offline, start_view has done this already.
      if (online_) {
        hud_->hide_final();
        pitch_->reset_for_kick();
      }
      hud_->set_score(state_.kicks, state_.score, false);
      hud_->show_message(tr(state_.human_first ? "hud.coin_you" : online_ ? "hud.coin_opp" : "hud.coin_robot"));
      set_view(role, true);
      break;
    }
    case MatchPhase::Ready:
      crowd("idle");
      setup_kick();
      break;
    case MatchPhase::Choose:
      // Scripted runs choose by role.
      note(std::string("choose as ") + (role == Role::Shooter ? "shooter" : "keeper") + " kick " +
           std::to_string(state_.kick_index));
      crowd("tense");
      recorder_.reset();
      last_trail_.clear();
      break;
    case MatchPhase::Anim:
      hud_->set_timer(false);
      hud_->show_gata(false);
      hud_->hide_prompts();
      if (state_.last_result) pitch_->play_shot(*state_.last_result);
      break;
    case MatchPhase::React: {
      // A missing result is shown as a miss.
      const Outcome outcome = state_.last_result ? state_.last_result->outcome : Outcome::Miss;
      // The shooter is read from the last record because human_role may already belong to the next
      // kick.
      const bool player_shot = !state_.kicks.empty() && state_.kicks.back().side == Side::A;
      // Good means good for the player: your goal or their failed shot. Your miss and their goal
      // both make the two sides differ and give false.
      const bool good = (outcome == Outcome::Goal) == player_shot;
      hud_->flash_result(outcome, good);
      note(std::string("result ") + std::string(to_string(outcome)) +
           (player_shot ? " of your shot" : " of their shot"));
      hud_->clear_ghost();
      hud_->set_score(state_.kicks, state_.score, state_.sudden_death);
      if (outcome == Outcome::Goal) pitch_->shake(GOAL_SHAKE);
      if (outcome == Outcome::Post) pitch_->shake(POST_SHAKE);
      Settings::instance().vibrate(REACT_VIBRATE_MS);
      break;
    }
    case MatchPhase::Finished: {
      if (online_) {
        // A notice takes the place of the whole ending: the break skips the whistle, the final
        // card, the rating request and the friend offer.
        if (std::string notice = notice_text(state_.reason); !notice.empty()) {
          // The match is gone for this player: nobody is left to chat with.
          hud_->set_chat_enabled(false);
          hud_->show_notice(std::move(notice));
          note("notice " + state_.reason);
          break;
        }
      }
      if (!state_.resumed) sfx("whistle_end");
      crowd("idle");
      hud_->set_score(state_.kicks, state_.score, false);
      hud_->show_final(state_.score, state_.winner, state_.elo_change,
                       state_.reason.empty() ? std::string_view("normal") : std::string_view(state_.reason));
      hud_->set_replay_available(Replay::available(state_));
      note("final \"" + hud_->parts().title->text() + "\" \"" + hud_->parts().score->text() + "\"");
      // Comes after show_final because it fills in the card's online parts: verification note,
      // rematch state and friend offer.
      if (online_) on_online_final();
      break;
    }
  }
}

// ---- strokes ----

bool MatchScene::gui_input(const eng::UiEvent& e) {
  // Other event types are reported as not handled.
  if (e.type != eng::UiEventType::Down && e.type != eng::UiEventType::Move && e.type != eng::UiEventType::Up &&
      e.type != eng::UiEventType::Cancel)
    return false;
  // A cancelled touch drops the half-drawn stroke instead of submitting it.
  if (e.type == eng::UiEventType::Cancel) {
    recorder_.reset();
    return true;
  }
  InputEvent ev;
  ev.device = e.is_touch ? InputEvent::Device::Touch : InputEvent::Device::Mouse;
  ev.action = e.type == eng::UiEventType::Down ? InputEvent::Action::Press
              : e.type == eng::UiEventType::Up ? InputEvent::Action::Release
                                               : InputEvent::Action::Move;
  ev.finger = e.finger;
  ev.button = e.type == eng::UiEventType::Move ? 0 : InputEvent::LEFT_BUTTON;
  const float s = ui() ? ui()->scale() : 1.0f;
  // Converts UI units back to pixels, the units in which the pitch gives the ball and goal
  // positions: 200 at scale 1.5 becomes 300.
  ev.pos = {e.ui_pos.x * s, e.ui_pos.y * s};
  feed_input(ev);
  return true;
}

// Lets a stroke through only while the player may choose. Every refusal except a press on a button
// also resets the recorder, so a stroke begun before the time ran out cannot finish in the next
// kick.
void MatchScene::feed_input(const InputEvent& ev) {
  const bool press = ev.action == InputEvent::Action::Press;
  if (replay_ && replay_->is_playing()) {
    // The tap that ends a replay is no choice.
    if (press) replay_->stop();
    recorder_.reset();
    return;
  }
  if (!controller_ || !hud_ || state_.phase != MatchPhase::Choose || state_.locked || hud_->exit_confirm_visible()) {
    recorder_.reset();
    return;
  }
  // A press on the ready or exit button while it is showing belongs to that button, and the
  // recorder never sees it.
  if (press && (SwipeCapture::press_blocked(ev.pos, hud_->gata_rect(), hud_->gata_visible()) ||
                SwipeCapture::press_blocked(ev.pos, hud_->exit_rect(), hud_->exit_available())))
    return;
  const double now_ms = (tree() ? tree()->wall_time() : 0.0) * 1000.0;
  auto stroke = recorder_.feed(ev, now_ms);
  if (recorder_.active()) hud_->show_ghost(recorder_.points());
  if (stroke) submit_stroke(*stroke);
}

// Reads the stroke according to the role. A shot is judged against the ball and goal as they
// appear on screen, a dive only against the viewport height. With no role set, nothing is
// submitted and the stroke counts as refused.
void MatchScene::submit_stroke(const Stroke& stroke) {
  const double h = pitch_->viewport()[1];
  bool accepted = false;
  if (state_.human_role == Role::Shooter) {
    const auto shot = SwipeInterpreter::shot_from_swipe(stroke.points, stroke.times, pitch_->ball_screen_pos(),
                                                        pitch_->goal_screen_rect(), h);
    accepted = controller_->submit_human_shot(shot);
  } else if (state_.human_role == Role::Keeper) {
    const KeeperChoice k = SwipeInterpreter::keeper_from_swipe(stroke.points, stroke.times, h);
    // A dive is first checked against whether a choice already stands; the controller sees it only
    // if this passes.
    if (SwipeCapture::keeper_input_accepted(k, state_.has_choice)) accepted = controller_->submit_human_keeper(k);
  }
  note(std::string(state_.human_role == Role::Shooter ? "shot " : "dive ") + (accepted ? "accepted" : "refused"));
  if (accepted) {
    // Sends the choice now rather than on the next frame, as it has a deadline.
    if (online_) flush_outbox();
    last_trail_ = stroke.points;
    hud_->show_gata(true);
    Settings::instance().vibrate(STROKE_VIBRATE_MS);
    // Refreshes the state at once, so another input event before the next sync sees the choice
    // just made.
    controller_->state_into(state_);
  }
  // After a refusal this puts back the trail of the last accepted stroke, since last_trail_
  // changes only on acceptance. Without an accepted stroke the ghost is removed.
  show_trail();
}

void MatchScene::show_trail() {
  if (last_trail_.empty()) hud_->clear_ghost();
  else hud_->show_ghost(last_trail_);
}

// ---- buttons ----

void MatchScene::on_ready_pressed() {
  // The button stays up if the controller refuses the lock.
  if (controller_ && controller_->lock_human()) {
    note("locked");
    hud_->show_gata(false);
    if (online_) flush_outbox();
  }
}

// Online this only asks: the new match begins when the server announces it and online_sync meets a
// new match id. Offline a new match starts immediately, and sync shows it without waiting for a
// frame.
void MatchScene::on_rematch() {
  if (online_) {
    if (net_ && net_->request_rematch()) {
      note("rematch asked");
      flush_outbox();
    }
    return;
  }
  new_offline_match();
  sync();
}

void MatchScene::on_replay() {
  if (!replay_ || !controller_) return;
  // Takes a fresh state rather than state_, which is only as new as the last sync.
  const MatchState s = controller_->state();
  // The same own kit as the match gave the pitch: the default one without a user record.
  const Kit own = own_kit(session_user()).value_or(PlayerKit::default_kit());
  if (replay_->start_from_state(pitch_, s, own, opponent_kit(s, online_))) {
    hud_->show_replay_mode(true);
    note("replay start");
  }
}

void MatchScene::on_replay_finished() {
  if (!hud_) return;
  note("replay end");
  // sync also stops a replay when a new match has begun. The phase is then no longer Finished, and
  // the HUD must not be treated as returning to the final card.
  if (state_.phase == MatchPhase::Finished) hud_->show_replay_mode(false);
  else hud_->show_replay_mode(false, false);
}

// Undoes one layer per press: a running replay, then the final card, then the exit question. With
// none of these open it asks before leaving.
void MatchScene::go_back() {
  if (replay_ && replay_->is_playing()) {
    replay_->stop();
  } else if (state_.phase == MatchPhase::Finished) {
    to_menu();
  } else if (hud_ && hud_->exit_confirm_visible()) {
    hud_->hide_exit_confirm();
  } else {
    ask_exit();
  }
}

void MatchScene::ask_exit() {
  if (hud_) hud_->show_exit_confirm(tr(online_ ? "hud.exit_online" : "hud.exit_training"));
}

void MatchScene::leave_now() {
  // Only a match still running is given up here; to_menu does it for a finished one.
  if (online_ && net_ && state_.phase != MatchPhase::Finished) net_->leave_match();
  to_menu();
}

// Gives up the seat and sends what is queued before changing screens, because no later frame of
// this screen will flush the outbox. routed_to is recorded even when navigation is turned off.
void MatchScene::to_menu() {
  if (online_ && net_) {
    // Going from the final card (or a notice) also gives the seat up.
    if (controller_->state().phase == MatchPhase::Finished) net_->leave_match();
    flush_outbox();
  }
  routed_to = Router::resolve("menu");
  note("to " + routed_to);
  if (navigate) Router::go("menu");
}

// ---- online: socket traffic, notices, rating change, friend offer, chat ----

Socket& MatchScene::sock() const { return socket ? *socket : Socket::instance(); }

// Connects an online controller to the socket and shows it. A demo stays unconnected, so live
// traffic cannot disturb its recorded match.
void MatchScene::take_over() {
  Socket& so = sock();
  if (!demo_) {
    const auto life = liveness();
    socket_conns_.emplace_back(so.message.connect(life, [this](const nlohmann::json& m) { on_socket_message(m); }));
    socket_conns_.emplace_back(so.state_changed.connect(life, [this](const std::string& s) { on_socket_state(s); }));
  }
  start_view();
  hud_->set_reconnecting(!demo_ && so.state != "online");
  sync();
  // The socket may have been replaced before this screen connected, in which case no signal will
  // come; the state is handled by hand.
  if (!demo_ && so.state == "replaced") on_socket_state(so.state);
}

// Chat goes to the HUD and never reaches the controller. Other messages are fed in, then whatever
// they caused to be queued is sent, and sync shows the result at once.
void MatchScene::on_socket_message(const nlohmann::json& msg) {
  if (!net_) return;
  const auto t = msg.find("t");
  if (t != msg.end() && t->is_string() && t->get_ref<const std::string&>() == "chat") {
    const auto id = msg.find("id");
    const bool shown = hud_ && id != msg.end() && id->is_string() && hud_->chat().show_incoming(id->get<std::string>());
    if (shown) note("chat in " + id->get<std::string>());
    return;
  }
  net_->feed(msg);
  flush_outbox();
  sync();
}

// An outdated client or a lost session leaves the match, so both are tested first. A replaced
// connection ends the match here, and other states only switch the reconnecting sign.
void MatchScene::on_socket_state(const std::string& state) {
  Socket& so = sock();
  if (Router::is_outdated(state, so.last_close_code)) {
    routed_to = "update";
    if (navigate) Router::outdated();
    return;
  }
  if (Router::is_session_lost(state, so.last_close_code)) {
    routed_to = "login";
    if (navigate) Router::session_invalid();
    return;
  }
  if (state == "replaced") {
    if (net_) net_->end_locally("replaced");
    sync();
    // Also over a final card that was already up.
    if (hud_) {
      hud_->set_chat_enabled(false);
      hud_->show_notice(notice_text("replaced"));
    }
    return;
  }
  if (hud_) hud_->set_reconnecting(state != "online");
  note("socket " + state);
}

// Sends oldest first and stops at the first refusal, which keeps the order and leaves the rest for
// a later try. With three queued and the second refused, one is erased and two remain.
void MatchScene::flush_outbox() {
  if (!net_ || demo_) return;
  Socket& so = sock();
  std::size_t sent = 0;
  while (sent < net_->outbox.size() && so.send(net_->outbox[sent]) == Socket::SendResult::ok) ++sent;
  if (sent > 0) net_->outbox.erase(net_->outbox.begin(), net_->outbox.begin() + static_cast<std::ptrdiff_t>(sent));
}

void MatchScene::online_sync() {
  // A new id means the first match or a rematch. The progress markers are cleared so that even the
  // same phase and kick number count as new.
  if (state_.match_id != last_match_id_) {
    last_match_id_ = state_.match_id;
    last_phase_.reset();
    setup_kick_ = -1;
    last_rematch_.clear();
    // The first match keeps the rating handed over with it. For a rematch the value is read again,
    // and it stays -1, which prevents a rating request, unless the match is quick and the session
    // holds a number.
    if (match_seen_) {
      // A rematch: the rating before it is the one the session holds now.
      rating_before_ = -1;
      if (state_.kind == "quick") {
        const nlohmann::json user = session_user();
        const auto elo = user.is_object() ? user.find("elo") : user.end();
        if (user.is_object() && elo != user.end() && elo->is_number())
          rating_before_ = static_cast<int>(std::lround(elo->get<double>()));
      }
    }
    match_seen_ = true;
    rating_fetch_ = false;
    std::string name = opponent_username();
    if (name.empty()) {
      name = Hud::opponent_fallback();
    } else {
      // Upper-cases byte by byte and cuts at 12 bytes: "stefan_pop" becomes "STEFAN_POP" and is
      // short enough to stay whole.
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (name.size() > 12) name.resize(12);
    }
    opponent_name_ = name;
    hud_->set_opponent_name(opponent_name_);
    hud_->set_chat_enabled(vs_human(state_, true));
    note("match " + last_match_id_ + " against " + opponent_name_ +
         (state_.kind.empty() ? "" : " (" + state_.kind + ")") + (state_.resumed ? " resumed" : ""));
  }
  // Rounded up to whole seconds, with -1 for present, so the HUD is updated at most once per
  // displayed second: 17.5 shows as 18 and changes once 17.0 is reached.
  const int away = state_.opponent_away ? static_cast<int>(std::ceil(state_.away_seconds)) : -1;
  if (away != last_away_) {
    if (last_away_ < 0) note("away " + std::to_string(away));
    else if (away < 0) note("back");
    last_away_ = away;
    hud_->set_away(state_.opponent_away, state_.away_seconds);
  }
  // The rematch state matters only on the final card. on_online_final sets the first value, and
  // this follows later changes.
  if (state_.phase == MatchPhase::Finished && state_.rematch != last_rematch_) {
    last_rematch_ = state_.rematch;
    hud_->set_rematch(last_rematch_);
    note("rematch state " + (last_rematch_.empty() ? std::string("open") : last_rematch_));
  }
}

std::string MatchScene::opponent_username() const {
  if (!state_.opponent || !state_.opponent->is_object()) return {};
  const auto u = state_.opponent->find("username");
  return u != state_.opponent->end() && u->is_string() ? u->get<std::string>() : std::string();
}

void MatchScene::on_online_final() {
  hud_->set_unverified(net_ && !net_->result_verified());
  last_rematch_ = state_.rematch;
  hud_->set_rematch(last_rematch_);
  eng::SceneTree* t = tree();
  // A rating is asked for only if the one before is known and the match was a quick one that was
  // not aborted. The flag limits this to one task per match.
  if (rating_before_ >= 0 && state_.kind == "quick" && state_.reason != "aborted" && !rating_fetch_ && !demo_ && t) {
    rating_fetch_ = true;
    t->start(fetch_rating(rating_before_, state_.match_id), this);
  }
  if (vs_human(state_, true)) {
    // The offer starts open, and the friends list may correct it when it arrives. Without a hook
    // or a login no list is requested and the offer stays.
    hud_->set_friend_state("can");
    const std::string name = opponent_username();
    if (demo_) return;
    std::optional<Call> call;
    if (friends_call) call = friends_call();
    else if (Session::instance().is_logged_in()) call = Api::friends();
    if (call && t) t->start(fetch_friends(std::move(*call), state_.match_id, name), this);
  }
}

// Asks for the user record up to three times, a second apart, because the new rating may not be in
// the first answer. A failed request and an unchanged rating both lead to the next attempt.
eng::Task MatchScene::fetch_rating(int before, std::string match_id) {
  const eng::Liveness alive = liveness();
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) {
      co_await tree()->delay_real(1.0);
      // Liveness is tested first, since members of a destroyed screen must not be read. A
      // different match id means a rematch has begun and this answer belongs to the earlier match.
      if (!alive || last_match_id_ != match_id) co_return;
    }
    Call call = me_call ? me_call() : Api::me();
    ApiResponse r = co_await call;
    if (!alive || last_match_id_ != match_id) co_return;
    const auto u = r.data.find("user");
    if (!r.ok || u == r.data.end() || !u->is_object()) continue;
    Session& s = Session::instance();
    // Stores the fresh record under the same token, so the next rematch reads its starting rating
    // from here.
    s.set_login(s.token, *u);
    const auto e = u->find("elo");
    // A record without a numeric rating counts as unchanged.
    const int after = e != u->end() && e->is_number() ? static_cast<int>(std::lround(e->get<double>())) : before;
    if (const auto shown = elo_display(before, after)) {
      // Set in both places: the controller for states read from now on, the HUD because its card
      // is already showing.
      if (net_) net_->set_elo_change(*shown);
      hud_->set_elo_change(*shown);
      note("elo " + std::to_string(*shown) + " \"" + Hud::elo_text(*shown) + "\"");
      co_return;
    }
  }
  note("elo unchanged");
}

// The arguments are taken by value because the task goes on after its caller has returned.
eng::Task MatchScene::fetch_friends(Call call, std::string match_id, std::string name) {
  const eng::Liveness alive = liveness();
  ApiResponse r = co_await call;
  // If the player has pressed the button meanwhile, the state is no longer "can" and this older
  // answer must not overwrite it.
  if (!alive || last_match_id_ != match_id || !hud_ || hud_->friend_state() != "can") co_return;
  if (r.ok && r.data.is_object()) hud_->set_friend_state(friend_state_for(r.data, name));
  note("friend state " + hud_->friend_state());
}

void MatchScene::on_add_friend() {
  const std::string name = opponent_username();
  if (name.empty() || !hud_ || hud_->friend_state() != "can") return;
  // Set before the request goes out; the test above then turns away a second press.
  hud_->set_friend_state("sending");
  Call call = friend_request_call ? friend_request_call(name) : Api::friend_request(name);
  if (eng::SceneTree* t = tree()) t->start(send_friend_request(std::move(call)), this);
}

eng::Task MatchScene::send_friend_request(Call call) {
  const eng::Liveness alive = liveness();
  ApiResponse r = co_await call;
  // Any state but "sending" means something else, such as a new final card, has taken over the
  // offer.
  if (!alive || !hud_ || hud_->friend_state() != "sending") co_return;
  // An accepted status makes the two friends at once; otherwise the request is shown as sent. An
  // error other than already being friends reopens the offer for another try.
  if (r.ok) hud_->set_friend_state(r.text("status") == "accepted" ? "friends" : "sent");
  else if (r.error() == "already_friends") hud_->set_friend_state("friends");
  else hud_->set_friend_state("can");
  note("friend state " + hud_->friend_state());
}

void MatchScene::on_chat_send(const std::string& id) {
  // Straight onto the socket; a phrase that cannot go is dropped.
  const bool sent = !demo_ && sock().send(proto::chat(id)) == Socket::SendResult::ok;
  note("chat out " + id + (sent ? "" : " dropped"));
}

// net_demo=STATE: an online match fed recorded server messages, with no
// socket: choose, away, back, lost, replaced, reconnecting, chat, final, rematch.
void MatchScene::apply_net_demo(const std::string& demo) {
  using nlohmann::json;
  // Set before anything else, because take_over and flush_outbox test it to keep away from the
  // socket.
  demo_ = true;
  auto c = std::make_shared<NetMatchController>();
  // An arbitrary fixed server time in milliseconds; deadlines are given relative to it, so now +
  // 6000 leaves six seconds.
  const double now = 1.7e12;
  const json opponent = {{"username", "stefan_pop"},
                         {"kit", {{"shirt", "#3DA5FF"}, {"number", 9}, {"flag", "ro"}, {"gloves", "#FFD23D"}}}};
  c->feed({{"t", "match_start"},
           {"matchId", "demo"},
           {"you", "A"},
           {"first", "A"},
           {"kind", "quick"},
           {"opponent", opponent},
           {"serverNow", now}});
  const bool final = demo == "final" || demo == "rematch";
  if (final) {
    // A whole match: A scores 4 of 5, B 2 of 5.
    const bool scored_a[] = {true, true, false, true, true};
    const bool scored_b[] = {false, true, true, false, false};
    json kicks = json::array();
    int a = 0, b = 0;
    // Side A takes the even kicks and B the odd ones. Nine are enough: after A's fifth the score
    // is 4-2, and B's one remaining kick cannot level it.
    for (int k = 0; k < 9; ++k) {
      const bool own = k % 2 == 0;
      const bool goal = own ? scored_a[k / 2] : scored_b[k / 2];
      (own ? a : b) += goal ? 1 : 0;
      kicks.push_back({{"side", own ? "A" : "B"}, {"scored", goal}});
      c->feed({{"t", "kick_start"}, {"kick", k}, {"role", own ? "shooter" : "keeper"}, {"deadline", now + 6000}});
      // Two seconds outlast the coin toss before the first kick and the reaction to the previous
      // one, 1.5 seconds each.
      c->tick(2.0);
      c->tick(0.1);
      const json result = {{"outcome", goal ? "goal" : "save_catch"},
                           {"ballX", goal ? 2.4 : -1.2},
                           {"ballY", 1.1},
                           {"speed", 24.0},
                           {"curve", 0.2},
                           {"flightTime", 0.55},
                           {"keeperX", goal ? -1.5 : -1.2},
                           {"keeperY", 1.0}};
      c->feed(
          {{"t", "kick_result"}, {"kick", k}, {"result", result}, {"score", {{"A", a}, {"B", b}}}, {"kicks", kicks}});
      // No animation plays while the demo is being built, so its end is reported directly.
      c->anim_done();
      c->tick(0.1);
    }
    c->feed({{"t", "match_end"}, {"winner", "A"}, {"score", {{"A", a}, {"B", b}}}, {"reason", "normal"}});
    c->tick(2.0);
    c->set_elo_change(14);
    if (demo == "rematch") c->feed({{"t", "rematch_offer"}, {"serverNow", now}, {"expiresAt", now + 14000}});
  } else {
    c->feed({{"t", "kick_start"}, {"kick", 0}, {"role", "shooter"}, {"deadline", now + 6000}, {"serverNow", now}});
    c->tick(1.6);  // the coin toss
    c->tick(0.0);
    c->tick(0.5);  // a moment into choosing
    if (demo == "away" || demo == "back") c->feed({{"t", "opponent_away"}, {"graceMs", 17500}});
    if (demo == "back") c->feed({{"t", "opponent_back"}});
    if (demo == "lost") c->feed({{"t", "hello"}});
    if (demo == "replaced") c->end_locally("replaced");
  }
  // Both pointers share one controller: net_ gives access to the online-only calls, controller_ to
  // the common ones.
  net_ = c;
  controller_ = c;
  online_ = true;
  take_over();
  if (demo == "reconnecting") hud_->set_reconnecting(true);
  // The bubbles sit beside the scoreboard's names once the layout has settled.
  if (demo == "chat") debug_chat_in_ = 3;
  if (final) hud_->set_friend_state("can");
  note("net demo " + demo);
}

// ---- breadcrumbs ----

void MatchScene::step_crumbs() {
  // Marks the early frames, then waits for the pitch to report its stages done. The counter then
  // jumps to -60 and climbs by one a frame, so the trail is closed 59 frames later, at -1. The
  // test for a positive count makes that jump happen once.
  if (crumbs_closed_) return;
  ++crumb_count_;
  if (crumb_count_ == 1 || crumb_count_ == 2 || crumb_count_ == 5) {
    char step[32];
    std::snprintf(step, sizeof step, "match:frame_%d", crumb_count_);
    Crumbs::mark(step);
  }
  if (stages_done_ && crumb_count_ > 0) crumb_count_ = -60;
  if (crumb_count_ == -1) finish_crumbs();
}

// Reached from the frame count or from leaving the tree, whichever comes first; the flag makes the
// second call do nothing.
void MatchScene::finish_crumbs() {
  if (crumbs_closed_) return;
  crumbs_closed_ = true;
  Crumbs::finish();
}

// ---- developer arguments: put the screen into a state for a screenshot ----

void MatchScene::apply_debug_args() {
  if (const std::string me = UiKit::debug_arg("me"); !me.empty() || !UiKit::debug_arg("kit").empty()) {
    // Edits a copy of the user record and serves it through the hook, so the session keeps its
    // own.
    nlohmann::json user = session_user();
    if (!user.is_object()) user = nlohmann::json::object();
    if (!me.empty()) user["username"] = me;
    if (const std::string kit = UiKit::debug_arg("kit"); !kit.empty()) {
      auto parsed = zp::parse_json(kit);
      if (parsed.is_object()) user["kit"] = parsed;
      else if (Color::parse(kit)) user["kit"] = {{"shirt", kit}};
    }
    user_record = [user] { return user; };
  }
  if (const std::string opp = UiKit::debug_arg("opp"); !opp.empty()) {
    opponent_name_ = opp;
    hud_->set_opponent_name(opp);
  }
  if (const std::string kit = UiKit::debug_arg("opp_kit"); !kit.empty()) {
    // A kit record, or a bare shirt colour; both go through the opponent rules.
    auto parsed = zp::parse_json(kit);
    if (!parsed.is_object() && Color::parse(kit)) parsed = {{"kit", {{"shirt", kit}}}};
    else if (parsed.is_object()) parsed = {{"kit", parsed}};
    if (parsed.is_object()) opp_kit_ = PlayerKit::of_opponent(parsed);
  }
  const std::string skip = UiKit::debug_arg("skip_to");
  const std::string replay_at = UiKit::debug_arg("replay");
  if (!skip.empty() || !replay_at.empty()) {
    // Asking for a replay implies a finished match and overrides skip_to.
    const auto target = parse_match_phase(replay_at.empty() ? skip : "finished");
    if (target && controller_ && !online_) {
      // Let the clock run out on every kick; each kick resolves with the defaults.
      for (int i = 0; i < 2000 && controller_->state().phase != *target; ++i) {
        if (controller_->state().phase == MatchPhase::Anim) controller_->anim_done();
        else controller_->tick(0.25);
      }
    }
    if (!replay_at.empty()) debug_replay_at_ = std::atof(replay_at.c_str());
    debug_pending_ = true;
  }
  if (const std::string chat = UiKit::debug_arg("chat"); !chat.empty()) {
    hud_->set_chat_enabled(true);
    if (chat == "open") hud_->chat().toggle_panel();
    if (chat == "bubbles") debug_chat_in_ = 3;
  }
  if (UiKit::debug_arg("ghost") == "1") debug_pending_ = true;
}

void MatchScene::apply_debug_frame() {
  // Counts frames down and shows the two sample bubbles when it reaches 0; a start value of 3
  // means the third frame.
  if (debug_chat_in_ > 0 && --debug_chat_in_ == 0) {
    hud_->chat().try_send("gg");
    hud_->chat().show_incoming("nice_save");
  }
  // Waits until a sync has recorded a phase, then runs once. Earlier, the kick setup in that sync
  // would wipe the sample trail drawn below.
  if (!debug_pending_ || !last_phase_) return;
  debug_pending_ = false;
  // Zero is a valid time and freezes the replay at its start; a negative value means none was
  // asked for.
  if (debug_replay_at_ >= 0.0) {
    on_replay();
    if (replay_->is_playing()) pitch_->freeze_at(debug_replay_at_);
  }
  if (UiKit::debug_arg("ghost") == "1") {
    const auto [w, h] = pitch_->viewport();
    const Point2 ball = pitch_->ball_screen_pos();
    last_trail_.clear();
    for (int i = 0; i <= 24; ++i) {
      const double t = i / 24.0;
      // Traces 25 points from the ball, bowing to the right and ending about 0.22 of the width
      // across and 0.42 of the height up.
      last_trail_.push_back({ball.x + w * (0.22 * t + 0.05 * std::sin(t * 3.1)), ball.y - h * 0.42 * t});
    }
    show_trail();
  }
}

}  // namespace zp
