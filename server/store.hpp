#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>
#include <optional>
#include <string>

namespace zp::server {

// One account as stored. `email` is kept lower-cased; `kit_json` is the validated kit.
struct UserRow {
  std::int64_t id = 0;
  std::string email;
  std::string password_hash;
  std::optional<std::string> username;
  int elo = 1000;
  std::optional<std::string> kit_json;
  std::optional<std::string> lang;
  std::int64_t created_ms = 0;
  std::optional<std::int64_t> username_set_ms;
  bool banned = false;
};

enum class StoreResult { ok, email_taken, username_taken, not_found };

// A player's match statistics. Zones count the player's shots by where they aimed:
// left_low, left_high, center_low, center_high, right_low, right_high.
struct StatsRow {
  int played = 0, wins = 0, quick_played = 0, quick_wins = 0;
  int streak = 0, best_streak = 0;
  int shots = 0, goals = 0, keeps = 0, saves = 0;
  std::array<int, 6> zones{};
};

// What one finished match adds to one player. The rating moves by `elo_delta`, added to
// the stored value, so a stale copy of the rating can never overwrite a newer one.
struct MatchTally {
  std::int64_t user_id = 0;
  bool won = false;
  bool quick = false;
  int shots = 0, goals = 0, keeps = 0, saves = 0;
  std::array<int, 6> zones{};
  int elo_delta = 0;
};

// The account behind a live token.
struct TokenOwner {
  std::int64_t user_id = 0;
  bool banned = false;
};

struct RankRow {
  std::int64_t id = 0;
  std::string username;
  int elo = 1000;
  std::optional<std::string> kit_json;
};

// What record_match did: a match id seen before leaves the store as it was.
enum class RecordResult { recorded, already_recorded };

struct MatchRecord {
  std::string match_id;
  std::vector<MatchTally> players;
};

enum class FriendResult { requested, accepted, already_friends, already_requested, too_many };

struct FriendLists {
  std::vector<RankRow> friends, incoming, outgoing;
};

// Accounts and tokens. Implementations are thread-safe; every call is one short
// transaction. SQLite for one node, PostgreSQL for many, behind the same calls.
class Store {
 public:
  virtual ~Store() = default;

  virtual StoreResult create_user(const std::string& email, const std::string& password_hash, std::int64_t now_ms,
                                  std::int64_t& id_out) = 0;
  virtual std::optional<UserRow> user_by_id(std::int64_t id) = 0;
  virtual std::optional<UserRow> user_by_email(const std::string& email) = 0;
  // Case-insensitive; returns the id of the holder.
  virtual std::optional<std::int64_t> user_by_username(const std::string& name) = 0;
  virtual StoreResult set_username(std::int64_t id, const std::string& name, std::int64_t now_ms) = 0;
  // Fields left empty are kept.
  virtual StoreResult update_profile(std::int64_t id, const std::optional<std::string>& kit_json,
                                     const std::optional<std::string>& lang) = 0;
  // Removes the account and all its tokens.
  virtual StoreResult delete_user(std::int64_t id) = 0;
  // Banning also revokes every token of the account.
  virtual StoreResult set_banned(std::int64_t id, bool banned) = 0;

  virtual void add_token(const std::string& digest, std::int64_t user_id, std::int64_t now_ms) = 0;
  // The owner of a token used within `idle_ms`; a use refreshes the token's time at most
  // once a day (`touch` false: never, for checks that are no use). An idle token is removed.
  virtual std::optional<TokenOwner> user_for_token(const std::string& digest, std::int64_t now_ms, std::int64_t idle_ms,
                                                   bool touch = true) = 0;
  virtual bool revoke_token(const std::string& digest) = 0;
  // Of `digests`, those no longer good: unknown (revoked), idle past `idle_ms` (removed
  // now), or of a banned account. One pass, for the check of every open socket.
  virtual std::vector<std::string> dead_tokens(const std::vector<std::string>& digests, std::int64_t now_ms,
                                               std::int64_t idle_ms) {
    std::vector<std::string> out;
    for (const auto& d : digests) {
      auto owner = user_for_token(d, now_ms, idle_ms, /*touch=*/false);
      if (!owner || owner->banned) out.push_back(d);
    }
    return out;
  }
  // A mark that moves whenever another process (the admin command, another node) has
  // changed the database; nullopt when the store cannot tell, so callers always look.
  virtual std::optional<std::uint64_t> outside_change_mark() { return std::nullopt; }

  // Statistics and ratings of a finished match, all players in one transaction, exactly
  // once per `match_id`: a retry, or a node that took the match over, recording the same
  // match again changes nothing and gets already_recorded. Throws std::invalid_argument
  // on an empty id.
  virtual RecordResult record_match(const std::string& match_id, const std::vector<MatchTally>& players) = 0;
  // Several records as one transaction, in their order, each as record_match would write
  // it: all are written (true, `out` holds each one's result) or none (it throws). A store
  // that cannot answers false and writes nothing; the caller then records them one by one.
  virtual bool record_matches(const std::vector<MatchRecord>& batch, std::vector<RecordResult>& out) {
    (void)batch;
    (void)out;
    return false;
  }
  virtual StatsRow stats(std::int64_t id) = 0;
  // Named players by rating (ties: the older account first).
  virtual std::vector<RankRow> top_players(int limit) = 0;
  // 1-based place among named players; nullopt without a username.
  virtual std::optional<int> global_rank(std::int64_t id) = 0;

  // Friends: a request from `from` to `to`; accepted at once when `to` had asked first.
  // `max_links` bounds friends plus open requests of either side.
  virtual FriendResult friend_request(std::int64_t from, std::int64_t to, int max_links) = 0;
  // `me` accepts the request that `other` sent; false when there is none.
  virtual bool friend_accept(std::int64_t me, std::int64_t other) = 0;
  // Removes a friendship or a request in either direction; false when there was none.
  virtual bool friend_remove(std::int64_t me, std::int64_t other) = 0;
  virtual bool are_friends(std::int64_t a, std::int64_t b) = 0;
  virtual FriendLists friends_of(std::int64_t id) = 0;
};

// Hands every call to `in_`; a store that changes a few calls (retries, failures in tests)
// derives from it and overrides only those.
class ForwardingStore : public Store {
 public:
  explicit ForwardingStore(std::unique_ptr<Store> inner) : in_(std::move(inner)) {}

  StoreResult create_user(const std::string& e, const std::string& h, std::int64_t now, std::int64_t& id) override {
    return in_->create_user(e, h, now, id);
  }
  std::optional<UserRow> user_by_id(std::int64_t id) override { return in_->user_by_id(id); }
  std::optional<UserRow> user_by_email(const std::string& e) override { return in_->user_by_email(e); }
  std::optional<std::int64_t> user_by_username(const std::string& n) override { return in_->user_by_username(n); }
  StoreResult set_username(std::int64_t id, const std::string& n, std::int64_t now) override {
    return in_->set_username(id, n, now);
  }
  StoreResult update_profile(std::int64_t id, const std::optional<std::string>& kit,
                             const std::optional<std::string>& lang) override {
    return in_->update_profile(id, kit, lang);
  }
  StoreResult delete_user(std::int64_t id) override { return in_->delete_user(id); }
  StoreResult set_banned(std::int64_t id, bool b) override { return in_->set_banned(id, b); }
  void add_token(const std::string& d, std::int64_t uid, std::int64_t now) override { in_->add_token(d, uid, now); }
  std::optional<TokenOwner> user_for_token(const std::string& d, std::int64_t now, std::int64_t idle,
                                           bool touch) override {
    return in_->user_for_token(d, now, idle, touch);
  }
  bool revoke_token(const std::string& d) override { return in_->revoke_token(d); }
  std::vector<std::string> dead_tokens(const std::vector<std::string>& d, std::int64_t now,
                                       std::int64_t idle) override {
    return in_->dead_tokens(d, now, idle);
  }
  std::optional<std::uint64_t> outside_change_mark() override { return in_->outside_change_mark(); }
  RecordResult record_match(const std::string& id, const std::vector<MatchTally>& p) override {
    return in_->record_match(id, p);
  }
  bool record_matches(const std::vector<MatchRecord>& batch, std::vector<RecordResult>& out) override {
    return in_->record_matches(batch, out);
  }
  StatsRow stats(std::int64_t id) override { return in_->stats(id); }
  std::vector<RankRow> top_players(int limit) override { return in_->top_players(limit); }
  std::optional<int> global_rank(std::int64_t id) override { return in_->global_rank(id); }
  FriendResult friend_request(std::int64_t f, std::int64_t t, int m) override { return in_->friend_request(f, t, m); }
  bool friend_accept(std::int64_t me, std::int64_t o) override { return in_->friend_accept(me, o); }
  bool friend_remove(std::int64_t me, std::int64_t o) override { return in_->friend_remove(me, o); }
  bool are_friends(std::int64_t a, std::int64_t b) override { return in_->are_friends(a, b); }
  FriendLists friends_of(std::int64_t id) override { return in_->friends_of(id); }

 protected:
  std::unique_ptr<Store> in_;
};

// Opens (creating if needed) "<dir>/zanto.sqlite3" and runs the migrations.
// Throws std::runtime_error when the database cannot be opened.
std::unique_ptr<Store> open_sqlite_store(const std::string& dir);

// Connects to PostgreSQL (a libpq URL or key=value string), keeping up to `pool_size`
// connections, and runs the migrations. Throws std::runtime_error when the database
// cannot be reached; the message never carries the password.
std::unique_ptr<Store> open_postgres_store(const std::string& url, int pool_size);

// `db` empty: SQLite in `data_dir`; otherwise a postgresql:// (or postgres://) URL.
std::unique_ptr<Store> open_store(const std::string& db, const std::string& data_dir, int pool_size);
bool is_postgres_url(const std::string& db);

// A store whose every call first sleeps `delay_ms`: a slow disk, for measurements.
std::unique_ptr<Store> slowed_store(std::unique_ptr<Store> inner, int delay_ms);

inline constexpr std::int64_t DAY_MS = 24LL * 3600 * 1000;

}  // namespace zp::server
