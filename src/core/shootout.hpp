#pragma once
// The rules of a penalty shoot-out: who kicks next, the score, when it is decided.
#include <optional>
#include <string_view>
#include <vector>

#include "core/records.hpp"

namespace zp {

// "A", "B", "draw", or undecided.
enum class Winner : std::uint8_t { None, A, B, Draw };
std::string_view to_string(Winner w);  // None -> ""
std::optional<Winner> parse_winner(std::string_view s);

enum class ShootoutPhase : std::uint8_t { Regulation, SuddenDeath, Finished };
std::string_view to_string(ShootoutPhase p);

class Shootout {
 public:
  static constexpr int REGULATION_KICKS = 5;
  static constexpr int MAX_SUDDEN_DEATH_PAIRS = 10;
  static constexpr std::string_view ALREADY_FINISHED = "shootout already finished";

  // total_kicks > 0 is a fixed-length match of that many kicks (both sides); <= 0 a regular one.
  explicit Shootout(Side first = Side::A, int total_kicks = 0);

  Side first() const { return first_; }
  int fixed_kicks() const { return fixed_kicks_; }
  const std::vector<KickRecord>& kicks() const { return kicks_; }

  Score score() const { return score_; }
  Winner winner() const { return winner_; }
  bool is_finished() const { return winner_ != Winner::None; }
  ShootoutPhase phase() const;
  // The side of the next kick; empty when finished.
  std::optional<Side> next_shooter() const;

  // Appends the next shooter's kick. Refused (false, nothing changes) once finished.
  bool record_kick(bool scored);

 private:
  Winner judge() const;

  Side first_;
  int fixed_kicks_;
  std::vector<KickRecord> kicks_;
  Score score_;
  int taken_a_ = 0;
  int taken_b_ = 0;
  Winner winner_ = Winner::None;
};

}  // namespace zp
