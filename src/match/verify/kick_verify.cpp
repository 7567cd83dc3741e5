/*
 * Checks recorded or live match messages for kicks whose outcome doesn't follow from what was
 * committed. The verifier keeps the commitment announced for a kick, and when the result arrives
 * it hashes the revealed seed and salt against it, then resolves the shot again and compares.
 * verify_transcript feeds it a stream line by line and gathers the counts and problems into a
 * report.
 */
#include "match/verify/kick_verify.hpp"

#include "core/records.hpp"
#include "core/resolve.hpp"
#include "common/json_text.hpp"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <istream>

namespace zp {

// Gives the SHA-256 of "seed:salt" as 64 lowercase hex digits; seed 42 with salt "ab" hashes the
// text "42:ab". The commitment is compared as a string, so separator, digit case and order all
// matter.
std::string seed_commit(std::int64_t seed, std::string_view salt) {
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  const std::string text = std::to_string(seed) + ":" + std::string(salt);
  unsigned char h[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(h, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : h) {
    out += HEX[c >> 4];
    out += HEX[c & 15];
  }
  return out;
}

namespace {

std::optional<int> kick_of(const nlohmann::json& msg) {
  auto k = msg.find("kick");
  if (k == msg.end() || !k->is_number_integer()) return std::nullopt;
  return k->get<int>();
}

}  // namespace

void KickVerifier::observe(const nlohmann::json& msg) {
  if (!msg.is_object()) return;
  auto t = msg.find("t");
  if (t == msg.end() || !t->is_string()) return;
  if (*t == "kick_start") {
    auto kick = kick_of(msg);
    auto c = msg.find("seedCommit");
    if (kick && c != msg.end() && c->is_string()) commits_[*kick] = c->get<std::string>();
  } else if (*t == "kick_result") {
    check_result(msg);
  } else if (*t == "hello") {
    // A resumed match carries the open kick's commitment in its state object.
    auto r = msg.find("resume");
    if (r == msg.end() || !r->is_object()) return;
    auto kick = kick_of(*r);
    auto c = r->find("seedCommit");
    if (kick && c != r->end() && c->is_string()) commits_[*kick] = c->get<std::string>();
  }
}

void KickVerifier::check_result(const nlohmann::json& msg) {
  auto kick = kick_of(msg);
  if (!kick) return;
  auto commit = commits_.find(*kick);
  auto seed = msg.find("seed");
  auto salt = msg.find("salt");
  if (commit == commits_.end() || seed == msg.end() || salt == msg.end() || !msg.contains("shot") ||
      !msg.contains("keeper") || !msg.contains("result")) {
    // Without all the pieces nothing can be proved either way, so the kick is counted apart
    // instead of being reported as a mismatch.
    ++unchecked_;
    return;
  }
  const std::string where = "kick " + std::to_string(*kick) + ": ";
  try {
    // A field of the wrong type makes get throw; the catch below turns that into a problem for
    // this kick, and later messages are still checked.
    const auto s = seed->get<std::int64_t>();
    const auto salt_text = salt->get<std::string>();
    if (seed_commit(s, salt_text) != commit->second) {
      problems_.push_back(where + "seed and salt do not match the commitment");
      return;
    }
    const auto shot = msg["shot"].get<ShotChoice>();
    const auto keeper = msg["keeper"].get<KeeperChoice>();
    const auto claimed = msg["result"].get<ShotResult>();
    if (Resolve::resolve_shot(shot, keeper, s, table_) != claimed) {
      problems_.push_back(where + "the result differs from the rules' result for these choices and seed");
      return;
    }
  } catch (const std::exception& e) {
    problems_.push_back(where + "unreadable (" + e.what() + ")");
    return;
  }
  // Reached only when both checks pass. The commitment is used up, so a repeated result for this
  // kick counts as unchecked unless a new commitment comes first.
  commits_.erase(commit);
  ++checked_;
}

const BalanceTable& game_balance() {
  // Loaded on the first call and shared from then on; the reference stays valid until static
  // objects are destroyed at exit.
  static const BalanceTable table = Balance::load_default();
  return table;
}

TranscriptReport verify_transcript(std::istream& in, const BalanceTable& table) {
  TranscriptReport rep;
  KickVerifier v(table);
  std::string line;
  int results = 0;
  while (std::getline(in, line)) {
    ++rep.lines;
    auto msg = zp::parse_json(line);
    if (!msg.is_object()) continue;
    // Counted before the verifier sees the message, so kicks includes results that fail or can't
    // be checked.
    if (auto t = msg.find("t"); t != msg.end() && *t == "kick_result") ++results;
    v.observe(msg);
  }
  rep.kicks = results;
  rep.checked = v.checked();
  rep.problems = v.problems();
  if (v.unchecked() > 0)
    rep.problems.push_back(std::to_string(v.unchecked()) + " kick result(s) lack the commitment, seed or choices");
  return rep;
}

}  // namespace zp
