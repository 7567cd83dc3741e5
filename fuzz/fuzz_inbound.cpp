// Raw bytes as the text of one game message: whatever the small-message reader takes,
// nlohmann must parse to the same object, and a choice read either way must be the same.
#include "server/inbound.hpp"
#include "server/matches.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

using zp::server::inbound::Message;
using zp::server::inbound::Value;

// Walks the reader's value and nlohmann's side by side, going down into objects. Nested members
// lie in the message's one inner array, where an object owns the n entries starting at first.
bool same(const Message& m, const Value& v, const nlohmann::json& j) {
  switch (v.kind) {
    case Value::Kind::null: return j.is_null();
    case Value::Kind::boolean: return j.is_boolean() && j.get<bool>() == v.boolean;
    case Value::Kind::integer: return j.is_number_integer() && j.get<std::int64_t>() == v.integer;
    case Value::Kind::real:
      // Since -0.0 == 0.0, the sign bit is compared too.
      return j.is_number_float() && j.get<double>() == v.real && std::signbit(j.get<double>()) == std::signbit(v.real);
    case Value::Kind::string: return j.is_string() && j.get<std::string>() == v.string;
    case Value::Kind::object:
      // nlohmann keeps one entry per key, so a repeated key counted twice in n fails here; with
      // equal sizes, looking up each key is enough.
      if (!j.is_object() || j.size() != v.n) return false;
      for (std::size_t i = v.first; i < v.first + v.n; ++i) {
        auto it = j.find(std::string(m.inner[i].key));
        if (it == j.end() || !same(m, m.inner[i].value, *it)) return false;
      }
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Message m;
  // The check runs one way: text the reader refuses is no failure, even if it is valid JSON.
  if (!zp::server::inbound::read(text, m)) return 0;
  // With exceptions off, a syntax error gives a discarded value, which the next line turns into an
  // abort.
  const auto full = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (full.is_discarded() || !full.is_object() || full.size() != m.n_top) std::abort();
  for (std::size_t i = 0; i < m.n_top; ++i) {
    auto it = full.find(std::string(m.top[i].key));
    if (it == full.end() || !same(m, m.top[i].value, *it)) std::abort();
  }
  using zp::server::ChoiceMsg;
  // Both overloads must agree on each field, whichever parser supplied the message.
  const ChoiceMsg a = ChoiceMsg::read(m), b = ChoiceMsg::read(full);
  if (a.kick != b.kick || a.shot != b.shot || a.keeper != b.keeper || !(a.shot_value == b.shot_value) ||
      !(a.keeper_value == b.keeper_value))
    std::abort();
  return 0;
}
