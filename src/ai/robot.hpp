#pragma once
// The computer opponent: shoots or keeps at one of three levels, from its own generator.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/balance.hpp"
#include "core/records.hpp"
#include "core/rng.hpp"

namespace zp {

enum class RobotLevel : std::uint8_t { Easy, Medium, Hard };
// Any text other than "easy" and "medium" plays as hard.
RobotLevel parse_robot_level(std::string_view s);
std::string_view to_string(RobotLevel l);

class Robot {
 public:
  // Loads the committed balance table.
  Robot(std::string_view level, std::int64_t seed);
  Robot(RobotLevel level, std::int64_t seed, const BalanceTable& table);

  // history: the human's earlier choices of this match, oldest first.
  ShotChoice choose_shot(std::span<const HistoryEntry> history);
  KeeperChoice choose_keeper(std::span<const HistoryEntry> history);

  RobotLevel level() const { return level_; }
  const Rng& rng() const { return rng_; }

 private:
  double u(double lo, double hi) { return lo + (hi - lo) * rng_.next(); }
  bool chance(double p) { return rng_.next() < p; }
  KeeperChoice random_keeper();
  // "left" or "right", where the human aimed more often.
  std::string_view preferred_side(std::span<const HistoryEntry> history);

  RobotLevel level_;
  Rng rng_;
  BalanceTable table_;
};

}  // namespace zp
