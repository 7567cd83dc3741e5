#pragma once
// Checks that the server played every online kick fairly: kick_start commits to the
// kick's seed (SHA-256 of "<seed>:<salt>"), kick_result reveals seed, salt and both
// choices, and re-resolving them with the shared rules must give the very same result.
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/balance.hpp"

namespace zp {

// Lower-case hex SHA-256 of "<seed>:<salt>".
std::string seed_commit(std::int64_t seed, std::string_view salt);

class KickVerifier {
 public:
  explicit KickVerifier(const BalanceTable& table) : table_(table) {}

  // Any server message; only kick_start and kick_result matter. Messages of an older
  // server, without the keys, are counted as unchecked, never as failures.
  void observe(const nlohmann::json& msg);

  bool failed() const { return !problems_.empty(); }
  int checked() const { return checked_; }      // kicks that checked out
  int unchecked() const { return unchecked_; }  // results without the keys to check them
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  void check_result(const nlohmann::json& msg);

  BalanceTable table_;
  std::map<int, std::string> commits_;  // kick -> seedCommit
  int checked_ = 0;
  int unchecked_ = 0;
  std::vector<std::string> problems_;
};

// The game's balance table, read once.
const BalanceTable& game_balance();

// Every kick of a transcript (JSON lines, one message each; lines that are no JSON
// object are skipped, an outgoing line {"out": ...} too).
struct TranscriptReport {
  int lines = 0;
  int kicks = 0;    // kick results seen
  int checked = 0;  // of them, checked out
  std::vector<std::string> problems;
};
TranscriptReport verify_transcript(std::istream& in, const BalanceTable& table);

}  // namespace zp
