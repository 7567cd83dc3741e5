/*
 * Reads the kick tuning table from JSON, validates it and writes it back. One list of names and
 * member pointers drives all the conversions, so they agree on the keys. Both JSON readers fill a
 * separate table and assign it to the target only after validation; load turns their exceptions
 * into error text, and load_default ends the process on such an error.
 */
#include "core/balance.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "common/data_path.hpp"
#include "common/json_text.hpp"

namespace zp {

// A new BalanceTable field needs an entry here and a larger array size in both places; without the
// entry it would be neither read, checked nor written.
const BalanceKey BALANCE_KEYS[19] = {
    {"speedMin", &BalanceTable::speedMin},
    {"speedMax", &BalanceTable::speedMax},
    {"dispBase", &BalanceTable::dispBase},
    {"dispPower", &BalanceTable::dispPower},
    {"curveDrift", &BalanceTable::curveDrift},
    {"overPower", &BalanceTable::overPower},
    {"overRise", &BalanceTable::overRise},
    {"reachBase", &BalanceTable::reachBase},
    {"reachSpeedPenalty", &BalanceTable::reachSpeedPenalty},
    {"curveReachPenalty", &BalanceTable::curveReachPenalty},
    {"centerReachBonus", &BalanceTable::centerReachBonus},
    {"catchFrac", &BalanceTable::catchFrac},
    {"fingertip", &BalanceTable::fingertip},
    {"diveNear", &BalanceTable::diveNear},
    {"diveFar", &BalanceTable::diveFar},
    {"keeperYStay", &BalanceTable::keeperYStay},
    {"keeperYCenterHigh", &BalanceTable::keeperYCenterHigh},
    {"keeperYHigh", &BalanceTable::keeperYHigh},
    {"keeperYLow", &BalanceTable::keeperYLow},
};

std::string balance_problem(const BalanceTable& t) {
  // This has to cover the fields first: NaN compares unequal to everything, so it would slip
  // through the two equality tests below.
  for (const auto& k : BALANCE_KEYS)
    if (!std::isfinite(t.*k.field)) return std::string(k.name) + " is not a finite number";
  if (!(t.speedMin > 0.0)) return "speedMin must be greater than 0";
  if (t.speedMax == t.speedMin) return "speedMax must differ from speedMin";
  if (t.diveFar == t.diveNear) return "diveFar must differ from diveNear";
  return {};
}

namespace {

// Integers are accepted and widened, so 3 becomes 3.0; strings such as "3" and booleans are
// refused.
double key_value(const nlohmann::json& v, std::string_view name) {
  if (!v.is_number()) throw std::invalid_argument(std::string(name) + " must be a number");
  return v.get<double>();
}

}  // namespace

// Keys outside the list are ignored here, whereas apply_overrides refuses them.
void from_json(const nlohmann::json& j, BalanceTable& t) {
  if (!j.is_object()) throw std::invalid_argument("the balance table must be an object");
  BalanceTable out;
  for (const auto& k : BALANCE_KEYS) {
    auto it = j.find(std::string(k.name));
    if (it == j.end()) throw std::invalid_argument("missing key " + std::string(k.name));
    out.*k.field = key_value(*it, k.name);
  }
  if (auto p = balance_problem(out); !p.empty()) throw std::invalid_argument(p);
  t = out;
}

void to_json(nlohmann::json& j, const BalanceTable& t) {
  j = nlohmann::json::object();
  for (const auto& k : BALANCE_KEYS) j[std::string(k.name)] = t.*k.field;
}

void apply_overrides(BalanceTable& t, const nlohmann::json& j) {
  if (!j.is_object()) throw std::invalid_argument("balance must be an object");
  // Validation runs on the merged copy after all keys are in. With speedMin 10 and speedMax 30,
  // overriding speedMin to 30 alone is refused, but setting speedMax to 40 in the same object
  // passes.
  BalanceTable out = t;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const BalanceKey* key = nullptr;
    for (const auto& k : BALANCE_KEYS)
      if (k.name == it.key()) key = &k;
    if (!key) throw std::invalid_argument("unknown balance key " + it.key());
    out.*key->field = key_value(it.value(), key->name);
  }
  if (auto p = balance_problem(out); !p.empty()) throw std::invalid_argument(p);
  t = out;
}

Balance::Loaded Balance::load(const std::string& path) {
  Loaded r;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    r.error = "cannot open " + path;
    return r;
  }
  std::stringstream buf;
  buf << in.rdbuf();
  auto j = zp::parse_json(buf.str());
  if (j.is_discarded()) {
    r.error = path + " is not valid JSON";
    return r;
  }
  try {
    // This calls from_json above. If it throws, the assignment never happens, so the table stays
    // empty and the error is set.
    r.table = j.get<BalanceTable>();
  } catch (const std::exception& e) {
    r.error = path + ": " + e.what();
  }
  return r;
}

BalanceTable Balance::load_default() {
  const std::string path = data_path("data/balance.json");
  auto r = load(path);
  if (!r.table) {
    std::fprintf(stderr,
                 "fatal: the balance table data/balance.json is missing or broken (%s); "
                 "the shared data has to be synchronised into the build\n",
                 r.error.c_str());
    std::exit(EXIT_FAILURE);
  }
  return *r.table;
}

}  // namespace zp
