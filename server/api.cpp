/*
 * Answers the REST requests for accounts: handle() parses the body, matches the path, turns the
 * bearer token into a user id and runs the matching branch against the store. The version and
 * sign-in paths are answered before the token check; register and login end in issue_token().
 * Profile and username edits end in changed(), which reads the record again, tells the hub and
 * replies with it, while logout and deletion close sockets through the hub themselves. The hub may
 * be null, so its uses are guarded. sweep_connections() stands apart from requests and closes
 * sockets whose token died elsewhere.
 */
#include "api.hpp"

#include "hub.hpp"
#include "rules.hpp"
#include "store.hpp"
#include "common/json_text.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace zp::server {

using nlohmann::json;

HttpOut json_reply(int status, const json& body) { return {status, zp::dump_json(body)}; }
HttpOut json_error(int status, const std::string& code) { return json_reply(status, json{{"error", code}}); }

namespace {

struct Target {
  std::string path;
  std::string query;
};

// Cuts at the first '?' only, so "/a?u=x?y" gives "/a" and "u=x?y"; without one the query is
// empty.
Target split_target(const std::string& t) {
  const auto q = t.find('?');
  if (q == std::string::npos) return {t, {}};
  return {t.substr(0, q), t.substr(q + 1)};
}

}  // namespace

// The first match wins: "u=a&u=b" gives "a". Keys are compared undecoded, "u" and "u=" both give
// an empty text, and nullopt means either no such key or a bad escape in its value.
std::optional<std::string> query_value(const std::string& query, std::string_view key) {
  std::string_view rest = query;
  while (!rest.empty()) {
    auto amp = rest.find('&');
    auto part = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    auto eq = part.find('=');
    auto k = part.substr(0, eq);
    if (k != key) continue;
    auto v = eq == std::string_view::npos ? std::string_view{} : part.substr(eq + 1);
    std::string plus(v);
    // Before decoding, so that an escaped plus survives: "a+b%2Bc" becomes "a b+c".
    for (char& c : plus)
      if (c == '+') c = ' ';
    return percent_decode(plus);
  }
  return std::nullopt;
}

namespace {

// A value of another type counts as missing, so callers answer both cases with one error code.
std::optional<std::string> string_field(const json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// Leaves '+' alone; query_value() handles it. The result can hold any byte, zero included, and is
// not checked as UTF-8.
std::optional<std::string> percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Two digits must follow the sign: in "%4" the index is 0 and 0 + 2 reaches the size of 2, so
    // it is refused.
    if (i + 2 >= s.size()) return std::nullopt;
    const int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // For "%2B" this is 2 * 16 + 11 = 43, the plus sign.
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// The limiters read cfg_, not `config`, which has been moved from by then; this relies on cfg_
// being declared before them in the class.
Api::Api(Store& store, ApiConfig config, Hub* hub)
    : store_(store),
      cfg_(std::move(config)),
      hub_(hub),
      per_ip_(cfg_.auth_per_ip_per_min),
      fail_account_(cfg_.auth_per_account_per_min),
      fail_pair_(cfg_.auth_per_account_per_min),
      locked_tries_(cfg_.auth_per_account_per_min > 0 ? cfg_.auth_locked_per_ip_per_min : 0) {
  crypto_init();
  // Hashed at the configured cost, so checking against it takes as long as checking a real
  // password hashed at that cost.
  dummy_hash_ = hash_password(new_token(), cfg_.hash_cost);
}

// Each limiter has its own name because login gives fail_pair_ and locked_tries_ the same key
// text.
void Api::share_limits(RateLimiter::Shared* shared) {
  per_ip_.share(shared, "auth_ip");
  fail_account_.share(shared, "auth_fail_account");
  fail_pair_.share(shared, "auth_fail_pair");
  locked_tries_.share(shared, "auth_locked");
}

// The store is asked by digest, never by the token itself. `digest` is written only on success and
// `banned` only when true, so callers set their own starting values.
std::optional<std::int64_t> Api::authenticate(const std::string& authorization, std::string* digest, bool* banned) {
  constexpr std::string_view BEARER = "Bearer ";
  if (authorization.size() <= BEARER.size() || authorization.compare(0, BEARER.size(), BEARER) != 0)
    return std::nullopt;
  const std::string token = trim(std::string_view(authorization).substr(BEARER.size()));
  // Refuses blank and oversized tokens before any hashing or database work.
  if (token.empty() || token.size() > 256) return std::nullopt;
  std::string d = token_digest(token);
  auto owner = store_.user_for_token(d, now_ms(), cfg_.token_idle_ms);
  if (!owner) return std::nullopt;
  if (owner->banned) {
    if (banned) *banned = true;
    return std::nullopt;
  }
  if (digest) *digest = std::move(d);
  return owner->user_id;
}

// A missing username is sent as null, but a missing language is left out altogether. Without a
// stored kit, kit_with_defaults() starts from null.
std::optional<json> Api::user_json(std::int64_t id) {
  auto u = store_.user_by_id(id);
  if (!u) return std::nullopt;
  json kit = nullptr;
  if (u->kit_json) kit = zp::parse_json(*u->kit_json);
  json out{{"id", u->id},
           {"email", u->email},
           {"username", u->username ? json(*u->username) : json(nullptr)},
           {"elo", u->elo},
           {"kit", kit_with_defaults(kit)}};
  if (u->lang) out["lang"] = *u->lang;
  return out;
}

void Api::sweep_connections() {
  if (!hub_) return;
  // Revocations made here (logout, deletion, a ban over REST) close their sockets at
  // once. What this check finds comes from outside: the admin command, another node, a
  // token idle too long. So it reads the database only when something outside changed
  // it, and in full now and then for the idle ones; never once per socket.
  const auto mark = store_.outside_change_mark();
  {
    // The mark was read before the tokens are checked, so a change made during the pass shows up
    // as a new mark next time. The lock covers only this bookkeeping, not the database work.
    std::lock_guard lock(sweep_mu_);
    const bool unchanged = mark && swept_once_ && *mark == sweep_mark_;
    // Counts only unchanged periods: with 60, the first 59 return here and the 60th runs in full.
    // A store that gives no mark is checked on every call.
    if (unchanged && ++sweeps_skipped_ < FULL_SWEEP_EVERY) return;
    sweeps_skipped_ = 0;
    swept_once_ = true;
    if (mark) sweep_mark_ = *mark;
  }
  const auto now = now_ms();
  auto conns = hub_->connections();
  std::vector<std::string> digests;
  digests.reserve(conns.size());
  for (auto& [conn, digest] : conns) digests.push_back(digest);
  // Sockets sharing a token lead to one question about it.
  std::sort(digests.begin(), digests.end());
  digests.erase(std::unique(digests.begin(), digests.end()), digests.end());
  std::vector<std::string> dead;
  try {
    dead = store_.dead_tokens(digests, now, cfg_.token_idle_ms);
  } catch (...) {
    // The mark was taken but the pass never ran: the next period looks in full.
    std::lock_guard lock(sweep_mu_);
    swept_once_ = false;
    throw;
  }
  if (dead.empty()) return;
  std::sort(dead.begin(), dead.end());
  for (auto& [conn, digest] : conns) {
    if (!std::binary_search(dead.begin(), dead.end(), digest)) continue;
    // A token that was merely revoked or idle costs just its socket; only a missing or banned
    // account is also reported to the hub as gone.
    auto row = store_.user_by_id(conn->user_id());
    if (!row || row->banned) hub_->account_changed(conn->user_id(), nullptr);
    conn->close(CLOSE_BAD_TOKEN);
  }
}

// Call it after the write, since it reads the record afresh. The hub gets a pointer to a local
// value that ends with this call.
HttpOut Api::changed(std::int64_t uid) {
  auto user = user_json(uid);
  if (!user) return json_error(401, "unauthorized");
  if (hub_) hub_->account_changed(uid, &*user);
  return json_reply(200, json{{"user", *user}});
}

// Only the digest is stored, so this reply is the one place the token can be read; it cannot be
// sent again later.
HttpOut Api::issue_token(std::int64_t user_id, int status) {
  const std::string token = new_token();
  store_.add_token(token_digest(token), user_id, now_ms());
  auto user = user_json(user_id);
  if (!user) return json_error(500, "generic");
  return json_reply(status, json{{"token", token}, {"user", *user}});
}

// Checks run from cheap to costly: malformed input uses up no attempt, and a taken address is
// refused before the slow hashing.
HttpOut Api::auth_register(const HttpIn& in, const json& body) {
  auto email = string_field(body, "email");
  auto password = string_field(body, "password");
  if (!email || !password) return json_error(400, !email ? "invalid_email" : "weak_password");
  // Login normalises the address the same way, so case and outer spaces never make a second
  // account.
  const std::string e = ascii_lower(trim(*email));
  if (auto code = check_credentials(e, *password, true); !code.empty()) return json_error(400, code);
  if (!per_ip_.take("ip:" + in.remote_ip)) return json_error(429, "rate_limited");
  if (store_.user_by_email(e)) return json_error(409, "email_taken");
  const std::string hash = hash_password(*password, cfg_.hash_cost);
  // An empty hash means hashing failed, and no account may be created with it.
  if (hash.empty()) return json_error(503, "generic");
  std::int64_t id = 0;
  // The unique index decides a race between two registrations of one address.
  if (store_.create_user(e, hash, now_ms(), id) == StoreResult::email_taken) return json_error(409, "email_taken");
  return issue_token(id, 201);
}

HttpOut Api::auth_login(const HttpIn& in, const json& body) {
  auto email = string_field(body, "email");
  auto password = string_field(body, "password");
  if (!email) return json_error(400, "invalid_email");
  if (!password) return json_error(400, "bad_credentials");
  const std::string e = ascii_lower(trim(*email));
  if (auto code = check_credentials(e, *password, false); !code.empty()) return json_error(400, code);
  // Register draws on the same allowance with the same key, so the two share one count per
  // address.
  if (!per_ip_.take("ip:" + in.remote_ip)) return json_error(429, "rate_limited");
  // Only failures count against an account, and an address that spent its own failures
  // is refused; while an account is under attack, a fresh address still gets a few tries,
  // so its owner can sign in from where they are.
  const std::string acct = "acct:" + e, pair = "pair:" + in.remote_ip + "|" + e;
  // This only looks; the allowance is spent further down, on a failure, so successful logins do
  // not use it up.
  if (!fail_pair_.has(pair)) return json_error(429, "rate_limited");
  // The order matters: a locked try is spent only once the account's own failures have run out.
  if (!fail_account_.has(acct) && !locked_tries_.take(pair)) return json_error(429, "rate_limited");
  auto user = store_.user_by_email(e);
  const bool good = verify_password(user ? user->password_hash : dummy_hash_, *password);
  if (!user || !good) {
    // Unknown e-mails are counted as well, so the limits do not show which accounts exist.
    fail_account_.take(acct);
    fail_pair_.take(pair);
    return json_error(401, "bad_credentials");
  }
  // Told only after the right password; a wrong one gets the same 401 as for any other account.
  if (user->banned) return json_error(403, "banned");
  return issue_token(user->id, 200);
}

HttpOut Api::handle(const HttpIn& in) {
  const Target t = split_target(in.target);
  const std::string& m = in.method;
  const bool has_body = m == "POST" || m == "PATCH";

  // Starts as an object, so an empty POST body passes the object checks and fails on its missing
  // fields instead: register then answers "invalid_email".
  json body = json::object();
  if (has_body && !in.body.empty()) {
    body = zp::parse_json(in.body);
    if (body.is_discarded()) return json_error(400, "bad_json");
  }
  // True when the body is not an object, so callers refuse on true. Valid JSON such as an array
  // gets past the parse above and is stopped here.
  auto need_object = [&]() { return !body.is_object(); };

  if (t.path == "/api/version") {
    if (m != "GET") return json_error(405, "method_not_allowed");
    return json_reply(200, json{{"min_code", cfg_.min_code},
                                {"latest_code", cfg_.latest_code},
                                {"latest_name", cfg_.latest_name},
                                {"url", cfg_.download_url}});
  }

  if (t.path == "/api/auth/register" || t.path == "/api/auth/login" || t.path == "/api/auth/google") {
    if (m != "POST") return json_error(405, "method_not_allowed");
    if (t.path == "/api/auth/google") return json_error(403, "google_disabled");
    if (need_object()) return json_error(400, "bad_json");
    return t.path == "/api/auth/register" ? auth_register(in, body) : auth_login(in, body);
  }

  const bool known = t.path == "/api/auth/logout" || t.path == "/api/me" || t.path == "/api/me/username" ||
                     t.path == "/api/username-available";
  const bool social_path = t.path == "/api/friends" || t.path.starts_with("/api/friends/") ||
                           t.path == "/api/leaderboard" || t.path == "/api/me/stats" ||
                           t.path.starts_with("/api/users/");
  // Unknown paths are refused before the token is looked up, which spares a database read.
  if (!known && !social_path) return json_error(404, "not_found");

  std::string digest;
  bool banned = false;
  auto uid = authenticate(in.authorization, &digest, &banned);
  // Must come before the test of `uid`, which is also empty for a banned account and would turn
  // the 403 into a 401.
  if (banned) return json_error(403, "banned");
  if (!uid) return json_error(401, "unauthorized");

  if (social_path) {
    if (has_body && !body.is_object()) return json_error(400, "bad_json");
    // The prefixes above let through paths that lead nowhere; those come back empty and become
    // 404.
    if (auto out = social(*uid, m, t.path, t.query, body)) return *out;
    return json_error(404, "not_found");
  }

  if (t.path == "/api/auth/logout") {
    if (m != "POST") return json_error(405, "method_not_allowed");
    // Revoked before the sockets close, so a client that reconnects at once finds the token
    // already void.
    store_.revoke_token(digest);
    if (hub_) hub_->close_token(digest, CLOSE_BAD_TOKEN);
    return json_reply(200, json::object());
  }

  if (t.path == "/api/me") {
    if (m == "GET") {
      auto u = user_json(*uid);
      if (!u) return json_error(401, "unauthorized");
      return json_reply(200, json{{"user", *u}});
    }
    if (m == "DELETE") {
      // The record goes first, so a reconnect after the close finds no account.
      store_.delete_user(*uid);
      if (hub_) {
        hub_->account_changed(*uid, nullptr);
        hub_->close_user(*uid, CLOSE_BAD_TOKEN);
      }
      return json_reply(200, json::object());
    }
    if (m != "PATCH") return json_error(405, "method_not_allowed");
    if (need_object()) return json_error(400, "bad_json");
    // Both fields are optional and both are validated before the single write, so a bad kit leaves
    // the language unchanged too.
    std::optional<std::string> lang, kit;
    if (auto it = body.find("lang"); it != body.end()) {
      if (!it->is_string() || (*it != "ro" && *it != "en")) return json_error(400, "invalid");
      lang = it->get<std::string>();
    }
    if (auto it = body.find("kit"); it != body.end()) {
      auto row = store_.user_by_id(*uid);
      if (!row) return json_error(401, "unauthorized");
      // The new kit is validated together with the stored one, or with null when there is none.
      json base = row->kit_json ? zp::parse_json(*row->kit_json) : json(nullptr);
      auto next = validate_kit(*it, base);
      if (!next) return json_error(400, "invalid");
      kit = zp::dump_json(*next);
    }
    // Other fields are ignored, so a body holding only those counts as an empty edit.
    if (!lang && !kit) return json_error(400, "invalid");
    if (store_.update_profile(*uid, kit, lang) != StoreResult::ok) return json_error(401, "unauthorized");
    return changed(*uid);
  }

  if (t.path == "/api/username-available") {
    if (m != "GET") return json_error(405, "method_not_allowed");
    // A missing "u" and a bad escape both become an empty name, which goes through the same check
    // as a typed one.
    const std::string name = query_value(t.query, "u").value_or("");
    if (auto code = check_username(name); !code.empty())
      return json_reply(200, json{{"available", false}, {"error", code}});
    auto holder = store_.user_by_username(name);
    // A player's own name counts as available to them.
    if (holder && *holder != *uid) return json_reply(200, json{{"available", false}, {"error", "username_taken"}});
    return json_reply(200, json{{"available", true}});
  }

  // POST /api/me/username
  if (m != "POST") return json_error(405, "method_not_allowed");
  if (need_object()) return json_error(400, "bad_json");
  auto name = string_field(body, "username");
  if (!name) return json_error(400, "length");
  if (auto code = check_username(*name); !code.empty()) return json_error(400, code);
  auto row = store_.user_by_id(*uid);
  if (!row) return json_error(401, "unauthorized");
  // Repeating the exact current name writes nothing and does not restart the cooldown; a change of
  // case alone does go on.
  if (row->username && *row->username == *name) return json_reply(200, json{{"user", *user_json(*uid)}});
  // A first name never waits. With the default of 24 hours, a name set 23 hours ago is refused,
  // and one set exactly 24 hours ago may change.
  if (row->username && row->username_set_ms && now_ms() - *row->username_set_ms < cfg_.username_cooldown_ms)
    return json_error(429, "too_soon");
  // The store has the last word on a name, as another player may have taken it since it was shown
  // as available.
  switch (store_.set_username(*uid, *name, now_ms())) {
    case StoreResult::ok: break;
    case StoreResult::username_taken: return json_error(409, "username_taken");
    default: return json_error(401, "unauthorized");
  }
  return changed(*uid);
}

}  // namespace zp::server
