#pragma once
// Plays the last kick of a finished match again: slowed, from the side-on
// cinematic camera, the cues quieter. Borrows the pitch and gives back its
// camera, kits and rate exactly as they were.
#include <array>
#include <optional>

#include "engine/scene/liveness.hpp"
#include "engine/scene/node.hpp"
#include "engine/scene/signal.hpp"
#include "match/model/match_state.hpp"
#include "pitch/play/pitch.hpp"

namespace zp {

class Replay : public eng::Node {
 public:
  static constexpr double SPEED = 0.35;
  static constexpr double CUE_DB = -6.0;
  static constexpr double HOLD = 0.35;
  static constexpr Vec3 LOOK_START{-0.3, 0.8, 12.2};
  static constexpr double LEAD = 0.12;
  static constexpr double FOLLOW_AFTER = 0.2;

  Replay();
  ~Replay() override;

  eng::Signal<> finished;

  static bool available(const MatchState& state);
  static const std::optional<ShotResult>& shot_of(const MatchState& state) { return state.last_result; }
  // [shooter's kit, keeper's kit]; plain LIME/CORAL when either kit is missing.
  static std::array<Kit, 2> kits_for(const MatchState& state, const std::optional<Kit>& own = std::nullopt,
                                     const std::optional<Kit>& opponent = std::nullopt);

  bool start_from_state(Pitch* pitch, const MatchState& state, const std::optional<Kit>& own = std::nullopt,
                        const std::optional<Kit>& opponent = std::nullopt);
  bool start(Pitch* pitch, const std::optional<ShotResult>& result, const Kit& shooter, const Kit& keeper);
  void stop();
  bool is_playing() const { return playing_; }

  double end_time() const { return end_time_; }
  Vec3 goal_look() const { return goal_look_; }

 protected:
  void process(double dt) override;
  void on_exit_tree() override;

 private:
  void restore(bool raise);
  void place_camera();
  Pitch* live_pitch() const { return pitch_ && pitch_life_.alive() ? pitch_ : nullptr; }

  Pitch* pitch_ = nullptr;
  eng::Liveness pitch_life_;
  std::optional<ShotResult> result_;
  bool playing_ = false;
  CameraState saved_cam_;
  Kit saved_shooter_, saved_keeper_;
  double end_time_ = 0.0;
  Vec3 goal_look_;
  double turn_start_ = 0.0, turn_len_ = 1.0;
};

}  // namespace zp
