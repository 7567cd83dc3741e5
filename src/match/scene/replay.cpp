/*
 * Shows a finished match's last kick again on a pitch it borrows. Starting saves the camera and
 * kits, swaps in its own settings and plays the shot; each frame then moves the camera by the
 * pitch's shot clock until the end time. Stopping, losing the pitch and leaving the tree all meet
 * in restore, which hands back the saved state if the pitch is still alive.
 */
#include "match/scene/replay.hpp"

#include "engine/scene/scene_tree.hpp"
#include "match/scene/match_scene.hpp"

namespace zp {

Replay::Replay() : eng::Node("replay") {}
Replay::~Replay() = default;

bool Replay::available(const MatchState& s) {
  return s.phase == MatchPhase::Finished && s.last_result.has_value() && !s.kicks.empty() &&
         (s.reason.empty() || s.reason == "normal");
}

std::array<Kit, 2> Replay::kits_for(const MatchState& s, const std::optional<Kit>& own,
                                    const std::optional<Kit>& opponent) {
  const bool player_shot = !s.kicks.empty() && s.kicks.back().side == Side::A;
  if (own && opponent) return MatchScene::match_kits(*own, *opponent, player_shot);
  const Kit lime = PlayerKit::from_color(*Color::parse(Pitch::LIME));
  const Kit coral = PlayerKit::from_color(*Color::parse(Pitch::CORAL));
  return player_shot ? std::array<Kit, 2>{lime, coral} : std::array<Kit, 2>{coral, lime};
}

bool Replay::start_from_state(Pitch* pitch, const MatchState& state, const std::optional<Kit>& own,
                              const std::optional<Kit>& opponent) {
  if (!available(state)) return false;
  const auto kits = kits_for(state, own, opponent);
  return start(pitch, shot_of(state), kits[0], kits[1]);
}

bool Replay::start(Pitch* pitch, const std::optional<ShotResult>& result, const Kit& shooter, const Kit& keeper) {
  if (!pitch || !result) return false;
  // Stopping first puts the real camera and kits back, so the saves below don't capture the
  // replay's own. It also emits finished for the run cut short.
  if (playing_) stop();
  pitch_ = pitch;
  pitch_life_ = pitch->liveness();
  result_ = result;
  saved_cam_ = pitch->save_camera();
  saved_shooter_ = pitch->shooter_kit_data();
  saved_keeper_ = pitch->keeper_kit_data();
  end_time_ = Pitch::total_duration(*result) + HOLD;
  turn_start_ = Pitch::RUNUP - LEAD;
  turn_len_ = LEAD + result->flightTime + FOLLOW_AFTER;
  goal_look_ = {0.6 * result->ballX, 1.0, 0.0};
  pitch->set_kits(shooter, keeper);
  pitch->playback_rate = SPEED;
  pitch->cue_db = CUE_DB;
  pitch->play_shot(*result);
  playing_ = true;
  place_camera();
  return true;
}

void Replay::stop() { restore(true); }

void Replay::process(double) {
  if (!playing_) return;
  Pitch* p = live_pitch();
  if (!p) {
    restore(true);
    return;
  }
  if (p->shot_time() >= end_time_) {
    stop();
    return;
  }
  place_camera();
}

void Replay::place_camera() {
  Pitch* p = live_pitch();
  if (!p) return;
  const double k = clamp01((p->shot_time() - turn_start_) / turn_len_);
  // Smoothstep, so the turn eases in and out: at k = 0.25, e is 0.0625 * 2.5, about 0.16. The
  // clamp above holds the view still outside the turn.
  const double e = k * k * (3.0 - 2.0 * k);
  p->cinematic(k, lerp(LOOK_START, goal_look_, e));
}

void Replay::restore(bool raise) {
  // Stopped during the strike's hit stop: time must run again.
  if (tree()) tree()->set_time_scale(1.0);
  if (Pitch* p = live_pitch(); p && p->tree()) p->tree()->set_time_scale(1.0);
  if (!playing_) return;
  playing_ = false;
  if (Pitch* p = live_pitch()) {
    p->playback_rate = 1.0;
    p->cue_db = 0.0;
    p->reset_for_kick();
    p->set_kits(saved_shooter_, saved_keeper_);
    p->restore_camera(saved_cam_);
  }
  pitch_ = nullptr;
  // Emitted last, with playing_ already false and the pitch released, so a handler may start
  // another replay. Leaving the tree passes false and stays silent.
  if (raise) finished.emit();
}

void Replay::on_exit_tree() { restore(false); }

}  // namespace zp
