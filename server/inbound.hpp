#pragma once
// The game socket's small messages read without building a JSON object: a flat object
// of plain values, at most one level of nested objects of plain values, no escapes, all
// ASCII. `read` accepts only text nlohmann would parse to the same object; anything else
// (arrays, escapes, duplicate keys, numbers it cannot read exactly, broken text) is
// "not mine", and the caller parses it in full, so accepted inputs and errors stay the
// same. No allocations: the views point into the text.
#include <array>
#include <cstdint>
#include <string_view>

namespace zp::server::inbound {

struct Value {
  enum class Kind : std::uint8_t { null, boolean, integer, real, string, object };
  Kind kind = Kind::null;
  bool boolean = false;
  std::int64_t integer = 0;
  double real = 0.0;
  std::string_view string;        // without its quotes
  std::uint8_t first = 0, n = 0;  // object: its members in Message::inner

  bool is_number() const { return kind == Kind::integer || kind == Kind::real; }
  double number() const { return kind == Kind::integer ? static_cast<double>(integer) : real; }
};

struct Member {
  std::string_view key;
  Value value;
};

struct Message {
  static constexpr std::size_t MAX_MEMBERS = 16;
  std::array<Member, MAX_MEMBERS> top;
  std::array<Member, MAX_MEMBERS> inner;  // the members of every nested object, in order
  std::uint8_t n_top = 0, n_inner = 0;

  const Value* find(std::string_view key) const;
  // A member of the nested object `obj` (kind object).
  const Value* find(const Value& obj, std::string_view key) const;
};

// True: `text` is a JSON object of that shape, now in `out`.
bool read(std::string_view text, Message& out);

}  // namespace zp::server::inbound
