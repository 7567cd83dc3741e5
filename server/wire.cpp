/*
 * Builds the kick_start and kick_result messages by appending JSON text directly to a string. Each
 * message function reserves room, then chains key and value calls on a Writer, whose overloads for
 * game records call the same primitives again. The Writer's one piece of state, first_, decides
 * where commas go, so nesting needs no stack. Nothing checks that brackets match or keys are
 * sorted: the order of the calls is the output.
 */
#include "wire.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace zp::server::wire {

void Writer::comma() {
  if (!first_) out_ += ',';
  first_ = false;
}

// The bracket is itself a value, so it may need a comma before it; first_ is then set so that its
// first member gets none.
Writer& Writer::put(char c) {
  comma();
  out_ += c;
  first_ = true;
  return *this;
}

// A key is written as a string value, then first_ is set again so its value follows the colon
// without a comma. For {"A":1,"B":2}, the 1 clears first_, and that puts the comma before "B".
Writer& Writer::key(std::string_view k) {
  value(k);
  out_ += ':';
  first_ = true;
  return *this;
}

// As nlohmann escapes: quote, backslash and control characters; other bytes as they are.
Writer& Writer::value(std::string_view s) {
  comma();
  out_ += '"';
  const auto plain = [](char ch) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters
    // without this cast, breaking UTF-8 text.
    const auto c = static_cast<unsigned char>(ch);
    return c >= 0x20 && c != '"' && c != '\\';
  };
  if (std::all_of(s.begin(), s.end(), plain)) {  // names, hex: the usual case
    out_.append(s);
    out_ += '"';
    return *this;
  }
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      case '\b': out_ += "\\b"; break;
      case '\f': out_ += "\\f"; break;
      case '\n': out_ += "\\n"; break;
      case '\r': out_ += "\\r"; break;
      case '\t': out_ += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out_ += buf;
        } else {
          out_ += ch;
        }
    }
  }
  out_ += '"';
  return *this;
}

Writer& Writer::value(std::int64_t v) {
  comma();
  // The longest int64, the minimum, takes 20 characters with its sign, so to_chars cannot run out
  // of room.
  std::array<char, 24> buf;
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  out_.append(buf.data(), r.ptr);
  return *this;
}

// nlohmann's own shortest round-trip form ("0.5", "1.0", "1e-07"); null when not finite.
Writer& Writer::value(double v) {
  comma();
  if (!std::isfinite(v)) {
    out_ += "null";
    return *this;
  }
  std::array<char, 64> buf;
  char* end = nlohmann::detail::to_chars(buf.data(), buf.data() + buf.size(), v);
  out_.append(buf.data(), end);
  return *this;
}

// A string literal would convert to bool and land here if the class had no const char* overload.
Writer& Writer::value(bool v) {
  comma();
  out_ += v ? "true" : "false";
  return *this;
}

Writer& Writer::value(const ShotChoice& v) {
  return open()
      .key("aimX")
      .value(v.aimX)
      .key("aimY")
      .value(v.aimY)
      .key("curve")
      .value(v.curve)
      .key("power")
      .value(v.power)
      .close();
}

Writer& Writer::value(const KeeperChoice& v) {
  return open().key("intensity").value(v.intensity).key("zone").value(std::string_view(v.zone)).close();
}

Writer& Writer::value(const ShotResult& v) {
  open().key("ballX").value(v.ballX).key("ballY").value(v.ballY).key("curve").value(v.curve);
  // An empty endZ leaves the key out instead of writing null; its place between curve and
  // flightTime keeps the keys sorted.
  if (v.endZ) key("endZ").value(*v.endZ);
  return key("flightTime")
      .value(v.flightTime)
      .key("keeperX")
      .value(v.keeperX)
      .key("keeperY")
      .value(v.keeperY)
      .key("outcome")
      .value(to_string(v.outcome))
      .key("speed")
      .value(v.speed)
      .close();
}

Writer& Writer::value(const Score& v) { return open().key("A").value(v.A).key("B").value(v.B).close(); }

Writer& Writer::value(const KickRecord& v) {
  return open().key("scored").value(v.scored).key("side").value(to_string(v.side)).close();
}

std::string kick_start(int kick, std::string_view role, std::int64_t deadline, std::string_view seed_commit,
                       std::int64_t server_now) {
  std::string out;
  out.reserve(192);  // about 170 bytes with its 64-digit commitment
  Writer(out)
      .open()
      .key("deadline")
      .value(deadline)
      .key("kick")
      .value(kick)
      .key("role")
      .value(role)
      .key("seedCommit")
      .value(seed_commit)
      .key("serverNow")
      .value(server_now)
      .key("t")
      .value("kick_start")
      .close();
  return out;
}

std::string kick_result(int kick, const ShotResult& result, const Score& score, const std::vector<KickRecord>& kicks,
                        std::int64_t seed, std::string_view salt, const ShotChoice& shot, const KeeperChoice& keeper,
                        std::int64_t server_now) {
  std::string out;
  out.reserve(768 + 32 * kicks.size());  // about 650 bytes before the kicks
  Writer w(out);
  w.open().key("keeper").value(keeper).key("kick").value(kick).key("kicks").open_array();
  // With no kicks this yields [], and close_array clears first_, so "result" still gets its comma.
  for (const auto& k : kicks) w.value(k);
  w.close_array()
      .key("result")
      .value(result)
      .key("salt")
      .value(salt)
      .key("score")
      .value(score)
      .key("seed")
      .value(seed)
      .key("serverNow")
      .value(server_now)
      .key("shot")
      .value(shot)
      .key("t")
      .value("kick_result")
      .close();
  return out;
}

}  // namespace zp::server::wire
