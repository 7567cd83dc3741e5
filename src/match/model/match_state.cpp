/*
 * Turns match phases into names and back, and writes a match state as JSON for both kinds of
 * match.
 */
#include "match/model/match_state.hpp"

#include <array>

#include <nlohmann/json.hpp>

namespace zp {

namespace {
// Indexed by the enum's value, so the order must stay that of MatchPhase: Choose is 3 and gives
// "choose".
constexpr std::array<std::string_view, 7> PHASE_NAMES = {"idle", "coin",  "ready",   "choose",
                                                         "anim", "react", "finished"};
}

std::string_view to_string(MatchPhase p) { return PHASE_NAMES[static_cast<std::size_t>(p)]; }

// The match is exact and case-sensitive; an unknown name gives an empty result.
std::optional<MatchPhase> parse_match_phase(std::string_view s) {
  for (std::size_t i = 0; i < PHASE_NAMES.size(); ++i)
    if (PHASE_NAMES[i] == s) return static_cast<MatchPhase>(i);
  return std::nullopt;
}

void to_json(nlohmann::json& j, const MatchState& s) {
  j = nlohmann::json::object();
  j["phase"] = to_string(s.phase);
  // A missing role becomes an empty string, so the key is present in every state.
  j["human_role"] = s.human_role ? to_string(*s.human_role) : std::string_view{};
  j["time_left"] = s.time_left;
  j["score"] = s.score;
  j["kicks"] = s.kicks;
  j["kick_index"] = s.kick_index;
  j["sudden_death"] = s.sudden_death;
  j["has_choice"] = s.has_choice;
  j["locked"] = s.locked;
  j["last_result"] = s.last_result ? nlohmann::json(*s.last_result) : nlohmann::json::object();
  nlohmann::json choice;
  choice_to_json(choice, s.last_human_choice);
  j["last_human_choice"] = choice;
  j["winner"] = to_string(s.winner);
  j["human_first"] = s.human_first;
  // Offline states stop here, without any of the online keys.
  if (!s.online) return;
  j["online"] = true;
  j["opponent"] = s.opponent ? *s.opponent : nlohmann::json::object();
  j["opponent_away"] = s.opponent_away;
  j["away_seconds"] = s.away_seconds;
  // Null marks a change not known, as distinct from a change of 0.
  j["elo_change"] = s.elo_change ? nlohmann::json(*s.elo_change) : nlohmann::json(nullptr);
  j["reason"] = s.reason;
  j["rematch"] = s.rematch;
  j["error"] = s.error;
  j["resumed"] = s.resumed;
  j["match_id"] = s.match_id;
  j["kind"] = s.kind;
}

}  // namespace zp
