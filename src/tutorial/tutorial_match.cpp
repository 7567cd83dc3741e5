// The tutorial's closing mini-match against the robot, on the same pitch and
// overlay as the tasks.
#include <algorithm>
#include <cmath>

#include "audio/audio.hpp"
#include "diag/crumbs.hpp"
#include "engine/scene/scene_tree.hpp"
#include "engine/ui/containers.hpp"
#include "engine/ui/tweens.hpp"
#include "engine/ui/widgets.hpp"
#include "i18n/tr.hpp"
#include "input/swipe_interpreter.hpp"
#include "match/model/match_controller.hpp"
#include "match/scene/match_scene.hpp"
#include "pitch/play/pitch.hpp"
#include "settings/settings.hpp"
#include "tutorial/hand_hint.hpp"
#include "tutorial/tutorial_scene.hpp"
#include "ui/hud/hud.hpp"
#include "ui/kit/ui_kit.hpp"

namespace zp {

// Turns the scene from the tasks to a match against the robot. From here on follow_match() copies
// the controller's state into ms_ and brings pitch, overlay and sound into line with it.
void TutorialScene::start_match() {
  pitch_->set_dummy(std::nullopt);
  pitch_->set_keeper_visible(true);
  pitch_->reset_for_kick();
  p_.card->hide();
  p_.step_text->hide();
  p_.dots->hide();
  p_.skip->set_anchors(0, 1, 0, 1);
  p_.skip->set_offsets(32, -130, 300, -40);
  hud_->set_scoreboard_visible(true);
  hud_->set_timer_low(false);
  hud_->set_score_slots(2, 1);
  hud_->set_opponent_name(tr("hud.robot_easy"));
  hud_->set_score({}, Score{}, false);
  controller_ = std::make_unique<MatchController>("easy", next_seed(), true, TutorialSteps::MINI_MATCH_KICKS, bal_);
  controller_->state_into(ms_);
  // With no last phase, the follow_match() call below takes the current phase as new and runs its
  // entry effects at once.
  last_phase_.reset();
  state_ = State::Match;
  follow_match();
}

// Entry effects run once per phase change. Only the phase found at the call counts, so one that
// began and ended between two calls gets no effects.
void TutorialScene::follow_match() {
  controller_->state_into(ms_);
  Audio* audio = Audio::instance();
  const std::string role(ms_.human_role ? zp::to_string(*ms_.human_role) : std::string_view{"shooter"});
  if (ms_.phase != last_phase_) {
    last_phase_ = ms_.phase;
    switch (ms_.phase) {
      case MatchPhase::Coin:
        if (audio) audio->sfx("whistle_start");
        hud_->show_message(tr("tutorial.match_coin"));
        set_view(role, false);
        break;
      case MatchPhase::Ready:
        if (audio) audio->crowd("idle");
        hud_->set_timer(false);
        hud_->show_gata(false);
        hud_->clear_ghost();
        pitch_->reset_for_kick();
        set_view(role, false);
        hud_->show_role(role);
        hud_->set_score(ms_.kicks, ms_.score, ms_.sudden_death);
        break;
      case MatchPhase::Choose:
        if (audio) audio->crowd("tense");
        capture_.reset();
        break;
      case MatchPhase::Anim:
        hud_->set_timer(false);
        hud_->show_gata(false);
        hud_->hide_prompts();
        if (ms_.last_result) pitch_->play_shot(*ms_.last_result);
        break;
      case MatchPhase::React: {
        const bool goal = ms_.last_result && ms_.last_result->outcome == Outcome::Goal;
        const bool mine = !ms_.kicks.empty() && ms_.kicks.back().side == Side::A;
        // The player is side A. The result is good for the player when goal and mine agree: an own
        // kick that went in, or a robot's kick that did not. An own kick that is saved gives false
        // against true, so it is shown as bad.
        if (ms_.last_result) hud_->flash_result(ms_.last_result->outcome, goal == mine);
        hud_->clear_ghost();
        // The new score waits for this phase; setting it in Anim would give away the outcome
        // before the shot has been seen.
        hud_->set_score(ms_.kicks, ms_.score, ms_.sudden_death);
        vibrate(60);
        break;
      }
      case MatchPhase::Finished:
        if (audio) {
          audio->sfx("whistle_end");
          audio->crowd("idle");
        }
        hud_->set_score(ms_.kicks, ms_.score, ms_.sudden_death);
        show_final();
        return;
      case MatchPhase::Idle: break;
    }
  }
  // Stands outside the change check because the countdown has to move on every call, not just on
  // entry.
  if (ms_.phase == MatchPhase::Choose)
    hud_->set_timer(true, static_cast<float>(ms_.time_left / CHOOSE_TIME), ms_.time_left);
}

// Runs when the match finishes, but the developer arguments can also call it earlier; the score
// shown is whatever ms_ holds at that moment.
void TutorialScene::show_final() {
  steps_->finish_match();
  state_ = State::Final;
  hint_->stop();
  hud_->hide_prompts();
  hud_->set_timer(false);
  hud_->show_gata(false);
  p_.skip->hide();
  p_.final_title->set_text(tr("tutorial.final_title"));
  p_.final_score->set_text(tr("tutorial.final_score", {{"you", ms_.score.A}, {"robot", ms_.score.B}}));
  p_.final_text->set_text(tr("tutorial.final_text"));
  p_.final_card->show();
  trace("final",
        std::to_string(ms_.score.A) + ":" + std::to_string(ms_.score.B) + " kicks " + std::to_string(ms_.kicks.size()));
  p_.final_card->set_opacity(0);
  if (tree()) {
    final_fade_ = tree()->create_tween(this);
    tween_opacity(*final_fade_, *p_.final_card, 1.f, 0.3);
  } else {
    // Without a scene tree there is no tween to raise the opacity from 0, so the card would stay
    // invisible.
    p_.final_card->set_opacity(1);
  }
}

// Also false while there is no final card.
bool TutorialScene::final_visible() const { return p_.final_card && p_.final_card->visible(); }

}  // namespace zp
