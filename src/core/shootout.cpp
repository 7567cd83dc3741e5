/*
 * Keeps the state of a shoot-out, which advances only through record_kick(). Each kick goes to the
 * side next_shooter() names, updates the counts and score, and then has judge() work out the
 * winner afresh. That stored winner is what ends the match: once it is set, further kicks are
 * refused and phase() reports Finished.
 */
#include "core/shootout.hpp"

namespace zp {

std::string_view to_string(Winner w) {
  switch (w) {
    case Winner::A: return "A";
    case Winner::B: return "B";
    case Winner::Draw: return "draw";
    case Winner::None: break;
  }
  return "";
}

std::optional<Winner> parse_winner(std::string_view s) {
  // Empty text is a valid undecided match; unknown text gives nullopt, so callers can tell the two
  // apart.
  if (s.empty()) return Winner::None;
  if (s == "A") return Winner::A;
  if (s == "B") return Winner::B;
  if (s == "draw") return Winner::Draw;
  return std::nullopt;
}

std::string_view to_string(ShootoutPhase p) {
  switch (p) {
    case ShootoutPhase::Regulation: return "regulation";
    case ShootoutPhase::SuddenDeath: return "sudden_death";
    case ShootoutPhase::Finished: break;
  }
  return "finished";
}

// A negative total is stored as 0, which judge() takes as the regular rules.
Shootout::Shootout(Side first, int total_kicks) : first_(first), fixed_kicks_(total_kicks > 0 ? total_kicks : 0) {
  // Room for a full regular shoot-out, so recording never allocates in play.
  kicks_.reserve(fixed_kicks_ > 0 ? static_cast<std::size_t>(fixed_kicks_)
                                  : static_cast<std::size_t>(2 * (REGULATION_KICKS + MAX_SUDDEN_DEATH_PAIRS)));
}

ShootoutPhase Shootout::phase() const {
  if (is_finished()) return ShootoutPhase::Finished;
  // Counts kicks already taken, so an undecided match is in sudden death as soon as the tenth is
  // recorded.
  return kicks_.size() < 2u * REGULATION_KICKS ? ShootoutPhase::Regulation : ShootoutPhase::SuddenDeath;
}

std::optional<Side> Shootout::next_shooter() const {
  if (is_finished()) return std::nullopt;
  return kicks_.size() % 2 == 0 ? first_ : other(first_);
}

bool Shootout::record_kick(bool scored) {
  auto side = next_shooter();
  if (!side) return false;
  kicks_.push_back({*side, scored});
  (*side == Side::A ? taken_a_ : taken_b_) += 1;
  if (scored) (*side == Side::A ? score_.A : score_.B) += 1;
  // judge() reads kicks_, the taken counts and the score, so all must be updated first.
  winner_ = judge();
  return true;
}

Winner Shootout::judge() const {
  const int n = static_cast<int>(kicks_.size());
  const int a = score_.A;
  const int b = score_.B;
  if (fixed_kicks_ > 0) {
    // A fixed-length match plays every kick, even when one side can no longer catch up.
    if (n < fixed_kicks_) return Winner::None;
    return a > b ? Winner::A : b > a ? Winner::B : Winner::Draw;
  }
  if (n <= 2 * REGULATION_KICKS) {
    // Decided early once a side would trail even by scoring all its remaining kicks. At 3-0 after
    // three kicks each, B can reach only 2, so A wins.
    const int left_a = REGULATION_KICKS - taken_a_;
    const int left_b = REGULATION_KICKS - taken_b_;
    if (a + left_a < b) return Winner::B;
    if (b + left_b < a) return Winner::A;
    return Winner::None;
  }
  // In sudden death sides are compared only after equal numbers of kicks; still level after kick
  // 30 is a draw.
  if (n % 2 != 0) return Winner::None;
  if (a != b) return a > b ? Winner::A : Winner::B;
  return n >= 2 * (REGULATION_KICKS + MAX_SUDDEN_DEATH_PAIRS) ? Winner::Draw : Winner::None;
}

}  // namespace zp
