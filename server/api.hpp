#pragma once
#include "crypto.hpp"
#include "rate_limiter.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <mutex>
#include <string>

namespace zp::server {

class Store;
class Hub;

struct ApiConfig {
  int min_code = 0;
  int latest_code = 0;
  std::string latest_name;
  std::string download_url;
  HashCost hash_cost;
  int auth_per_ip_per_min = 30;                          // register + login attempts from one address
  int auth_per_account_per_min = 10;                     // failed logins on one e-mail (from one address, too)
  int auth_locked_per_ip_per_min = 3;                    // tries from a fresh address while an account is under attack
  std::int64_t token_idle_ms = 90LL * 24 * 3600 * 1000;  // a token unused this long is void
  std::int64_t username_cooldown_ms = 24LL * 3600 * 1000;
  int max_friend_links = 200;  // friends plus open requests of one player
  int leaderboard_rows = 100;
};

// One REST request as the transport hands it over, and its answer (a JSON body).
struct HttpIn {
  std::string method;  // upper case
  std::string target;  // path and query
  std::string authorization;
  std::string body;
  std::string remote_ip;
};

struct HttpOut {
  int status = 200;
  std::string body;
};

// A JSON answer, and the {"error": code} one.
HttpOut json_reply(int status, const nlohmann::json& body);
HttpOut json_error(int status, const std::string& code);

// The REST API of accounts, independent of the transport. Calls block (database,
// password hashing): the server runs them on its worker pool. Thread-safe.
class Api {
 public:
  Api(Store& store, ApiConfig config, Hub* hub = nullptr);

  HttpOut handle(const HttpIn& in);

  // The account of a bearer header ("Bearer <token>"), and the token's digest. A banned
  // account's token gives nullopt with `banned` set.
  std::optional<std::int64_t> authenticate(const std::string& authorization, std::string* digest = nullptr,
                                           bool* banned = nullptr);
  // The player's own view of the record; nullopt when the account is gone.
  std::optional<nlohmann::json> user_json(std::int64_t id);

  const ApiConfig& config() const { return cfg_; }

  // The login and registration limits count across every node sharing `shared`.
  void share_limits(RateLimiter::Shared* shared);

  // Closes (4401) every open socket whose token is no longer good: revoked, idle too long,
  // or its account banned or deleted, which the lobby then forgets. Blocks on the database.
  void sweep_connections();

 private:
  HttpOut auth_register(const HttpIn& in, const nlohmann::json& body);
  HttpOut auth_login(const HttpIn& in, const nlohmann::json& body);
  HttpOut issue_token(std::int64_t user_id, int status);
  // The account's new view after an edit; the lobby's copy follows it.
  HttpOut changed(std::int64_t uid);
  // Friends, leaderboard and statistics (social.cpp); nullopt when `path` is none of theirs.
  std::optional<HttpOut> social(std::int64_t uid, const std::string& method, const std::string& path,
                                const std::string& query, const nlohmann::json& body);
  bool online(std::int64_t uid) const;

  Store& store_;
  ApiConfig cfg_;
  Hub* hub_;
  RateLimiter per_ip_;
  RateLimiter fail_account_;  // failed logins per account
  RateLimiter fail_pair_;     // failed logins per address and account
  RateLimiter locked_tries_;  // tries per address and account while the account is under attack
  std::string dummy_hash_;    // verified against for unknown e-mails, so timing tells nothing
  // The open-socket check: the database's outside-change mark it last saw.
  static constexpr int FULL_SWEEP_EVERY = 60;  // periods between full checks for idle tokens
  std::mutex sweep_mu_;
  bool swept_once_ = false;
  std::uint64_t sweep_mark_ = 0;
  int sweeps_skipped_ = 0;
};

// The value of `key` in a query text, percent-decoded.
std::optional<std::string> query_value(const std::string& query, std::string_view key);

// Splits "a%20b" style text; nullopt for a bad escape.
std::optional<std::string> percent_decode(std::string_view s);

}  // namespace zp::server
