/*
 * Answers one line of JSON text with one JSON value. The text is parsed, its "op" is looked up in
 * a table of handlers, and the handler's answer, or the message of what it threw, is returned.
 * Handlers read their fields through the checked readers here, which throw std::invalid_argument
 * naming the key, so a handler needs no error answers of its own.
 */
#include <cmath>
#include <stdexcept>

#include "eval_ops.hpp"
#include "common/json_text.hpp"

namespace zp::eval {

namespace {

const nlohmann::json& need(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end()) throw std::invalid_argument(std::string("missing ") + key);
  return *it;
}

// Takes 3 and 3.0 alike and refuses 3.5. An unsigned value above INT64_MAX is refused first,
// because reading it as signed would turn it negative.
std::int64_t as_whole(const nlohmann::json& v, const char* key) {
  if (v.is_number_integer()) {
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
      throw std::invalid_argument(std::string(key) + " is out of range");
    return v.get<std::int64_t>();
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // 9.2e18 lies just under 2^63 (about 9.223e18), so the cast stays in range; casting a double
    // outside it is undefined.
    if (std::isfinite(d) && d == std::floor(d) && std::abs(d) < 9.2e18) return static_cast<std::int64_t>(d);
  }
  throw std::invalid_argument(std::string(key) + " must be a whole number");
}

}  // namespace

double num(const nlohmann::json& j, const char* key) {
  const auto& v = need(j, key);
  if (!v.is_number()) throw std::invalid_argument(std::string(key) + " must be a number");
  const double d = v.get<double>();
  if (!std::isfinite(d)) throw std::invalid_argument(std::string(key) + " must be finite");
  return d;
}

// The fallback stands in for an absent key only: a key that is present with null or a text still
// throws in num().
double num_or(const nlohmann::json& j, const char* key, double fallback) {
  return j.contains(key) ? num(j, key) : fallback;
}

std::int64_t whole(const nlohmann::json& j, const char* key, std::int64_t lo, std::int64_t hi) {
  const std::int64_t v = as_whole(need(j, key), key);
  if (v < lo || v > hi)
    throw std::invalid_argument(std::string(key) + " must lie in " + std::to_string(lo) + ".." + std::to_string(hi));
  return v;
}

std::int64_t whole_or(const nlohmann::json& j, const char* key, std::int64_t lo, std::int64_t hi,
                      std::int64_t fallback) {
  return j.contains(key) ? whole(j, key, lo, hi) : fallback;
}

std::uint32_t seed_of(const nlohmann::json& j, const char* key) {
  const auto& v = need(j, key);
  // Read apart from as_whole, which would refuse seeds above INT64_MAX. 4294967297 gives 1.
  if (v.is_number_unsigned()) return static_cast<std::uint32_t>(v.get<std::uint64_t>() & 0xFFFFFFFFu);
  // A negative seed wraps modulo 2^64 before the mask, so -1 gives 4294967295.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(as_whole(v, key)) & 0xFFFFFFFFu);
}

const nlohmann::json& obj(const nlohmann::json& j, const char* key) {
  const auto& v = need(j, key);
  if (!v.is_object()) throw std::invalid_argument(std::string(key) + " must be an object");
  return v;
}

Point2 point(const nlohmann::json& v, const char* what) {
  if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number())
    throw std::invalid_argument(std::string(what) + " must be [x, y]");
  Point2 p{v[0].get<double>(), v[1].get<double>()};
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) throw std::invalid_argument(std::string(what) + " must be finite");
  return p;
}

// Works on a copy, so overrides last for one request and the shared context keeps its table.
BalanceTable balance_for(const nlohmann::json& request, const Context& ctx) {
  BalanceTable t = ctx.balance;
  if (auto it = request.find("balance"); it != request.end()) apply_overrides(t, *it);
  return t;
}

// Handlers are stored by assignment, so if both calls used one name, the pitch op would replace
// the core one.
Table default_table() {
  Table t;
  register_core_ops(t);
  register_pitch_ops(t);
  return t;
}

nlohmann::json answer_line(const Table& table, const Context& ctx, std::string_view line) {
  nlohmann::json req;
  try {
    req = zp::parse_json_or_throw(line);
  } catch (const nlohmann::json::exception& e) {
    return {{"error", std::string("not a JSON line: ") + e.what()}};
  }
  if (!req.is_object()) return {{"error", "a request must be a JSON object"}};
  auto op = req.find("op");
  if (op == req.end() || !op->is_string()) return {{"error", "missing op"}};
  auto handler = table.find(op->get_ref<const std::string&>());
  nlohmann::json out;
  if (handler == table.end()) {
    out = {{"error", "unknown op " + op->get<std::string>()}};
  } else {
    try {
      out = handler->second(req, ctx);
    } catch (const std::exception& e) {
      out = {{"error", std::string(op->get<std::string>()) + ": " + e.what()}};
    }
  }
  // An id in the request comes back, so a caller can pair answers with questions.
  // Only plain values: a nested one would be written back recursively.
  if (auto id = req.find("id"); id != req.end() && out.is_object() && (id->is_string() || id->is_number()))
    out["id"] = *id;
  // Requests that are not JSON, not an object or have no op have returned earlier, so those
  // answers carry no id.
  return out;
}

}  // namespace zp::eval
