#pragma once
// The nineteen tuning numbers of a kick, shared with the game server.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zp {

struct BalanceTable {
  double speedMin = 0.0;
  double speedMax = 0.0;
  double dispBase = 0.0;
  double dispPower = 0.0;
  double curveDrift = 0.0;
  double overPower = 0.0;
  double overRise = 0.0;
  double reachBase = 0.0;
  double reachSpeedPenalty = 0.0;
  double curveReachPenalty = 0.0;
  double centerReachBonus = 0.0;
  double catchFrac = 0.0;
  double fingertip = 0.0;
  double diveNear = 0.0;
  double diveFar = 0.0;
  double keeperYStay = 0.0;
  double keeperYCenterHigh = 0.0;
  double keeperYHigh = 0.0;
  double keeperYLow = 0.0;
  friend bool operator==(const BalanceTable&, const BalanceTable&) = default;
};

// Field by field, so tools can walk all nineteen keys.
struct BalanceKey {
  std::string_view name;
  double BalanceTable::*field;
};
extern const BalanceKey BALANCE_KEYS[19];

// Every key present and a number, plus the invariants the formulas divide by
// (speedMin > 0, speedMax != speedMin, diveFar != diveNear). Returns "" when fine.
std::string balance_problem(const BalanceTable& t);

// Whole table from JSON: all nineteen keys required. Throws std::invalid_argument.
void from_json(const nlohmann::json& j, BalanceTable& t);
void to_json(nlohmann::json& j, const BalanceTable& t);
// Overrides only the keys present (the rules tool's "balance" field); unknown
// keys or non-numbers are refused. Throws std::invalid_argument; t unchanged then.
void apply_overrides(BalanceTable& t, const nlohmann::json& j);

class Balance {
 public:
  struct Loaded {
    std::optional<BalanceTable> table;
    std::string error;
  };
  // Reads and checks one file; the error names the file and the problem.
  static Loaded load(const std::string& path);
  // data/balance.json of the game data, read anew each call. A missing or broken
  // table is a build fault: the diagnostic goes to stderr and the program ends.
  static BalanceTable load_default();
};

}  // namespace zp
