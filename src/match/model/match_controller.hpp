#pragma once
// One offline match of the human (seat A) against the robot (seat B), no screen.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ai/robot.hpp"
#include "core/balance.hpp"
#include "core/records.hpp"
#include "core/rng.hpp"
#include "core/shootout.hpp"
#include "match/model/match_driver.hpp"
#include "match/model/match_state.hpp"

namespace zp {

class MatchController final : public MatchDriver {
 public:
  static constexpr double COIN_TIME = 1.5;
  static constexpr double READY_TIME = 1.5;
  static constexpr double CHOOSE_TIME = 6.0;
  static constexpr double REACT_TIME = 1.5;
  static constexpr ShotChoice DEFAULT_SHOT{0.0, 0.6, 0.2, 0.0};
  static inline const KeeperChoice DEFAULT_KEEPER{"stay", 0.0};
  static KeeperChoice default_keeper() { return DEFAULT_KEEPER; }

  // Loads the committed balance table (for itself and its robot).
  MatchController(std::string_view level, std::int64_t seed, bool human_first, int total_kicks = 0);
  MatchController(std::string_view level, std::int64_t seed, bool human_first, int total_kicks,
                  const BalanceTable& table);

  // Real seconds since the last call; one tick moves at most one phase on.
  void tick(double dt) override;

  MatchState state() const override;
  // Fills a state the caller keeps; allocates nothing once its kick list has room.
  void state_into(MatchState& out) const override;

  std::optional<Role> human_role() const override;
  using MatchDriver::submit_human_shot;
  bool submit_human_shot(const ShotChoice& shot) override;
  bool submit_human_keeper(const KeeperChoice& keeper) override;
  bool lock_human() override;
  void anim_done() override;

  // For tools and tests: what the robot chose for the current kick, and the human's history.
  const Choice& robot_choice() const { return robot_choice_; }
  const std::vector<HistoryEntry>& history() const { return history_; }
  const Shootout& shootout() const { return shootout_; }
  MatchPhase phase() const { return phase_; }

 private:
  void enter_choose();
  void resolve();

  BalanceTable table_;
  Rng rng_;
  Robot robot_;
  Shootout shootout_;
  MatchPhase phase_ = MatchPhase::Coin;
  double time_left_ = COIN_TIME;
  std::vector<HistoryEntry> history_;
  Choice robot_choice_;
  Choice human_choice_;
  bool locked_ = false;
  std::optional<ShotResult> last_result_;
  Choice last_human_choice_;
  int kick_index_ = 0;
  bool human_first_;
};

}  // namespace zp
