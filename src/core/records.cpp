/*
 * Turns the records of a kick into JSON and back, and enum values into their wire names and back.
 * Names come from one table per enum, indexed by the enum's value, and lookup() searches the same
 * table for the way back. Reading goes through field(), number() and text(), which throw
 * std::invalid_argument on bad input. The from_json functions write to their target only in the
 * last statement, so a throw leaves it as it was. They check shape and type; whether a choice lies
 * within the limits of play is left to in_range().
 */
#include "core/records.hpp"

#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace zp {

namespace {

// The position of the match becomes the enum value, so E must count up from 0 without gaps, in the
// order of names. Matching is exact, case included: "Goal" finds nothing.
template <typename E, std::size_t N>
std::optional<E> lookup(std::string_view s, const std::array<std::string_view, N>& names) {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == s) return static_cast<E>(i);
  return std::nullopt;
}

// Each table must keep the declaration order of its enum: SaveCatch has the value 3, so
// "save_catch" sits at index 3. Reordering one side alone would change what existing text means.
constexpr std::array<std::string_view, 2> SIDE_NAMES = {"A", "B"};
constexpr std::array<std::string_view, 2> ROLE_NAMES = {"shooter", "keeper"};
constexpr std::array<std::string_view, 6> OUTCOME_NAMES = {"goal",       "miss",       "post",
                                                           "save_catch", "save_parry", "blocked"};

// The result refers into j, so it holds only while j lives and stays unchanged.
const nlohmann::json& field(const nlohmann::json& j, const char* key) {
  if (!j.is_object()) throw std::invalid_argument("expected an object");
  auto it = j.find(key);
  if (it == j.end()) throw std::invalid_argument(std::string("missing key ") + key);
  return *it;
}

double number(const nlohmann::json& j, const char* key) {
  const auto& v = field(j, key);
  // Integers pass as well as fractions, but a number sent as text, such as "0.5", is refused.
  if (!v.is_number()) throw std::invalid_argument(std::string(key) + " must be a number");
  const double d = v.get<double>();
  if (!std::isfinite(d)) throw std::invalid_argument(std::string(key) + " must be finite");
  return d;
}

std::string text(const nlohmann::json& j, const char* key) {
  const auto& v = field(j, key);
  if (!v.is_string()) throw std::invalid_argument(std::string(key) + " must be a text");
  return v.get<std::string>();
}

}  // namespace

std::string_view to_string(Side s) { return SIDE_NAMES[static_cast<std::size_t>(s)]; }
std::optional<Side> parse_side(std::string_view s) { return lookup<Side>(s, SIDE_NAMES); }
std::string_view to_string(Role r) { return ROLE_NAMES[static_cast<std::size_t>(r)]; }
std::optional<Role> parse_role(std::string_view s) { return lookup<Role>(s, ROLE_NAMES); }
std::string_view to_string(Outcome o) { return OUTCOME_NAMES[static_cast<std::size_t>(o)]; }
std::optional<Outcome> parse_outcome(std::string_view s) { return lookup<Outcome>(s, OUTCOME_NAMES); }

bool is_known_zone(std::string_view zone) {
  for (auto z : ZONES)
    if (z == zone) return true;
  return false;
}

bool in_range(const ShotChoice& s) {
  // Written so that NaN fails every comparison.
  return s.aimX >= -6.0 && s.aimX <= 6.0 && s.aimY >= 0.0 && s.aimY <= 3.3 && s.power >= 0.0 && s.power <= 1.0 &&
         s.curve >= -1.0 && s.curve <= 1.0;
}

// Stricter than from_json(), which accepts any text as a zone.
bool in_range(const KeeperChoice& k) { return is_known_zone(k.zone) && k.intensity >= 0.0 && k.intensity <= 1.0; }

void to_json(nlohmann::json& j, const ShotChoice& v) {
  j = {{"aimX", v.aimX}, {"aimY", v.aimY}, {"power", v.power}, {"curve", v.curve}};
}
// No limits are applied here: an aimX of 50 is read without complaint and fails only in
// in_range().
void from_json(const nlohmann::json& j, ShotChoice& v) {
  ShotChoice out;
  out.aimX = number(j, "aimX");
  out.aimY = number(j, "aimY");
  out.power = number(j, "power");
  out.curve = number(j, "curve");
  v = out;
}

void to_json(nlohmann::json& j, const KeeperChoice& v) { j = {{"zone", v.zone}, {"intensity", v.intensity}}; }
void from_json(const nlohmann::json& j, KeeperChoice& v) {
  KeeperChoice out;
  out.zone = text(j, "zone");
  out.intensity = number(j, "intensity");
  v = std::move(out);
}

void to_json(nlohmann::json& j, const ShotResult& v) {
  j = {{"outcome", to_string(v.outcome)},
       {"ballX", v.ballX},
       {"ballY", v.ballY},
       {"speed", v.speed},
       {"curve", v.curve},
       {"flightTime", v.flightTime},
       {"keeperX", v.keeperX},
       {"keeperY", v.keeperY}};
  // Without a value the key is left out, not written as null.
  if (v.endZ) j["endZ"] = *v.endZ;
}
void from_json(const nlohmann::json& j, ShotResult& v) {
  ShotResult out;
  const std::string o = text(j, "outcome");
  auto parsed = parse_outcome(o);
  if (!parsed) throw std::invalid_argument("unknown outcome " + o);
  out.outcome = *parsed;
  out.ballX = number(j, "ballX");
  out.ballY = number(j, "ballY");
  out.speed = number(j, "speed");
  out.curve = number(j, "curve");
  out.flightTime = number(j, "flightTime");
  out.keeperX = number(j, "keeperX");
  out.keeperY = number(j, "keeperY");
  // Absent and null both mean no value; anything else must be a finite number.
  if (auto it = j.find("endZ"); it != j.end() && !it->is_null()) out.endZ = number(j, "endZ");
  v = out;
}

void to_json(nlohmann::json& j, const KickRecord& v) { j = {{"side", to_string(v.side)}, {"scored", v.scored}}; }
void from_json(const nlohmann::json& j, KickRecord& v) {
  const std::string s = text(j, "side");
  auto side = parse_side(s);
  if (!side) throw std::invalid_argument("unknown side " + s);
  const auto& scored = field(j, "scored");
  if (!scored.is_boolean()) throw std::invalid_argument("scored must be a boolean");
  v = KickRecord{*side, scored.get<bool>()};
}

void to_json(nlohmann::json& j, const Score& v) { j = {{"A", v.A}, {"B", v.B}}; }
void from_json(const nlohmann::json& j, Score& v) {
  Score out;
  for (auto [key, dst] : {std::pair{"A", &out.A}, std::pair{"B", &out.B}}) {
    const auto& f = field(j, key);
    // Only a JSON integer passes, so 3 is taken and 3.0 refused; 0 and 1000 are the outermost
    // values accepted. The type test comes first because get() on text would throw the library's
    // own exception instead of this message.
    if (!f.is_number_integer() || f.get<std::int64_t>() < 0 || f.get<std::int64_t>() > 1000)
      throw std::invalid_argument(std::string("score ") + key + " must be a small whole number");
    *dst = f.get<int>();
  }
  v = out;
}

void to_json(nlohmann::json& j, const HistoryEntry& v) {
  // Replaces whatever j held, so keys of an earlier value cannot linger.
  j = nlohmann::json::object();
  j["role"] = to_string(v.role);
  if (v.shot) j["shot"] = *v.shot;
  if (v.keeper) j["keeper"] = *v.keeper;
}
void from_json(const nlohmann::json& j, HistoryEntry& v) {
  HistoryEntry out;
  const std::string r = text(j, "role");
  auto role = parse_role(r);
  if (!role) throw std::invalid_argument("unknown role " + r);
  out.role = *role;
  // A key that is present must hold a whole choice: null throws here, unlike endZ in a ShotResult,
  // where it counts as absent.
  if (j.contains("shot")) out.shot = j.at("shot").get<ShotChoice>();
  if (j.contains("keeper")) out.keeper = j.at("keeper").get<KeeperChoice>();
  v = std::move(out);
}

void choice_to_json(nlohmann::json& j, const Choice& v) {
  if (auto s = std::get_if<ShotChoice>(&v)) j = *s;
  else if (auto k = std::get_if<KeeperChoice>(&v)) j = *k;
  else j = nlohmann::json::object();
}

Choice choice_from_json(const nlohmann::json& j) {
  if (j.is_null() || (j.is_object() && j.empty())) return std::monostate{};
  if (!j.is_object()) throw std::invalid_argument("a choice must be an object");
  // The zone key alone tells the roles apart. An object without it is read as a shot, so
  // {"intensity": 0.5} fails with "missing key aimX".
  if (j.contains("zone")) return j.get<KeeperChoice>();
  return j.get<ShotChoice>();
}

}  // namespace zp
