/*
 * Reads one small JSON object in a single forward pass into the fixed member arrays of a Message,
 * building no tree. A false result only means this reader declines the text, which may still be
 * valid JSON; Hub::dispatch then gives the same text to the full parser. String values are views
 * into the caller's text, so they last no longer than it does. Top-level members go to `top`,
 * while all nested objects share `inner`, each holder keeping its own range there for
 * Message::find to scan.
 */
#include "inbound.hpp"

#include <charconv>
#include <cmath>

namespace zp::server::inbound {

namespace {

// Longer numbers are left to the full parser: nothing the game sends comes near.
constexpr std::size_t MAX_NUMBER = 32;
constexpr std::size_t MAX_INT_DIGITS = 18;  // fits an int64 whatever the sign

class Parser {
 public:
  Parser(std::string_view text, Message& out) : p_(text.data()), end_(text.data() + text.size()), out_(out) {}

  bool message() {
    // Only the counts are reset; older entries stay in the arrays, outside any range, until their
    // slot is reused. After a false result the counts may cover half-read members, so `out` must
    // not be used.
    out_.n_top = out_.n_inner = 0;
    skip_ws();
    if (!object(false, nullptr)) return false;
    skip_ws();
    // Anything but whitespace after the closing brace declines the whole text.
    return p_ == end_;
  }

 private:
  void skip_ws() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  bool eat(char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  // Plain printable ASCII only: escapes, control and non-ASCII bytes go to the full parser.
  bool string(std::string_view& s) {
    if (!eat('"')) return false;
    const char* start = p_;
    for (; p_ != end_; ++p_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        // The view leaves out both quotes. With backslashes declined below, the raw bytes are
        // already the final value.
        s = std::string_view(start, static_cast<std::size_t>(p_ - start));
        ++p_;
        return true;
      }
      if (c < 0x20 || c >= 0x80 || c == '\\') return false;
    }
    return false;
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  // JSON's grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
  bool number(Value& v) {
    const char* start = p_;
    eat('-');
    if (p_ == end_ || !digit(*p_)) return false;
    // A leading zero ends the integer part: for `01` the number stops after `0`, and object() then
    // declines on meeting `1` instead of a comma or brace.
    if (*p_ == '0') ++p_;
    else
      while (p_ != end_ && digit(*p_)) ++p_;
    bool integer = true;
    if (p_ != end_ && *p_ == '.') {
      integer = false;
      ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      integer = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    const auto len = static_cast<std::size_t>(p_ - start);
    if (len > MAX_NUMBER) return false;
    if (integer) {
      // The sign is not counted, so a minus and 18 digits pass although `len` is 19.
      if (len - (*start == '-' ? 1 : 0) > MAX_INT_DIGITS) return false;
      const auto r = std::from_chars(start, p_, v.integer);
      if (r.ec != std::errc() || r.ptr != p_) return false;
      v.kind = Value::Kind::integer;
      return true;
    }
    // Correctly rounded, as strtod is; out of range (over- or underflow) is not ours.
    const auto r = std::from_chars(start, p_, v.real);
    if (r.ec != std::errc() || r.ptr != p_ || !std::isfinite(v.real)) return false;
    v.kind = Value::Kind::real;
    return true;
  }

  bool literal(std::string_view word) {
    // The length is compared first, so the view never reaches past the end of the text.
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  bool value(Value& v, bool nested) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '"': v.kind = Value::Kind::string; return string(v.string);
      // Inside a nested object a further `{` is declined, which bounds the recursion at two
      // levels. An array falls to number(), which declines `[`.
      case '{': return !nested && object(true, &v);
      case 't': v.kind = Value::Kind::boolean, v.boolean = true; return literal("true");
      case 'f': v.kind = Value::Kind::boolean, v.boolean = false; return literal("false");
      case 'n': v.kind = Value::Kind::null; return literal("null");
      default: return number(v);
    }
  }

  // The top-level object, or (`nested`) one inside it, described by `holder`.
  bool object(bool nested, Value* holder) {
    if (!eat('{')) return false;
    auto& members = nested ? out_.inner : out_.top;
    auto& count = nested ? out_.n_inner : out_.n_top;
    // For `{"a":{"x":1},"b":{"y":2,"z":3}}`, `a` gets first 0 and n 1, `b` gets first 1 and n 2.
    const std::uint8_t first = count;
    skip_ws();
    if (!eat('}')) {
      for (;;) {
        skip_ws();
        std::string_view key;
        if (!string(key)) return false;
        // A repeated key: nlohmann keeps the last; rare enough to leave to it.
        for (std::uint8_t i = first; i < count; ++i)
          if (members[i].key == key) return false;
        // Checked before the slot is taken. For `inner` the limit covers the nested objects of a
        // message together, not each one.
        if (count == Message::MAX_MEMBERS) return false;
        skip_ws();
        if (!eat(':')) return false;
        skip_ws();
        // The slot is taken before the value: a nested object fills `inner`, not `top`.
        Member& m = members[count++];
        m.key = key;
        m.value = Value{};
        if (!value(m.value, nested)) return false;
        skip_ws();
        if (eat('}')) break;
        // After a comma the loop demands another key, so `{"a":1,}` is declined.
        if (!eat(',')) return false;
      }
    }
    if (holder) {
      holder->kind = Value::Kind::object;
      holder->first = first;
      holder->n = static_cast<std::uint8_t>(count - first);
    }
    return true;
  }

  const char* p_;
  const char* end_;
  Message& out_;
};

const Value* find_in(const std::array<Member, Message::MAX_MEMBERS>& members, std::size_t first, std::size_t n,
                     std::string_view key) {
  for (std::size_t i = first; i < first + n; ++i)
    if (members[i].key == key) return &members[i].value;
  return nullptr;
}

}  // namespace

const Value* Message::find(std::string_view key) const { return find_in(top, 0, n_top, key); }

const Value* Message::find(const Value& obj, std::string_view key) const {
  // Null therefore means either a missing key or a value that is no object.
  if (obj.kind != Value::Kind::object) return nullptr;
  return find_in(inner, obj.first, obj.n, key);
}

bool read(std::string_view text, Message& out) { return Parser(text, out).message(); }

}  // namespace zp::server::inbound
