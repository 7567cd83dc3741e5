#pragma once
// The per-frame state of either match controller (offline and online).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/records.hpp"
#include "core/shootout.hpp"

namespace zp {

enum class MatchPhase : std::uint8_t { Idle, Coin, Ready, Choose, Anim, React, Finished };
std::string_view to_string(MatchPhase p);
std::optional<MatchPhase> parse_match_phase(std::string_view s);

struct MatchState {
  MatchPhase phase = MatchPhase::Coin;
  // Role of the human in the next kick to be recorded; empty when finished.
  std::optional<Role> human_role;
  double time_left = 0.0;
  Score score;
  std::vector<KickRecord> kicks;
  int kick_index = 0;
  bool sudden_death = false;
  bool has_choice = false;
  bool locked = false;
  std::optional<ShotResult> last_result;
  Choice last_human_choice;
  Winner winner = Winner::None;
  bool human_first = true;

  // Filled by the online controller only.
  bool online = false;
  // The opponent object of the match start; null stands for the empty map.
  std::shared_ptr<const nlohmann::json> opponent;
  bool opponent_away = false;
  double away_seconds = 0.0;
  std::optional<int> elo_change;
  std::string reason;   // "" until finished; "normal", "forfeit", "aborted", "lost", "replaced"
  std::string rematch;  // "", "waiting", "offered", "closed"
  std::string error;
  bool resumed = false;
  std::string match_id;
  std::string kind;
};

// Local snake-case keys (phase, human_role, time_left, ...). The online keys are
// written only when online is true.
void to_json(nlohmann::json& j, const MatchState& s);

}  // namespace zp
