#pragma once
// The match's hottest messages written straight to text, the same to the byte as the
// parsed-object path would dump them (keys in sorted order, numbers as nlohmann writes
// them), without building an object first. Everything else goes through nlohmann::json.
#include "core/records.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zp::server::wire {

// Appends JSON values to a string; keys come in the order the caller gives them, so the
// caller gives them sorted.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  Writer& open() { return put('{'); }
  Writer& close() {
    first_ = false;
    out_ += '}';
    return *this;
  }
  Writer& open_array() { return put('['); }
  Writer& close_array() {
    first_ = false;
    out_ += ']';
    return *this;
  }
  Writer& key(std::string_view k);
  Writer& value(std::string_view s);
  Writer& value(const char* s) { return value(std::string_view(s)); }
  Writer& value(std::int64_t v);
  Writer& value(int v) { return value(static_cast<std::int64_t>(v)); }
  Writer& value(double v);
  Writer& value(bool v);
  Writer& value(const ShotChoice& v);
  Writer& value(const KeeperChoice& v);
  Writer& value(const ShotResult& v);
  Writer& value(const Score& v);
  Writer& value(const KickRecord& v);

 private:
  Writer& put(char c);
  void comma();
  std::string& out_;
  bool first_ = true;  // no comma before the next member
};

std::string kick_start(int kick, std::string_view role, std::int64_t deadline, std::string_view seed_commit,
                       std::int64_t server_now);
std::string kick_result(int kick, const ShotResult& result, const Score& score, const std::vector<KickRecord>& kicks,
                        std::int64_t seed, std::string_view salt, const ShotChoice& shot, const KeeperChoice& keeper,
                        std::int64_t server_now);

}  // namespace zp::server::wire
