#pragma once
// Robot-against-robot (or scripted human) play, for tuning the balance table.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ai/robot.hpp"
#include "core/balance.hpp"
#include "core/records.hpp"

namespace zp::sim {

// Scripted stand-ins for a human player.
enum class Pattern : std::uint8_t { None, Same, Alternate, Random, Idle };
std::optional<Pattern> parse_pattern(std::string_view s);
std::string_view to_string(Pattern p);

struct Options {
  long kicks = 100000;
  RobotLevel shooter = RobotLevel::Medium;
  RobotLevel keeper = RobotLevel::Medium;
  std::uint32_t seed = 1;
  Pattern human = Pattern::None;
  bool human_keeps = false;  // the pattern keeps goal instead of shooting
  long matches = 1000;
};

struct KickRates {
  long kicks = 0;
  std::array<long, 6> count{};  // by Outcome
  double frac(Outcome o) const {
    return kicks ? static_cast<double>(count[static_cast<std::size_t>(o)]) / static_cast<double>(kicks) : 0.0;
  }
};

// Kicks in series of five (one match's worth for each shooter), the history starting
// afresh with each series, as it does in a match.
KickRates simulate_kicks(const Options& opt, const BalanceTable& bal);

struct MatchStats {
  long matches = 0;
  long total_kicks = 0;
  double total_seconds = 0.0;
  long sudden_death = 0;
  long wins_a = 0, wins_b = 0, draws = 0;
  double avg_kicks() const { return matches ? static_cast<double>(total_kicks) / static_cast<double>(matches) : 0.0; }
  double avg_seconds() const { return matches ? total_seconds / static_cast<double>(matches) : 0.0; }
};

// Whole offline matches through the match controller, ticked at 60 frames a second.
// Seat A (the "human") is a robot at the shooter level or the pattern; seat B the
// controller's robot at the keeper level.
MatchStats simulate_matches(const Options& opt, const BalanceTable& bal);

}  // namespace zp::sim
