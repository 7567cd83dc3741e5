/*
 * Keeps accounts, tokens, match statistics and friend links in one SQLite file behind the Store
 * interface. Opening it creates the folder, connects, brings the schema up to date and prepares
 * the frequent statements. Public calls then take one mutex, bind a Run over a prepared Stmt, step
 * it and turn the rows or the result code into a value. Calls that must change several rows as a
 * unit wrap their steps in BEGIN IMMEDIATE and COMMIT, and roll back when a step throws. The
 * private helpers rely on the caller holding the mutex.
 */
#include "store.hpp"
#include "metrics.hpp"
#include "common/json_text.hpp"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace zp::server {
namespace {

// Each entry moves the schema one version up; PRAGMA user_version says where a file is.
const char* const MIGRATIONS[] = {
    R"(CREATE TABLE users (
         id INTEGER PRIMARY KEY,
         email TEXT NOT NULL UNIQUE,
         password_hash TEXT NOT NULL,
         username TEXT UNIQUE COLLATE NOCASE,
         elo INTEGER NOT NULL DEFAULT 1000,
         kit TEXT,
         lang TEXT,
         created_ms INTEGER NOT NULL,
         username_set_ms INTEGER,
         banned INTEGER NOT NULL DEFAULT 0);
       CREATE TABLE tokens (
         digest TEXT PRIMARY KEY,
         user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
         created_ms INTEGER NOT NULL);
       CREATE INDEX tokens_user ON tokens(user_id);)",
    R"(CREATE TABLE stats (
         user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
         played INTEGER NOT NULL DEFAULT 0, wins INTEGER NOT NULL DEFAULT 0,
         quick_played INTEGER NOT NULL DEFAULT 0, quick_wins INTEGER NOT NULL DEFAULT 0,
         streak INTEGER NOT NULL DEFAULT 0, best_streak INTEGER NOT NULL DEFAULT 0,
         shots INTEGER NOT NULL DEFAULT 0, goals INTEGER NOT NULL DEFAULT 0,
         keeps INTEGER NOT NULL DEFAULT 0, saves INTEGER NOT NULL DEFAULT 0,
         z0 INTEGER NOT NULL DEFAULT 0, z1 INTEGER NOT NULL DEFAULT 0, z2 INTEGER NOT NULL DEFAULT 0,
         z3 INTEGER NOT NULL DEFAULT 0, z4 INTEGER NOT NULL DEFAULT 0, z5 INTEGER NOT NULL DEFAULT 0);
       CREATE TABLE friend_links (
         requester INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
         target INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
         accepted INTEGER NOT NULL DEFAULT 0,
         PRIMARY KEY (requester, target));
       CREATE INDEX friend_links_target ON friend_links(target);
       CREATE INDEX users_elo ON users(elo DESC, id);)",
    // Ids are never handed out twice (a new account must not inherit a deleted one's
    // seat or records), and tokens remember their last use so idle ones expire.
    R"(CREATE TABLE users_v3 (
         id INTEGER PRIMARY KEY AUTOINCREMENT,
         email TEXT NOT NULL UNIQUE,
         password_hash TEXT NOT NULL,
         username TEXT UNIQUE COLLATE NOCASE,
         elo INTEGER NOT NULL DEFAULT 1000,
         kit TEXT,
         lang TEXT,
         created_ms INTEGER NOT NULL,
         username_set_ms INTEGER,
         banned INTEGER NOT NULL DEFAULT 0);
       INSERT INTO users_v3 SELECT id, email, password_hash, username, elo, kit, lang, created_ms,
         username_set_ms, banned FROM users;
       DROP TABLE users;
       ALTER TABLE users_v3 RENAME TO users;
       CREATE INDEX users_elo ON users(elo DESC, id);
       ALTER TABLE tokens ADD COLUMN last_used_ms INTEGER NOT NULL DEFAULT 0;
       UPDATE tokens SET last_used_ms = created_ms;)",
    // A match's figures count once, however often its end is written.
    R"(CREATE TABLE recorded_matches (
         match_id TEXT PRIMARY KEY,
         recorded_ms INTEGER NOT NULL);)",
};

class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) {
    // The flag tells SQLite the statement will be kept for long. On failure SQLite leaves `s_`
    // null, so nothing needs finalizing although the destructor will not run.
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s_, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("sqlite prepare: ") + sqlite3_errmsg(db));
  }
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  sqlite3_stmt* get() const { return s_; }

 private:
  sqlite3_stmt* s_ = nullptr;
};

// Binds, runs and always resets the statement, so a cached one is ready for the next call.
class Run {
 public:
  // Borrows the statement, so the `Stmt` must outlive the `Run`, and two Runs over one cached
  // `Stmt` must not overlap: they would share bindings and position.
  explicit Run(const Stmt& st) : s_(st.get()) {}
  ~Run() {
    // Reset ends the statement's read or write but keeps bound values; clearing them stops one
    // call's parameters from reaching the next.
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  Run& bind(int i, std::int64_t v) {
    sqlite3_bind_int64(s_, i, v);
    return *this;
  }
  Run& bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so `v` may be gone by the time of `step`.
    sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // An empty optional becomes SQL NULL, which update_profile's COALESCE reads as "keep the old
  // value".
  Run& bind(int i, const std::optional<std::string>& v) {
    if (v) return bind(i, *v);
    sqlite3_bind_null(s_, i);
    return *this;
  }
  int step() { return sqlite3_step(s_); }
  sqlite3_stmt* raw() const { return s_; }

 private:
  sqlite3_stmt* s_;
};

// Keeps SQL NULL apart from an empty string. The text is copied, as SQLite's pointer is good only
// until the statement moves on.
std::optional<std::string> text_col(sqlite3_stmt* s, int i) {
  if (sqlite3_column_type(s, i) == SQLITE_NULL) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, i)),
                     static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
}

// The order is a contract with read_user, which reads by position: change both together.
#define ZP_USER_COLS "id, email, password_hash, username, elo, kit, lang, created_ms, username_set_ms, banned"

UserRow read_user(sqlite3_stmt* s) {
  UserRow u;
  u.id = sqlite3_column_int64(s, 0);
  u.email = text_col(s, 1).value_or("");
  u.password_hash = text_col(s, 2).value_or("");
  u.username = text_col(s, 3);
  u.elo = sqlite3_column_int(s, 4);
  u.kit_json = text_col(s, 5);
  u.lang = text_col(s, 6);
  u.created_ms = sqlite3_column_int64(s, 7);
  if (sqlite3_column_type(s, 8) != SQLITE_NULL) u.username_set_ms = sqlite3_column_int64(s, 8);
  u.banned = sqlite3_column_int(s, 9) != 0;
  return u;
}

// Each statement's run time, for zanto_db_seconds.
int on_profile(unsigned, void*, void*, void* ns) {
  metrics::observe_db(static_cast<double>(*static_cast<sqlite3_int64*>(ns)) / 1e9);
  return 0;
}

// One connection shared by all callers. It is opened without SQLite's own mutex, so `mu_` is what
// keeps two threads from using it at once.
class SqliteStore final : public Store {
 public:
  explicit SqliteStore(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      // A failed open can still leave a handle, which holds the message and has to be closed here,
      // since the destructor does not run after a throwing constructor.
      std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw std::runtime_error("cannot open database " + path + ": " + msg);
    }
    sqlite3_busy_timeout(db_, 5000);
    sqlite3_trace_v2(db_, SQLITE_TRACE_PROFILE, &on_profile, nullptr);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    // Tables are rebuilt by some migrations: links must not cascade meanwhile.
    exec("PRAGMA foreign_keys=OFF");
    // Must come before the statements below are prepared: they name tables and columns, such as
    // last_used_ms, that a fresh or older file gets only here.
    migrate();
    exec("PRAGMA foreign_keys=ON");
    ins_user_ = std::make_unique<Stmt>(db_, "INSERT INTO users(email, password_hash, created_ms) VALUES(?1, ?2, ?3)");
    by_id_ = std::make_unique<Stmt>(db_, "SELECT " ZP_USER_COLS " FROM users WHERE id = ?1");
    by_email_ = std::make_unique<Stmt>(db_, "SELECT " ZP_USER_COLS " FROM users WHERE email = ?1");
    by_name_ = std::make_unique<Stmt>(db_, "SELECT id FROM users WHERE username = ?1");
    set_name_ = std::make_unique<Stmt>(db_, "UPDATE users SET username = ?2, username_set_ms = ?3 WHERE id = ?1");
    set_profile_ = std::make_unique<Stmt>(
        db_, "UPDATE users SET kit = COALESCE(?2, kit), lang = COALESCE(?3, lang) WHERE id = ?1");
    del_user_ = std::make_unique<Stmt>(db_, "DELETE FROM users WHERE id = ?1");
    del_user_tokens_ = std::make_unique<Stmt>(db_, "DELETE FROM tokens WHERE user_id = ?1");
    ins_token_ = std::make_unique<Stmt>(
        db_, "INSERT OR REPLACE INTO tokens(digest, user_id, created_ms, last_used_ms) VALUES(?1, ?2, ?3, ?3)");
    tok_user_ = std::make_unique<Stmt>(db_,
                                       "SELECT t.user_id, t.last_used_ms, u.banned FROM tokens t JOIN users u ON u.id "
                                       "= t.user_id WHERE t.digest = ?1");
    touch_token_ = std::make_unique<Stmt>(db_, "UPDATE tokens SET last_used_ms = ?2 WHERE digest = ?1");
    // One statement for all open sockets: the digests go in as one JSON array.
    dead_tokens_ = std::make_unique<Stmt>(
        db_,
        "SELECT j.value FROM json_each(?1) j LEFT JOIN tokens t ON t.digest = j.value "
        "LEFT JOIN users u ON u.id = t.user_id "
        "WHERE t.digest IS NULL OR u.id IS NULL OR u.banned != 0 OR (?3 > 0 AND ?2 - t.last_used_ms > ?3)");
    del_idle_tokens_ = std::make_unique<Stmt>(db_, "DELETE FROM tokens WHERE ?2 > 0 AND ?1 - last_used_ms > ?2");
    // The number changes when another connection commits to the file, not for commits made on this
    // one.
    data_version_ = std::make_unique<Stmt>(db_, "PRAGMA data_version");
    del_token_ = std::make_unique<Stmt>(db_, "DELETE FROM tokens WHERE digest = ?1");
    // A match's record: prepared once, as every match end runs them.
    begin_immediate_ = std::make_unique<Stmt>(db_, "BEGIN IMMEDIATE");
    commit_ = std::make_unique<Stmt>(db_, "COMMIT");
    rec_claim_ = std::make_unique<Stmt>(db_,
                                        "INSERT OR IGNORE INTO recorded_matches(match_id, recorded_ms)"
                                        " VALUES(?1, CAST((julianday('now') - 2440587.5) * 86400000 AS INTEGER))");
    // Selecting from users means a deleted account gets no row instead of a foreign key error, so
    // the other players of the match are still recorded.
    rec_stats_row_ = std::make_unique<Stmt>(db_,
                                            "INSERT OR IGNORE INTO stats(user_id) SELECT id FROM users WHERE id = ?1");
    // The right-hand sides see the row as it was, so both CASEs compute the new streak. From
    // streak 4, best 4, a win gives 5 and 5; a loss gives 0 and leaves best at 4.
    rec_stats_ = std::make_unique<Stmt>(
        db_,
        "UPDATE stats SET played = played + 1, wins = wins + ?2, quick_played = quick_played + ?3,"
        " quick_wins = quick_wins + ?4, streak = CASE WHEN ?2 THEN streak + 1 ELSE 0 END,"
        " best_streak = MAX(best_streak, CASE WHEN ?2 THEN streak + 1 ELSE 0 END),"
        " shots = shots + ?5, goals = goals + ?6, keeps = keeps + ?7, saves = saves + ?8,"
        " z0 = z0 + ?9, z1 = z1 + ?10, z2 = z2 + ?11, z3 = z3 + ?12, z4 = z4 + ?13, z5 = z5 + ?14"
        " WHERE user_id = ?1");
    rec_elo_ = std::make_unique<Stmt>(db_, "UPDATE users SET elo = elo + ?2 WHERE id = ?1");
  }

  // Statements are finalized by hand because members outlive this body, and sqlite3_close refuses
  // a connection that still has any. A newly cached statement needs its line here too.
  ~SqliteStore() override {
    ins_user_.reset();
    by_id_.reset();
    by_email_.reset();
    by_name_.reset();
    set_name_.reset();
    set_profile_.reset();
    del_user_.reset();
    del_user_tokens_.reset();
    ins_token_.reset();
    tok_user_.reset();
    del_token_.reset();
    touch_token_.reset();
    dead_tokens_.reset();
    del_idle_tokens_.reset();
    data_version_.reset();
    begin_immediate_.reset();
    commit_.reset();
    rec_claim_.reset();
    rec_stats_row_.reset();
    rec_stats_.reset();
    rec_elo_.reset();
    sqlite3_close(db_);
  }

  // Lets the UNIQUE column decide instead of asking first, so two sign-ups with one email cannot
  // both pass. `id_out` is written only on success.
  StoreResult create_user(const std::string& email, const std::string& hash, std::int64_t now,
                          std::int64_t& id_out) override {
    std::lock_guard lock(mu_);
    Run r(*ins_user_);
    r.bind(1, email).bind(2, hash).bind(3, now);
    const int rc = r.step();
    if (rc == SQLITE_CONSTRAINT) return StoreResult::email_taken;
    check_done(rc);
    // Belongs to the connection, not the statement: correct only while the lock still keeps other
    // inserts out.
    id_out = sqlite3_last_insert_rowid(db_);
    return StoreResult::ok;
  }

  std::optional<UserRow> user_by_id(std::int64_t id) override {
    std::lock_guard lock(mu_);
    Run r(*by_id_);
    r.bind(1, id);
    return one_user(r);
  }

  std::optional<UserRow> user_by_email(const std::string& email) override {
    std::lock_guard lock(mu_);
    Run r(*by_email_);
    r.bind(1, email);
    return one_user(r);
  }

  std::optional<std::int64_t> user_by_username(const std::string& name) override {
    std::lock_guard lock(mu_);
    Run r(*by_name_);
    r.bind(1, name);
    const int rc = r.step();
    if (rc == SQLITE_ROW) return sqlite3_column_int64(r.raw(), 0);
    check_done(rc);
    return std::nullopt;
  }

  StoreResult set_username(std::int64_t id, const std::string& name, std::int64_t now) override {
    std::lock_guard lock(mu_);
    Run r(*set_name_);
    r.bind(1, id).bind(2, name).bind(3, now);
    const int rc = r.step();
    // Uniqueness ignores ASCII case, so "Star" is taken once "star" exists. Changing the case of
    // one's own name passes, as it is the same row.
    if (rc == SQLITE_CONSTRAINT) return StoreResult::username_taken;
    check_done(rc);
    // Counts matched rows even when the values stay the same, so zero means the id does not exist.
    return sqlite3_changes(db_) ? StoreResult::ok : StoreResult::not_found;
  }

  StoreResult update_profile(std::int64_t id, const std::optional<std::string>& kit,
                             const std::optional<std::string>& lang) override {
    std::lock_guard lock(mu_);
    Run r(*set_profile_);
    r.bind(1, id).bind(2, kit).bind(3, lang);
    check_done(r.step());
    return sqlite3_changes(db_) ? StoreResult::ok : StoreResult::not_found;
  }

  // Removes the dependent rows and then the user in one transaction, so a failure midway leaves
  // the account whole.
  StoreResult delete_user(std::int64_t id) override {
    std::lock_guard lock(mu_);
    exec("BEGIN IMMEDIATE");
    try {
      {
        Run r(*del_user_tokens_);
        r.bind(1, id);
        check_done(r.step());
      }
      {
        Stmt st(db_, "DELETE FROM stats WHERE user_id = ?1");
        Run r(st);
        r.bind(1, id);
        check_done(r.step());
      }
      {
        Stmt st(db_, "DELETE FROM friend_links WHERE requester = ?1 OR target = ?1");
        Run r(st);
        r.bind(1, id);
        check_done(r.step());
      }
      int changed = 0;
      {
        Run r(*del_user_);
        r.bind(1, id);
        check_done(r.step());
        // Read right after the user's DELETE, as the next write would replace the count. An id
        // without a user ends as not_found.
        changed = sqlite3_changes(db_);
      }
      exec("COMMIT");
      return changed ? StoreResult::ok : StoreResult::not_found;
    } catch (...) {
      // Ends the transaction; left open, it would make the next BEGIN fail.
      exec("ROLLBACK");
      throw;
    }
  }

  void add_token(const std::string& digest, std::int64_t user_id, std::int64_t now) override {
    std::lock_guard lock(mu_);
    Run r(*ins_token_);
    r.bind(1, digest).bind(2, user_id).bind(3, now);
    check_done(r.step());
  }

  // Returns those of the given digests that are no longer valid: unknown, owner missing or banned,
  // or idle for more than `idle_ms`. Zero or less switches the idle rule off.
  std::vector<std::string> dead_tokens(const std::vector<std::string>& digests, std::int64_t now,
                                       std::int64_t idle_ms) override {
    std::vector<std::string> out;
    if (digests.empty()) return out;
    const std::string list = zp::dump_json(nlohmann::json(digests));
    std::lock_guard lock(mu_);
    {
      Run r(*dead_tokens_);
      r.bind(1, list).bind(2, now).bind(3, idle_ms);
      int rc;
      while ((rc = r.step()) == SQLITE_ROW)
        out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(r.raw(), 0)));
      check_done(rc);
    }
    // Sweeps the whole table, not just the digests asked about. An empty list returned earlier, so
    // it triggers no sweep.
    if (idle_ms > 0) {
      Run d(*del_idle_tokens_);
      d.bind(1, now).bind(2, idle_ms);
      check_done(d.step());
    }
    return out;
  }

  // Only good for comparing with an earlier mark from this store: a different value means some
  // other connection changed the file.
  std::optional<std::uint64_t> outside_change_mark() override {
    std::lock_guard lock(mu_);
    Run r(*data_version_);
    if (r.step() != SQLITE_ROW) return std::nullopt;
    return static_cast<std::uint64_t>(sqlite3_column_int64(r.raw(), 0));
  }

  // Resolves a digest to its owner, or nullopt if unknown or idle too long. A banned owner is
  // still returned, with the flag set, so the caller has to check it.
  std::optional<TokenOwner> user_for_token(const std::string& digest, std::int64_t now, std::int64_t idle_ms,
                                           bool touch) override {
    std::lock_guard lock(mu_);
    TokenOwner owner;
    std::int64_t last_used = 0;
    {
      Run r(*tok_user_);
      r.bind(1, digest);
      const int rc = r.step();
      if (rc != SQLITE_ROW) {
        check_done(rc);
        return std::nullopt;
      }
      owner.user_id = sqlite3_column_int64(r.raw(), 0);
      last_used = sqlite3_column_int64(r.raw(), 1);
      owner.banned = sqlite3_column_int(r.raw(), 2) != 0;
    }
    // The limit itself still passes: with `idle_ms` 1000 and last use at 0, a call at 1000 is
    // accepted and one at 1001 deletes the token.
    if (idle_ms > 0 && now - last_used > idle_ms) {
      Run d(*del_token_);
      d.bind(1, digest);
      check_done(d.step());
      return std::nullopt;
    }
    // One write a day at most: a token in steady use costs reads only.
    if (touch && now - last_used >= DAY_MS) {
      Run u(*touch_token_);
      u.bind(1, digest).bind(2, now);
      check_done(u.step());
    }
    return owner;
  }

  // A ban and the loss of all the user's tokens commit together. Lifting the ban brings no token
  // back, so the user needs a new one.
  StoreResult set_banned(std::int64_t id, bool banned) override {
    std::lock_guard lock(mu_);
    exec("BEGIN IMMEDIATE");
    try {
      int changed = 0;
      {
        Stmt st(db_, "UPDATE users SET banned = ?2 WHERE id = ?1");
        Run r(st);
        r.bind(1, id).bind(2, std::int64_t{banned});
        check_done(r.step());
        changed = sqlite3_changes(db_);
      }
      if (banned) {
        Run r(*del_user_tokens_);
        r.bind(1, id);
        check_done(r.step());
      }
      exec("COMMIT");
      return changed ? StoreResult::ok : StoreResult::not_found;
    } catch (...) {
      exec("ROLLBACK");
      throw;
    }
  }

  bool revoke_token(const std::string& digest) override {
    std::lock_guard lock(mu_);
    Run r(*del_token_);
    r.bind(1, digest);
    check_done(r.step());
    return sqlite3_changes(db_) > 0;
  }

  RecordResult record_match(const std::string& match_id, const std::vector<MatchTally>& players) override {
    // The id is the key that makes a match count once; with empty ids, a second such match would
    // pass for a repeat.
    if (match_id.empty()) throw std::invalid_argument("record_match needs a match id");
    std::lock_guard lock(mu_);
    step_done(*begin_immediate_);
    try {
      const auto r = write_record(match_id, players);
      if (r == RecordResult::already_recorded) {
        exec("ROLLBACK");
        return r;
      }
      step_done(*commit_);
      return r;
    } catch (...) {
      exec("ROLLBACK");
      throw;
    }
  }

  // One commit for many match ends: on a busy node the commit, not the rows, is the cost.
  bool record_matches(const std::vector<MatchRecord>& batch, std::vector<RecordResult>& out) override {
    // Checked before the transaction opens: one empty id rejects the whole batch with nothing
    // written.
    for (const auto& m : batch)
      if (m.match_id.empty()) throw std::invalid_argument("record_match needs a match id");
    std::vector<RecordResult> results;
    results.reserve(batch.size());
    std::lock_guard lock(mu_);
    step_done(*begin_immediate_);
    try {
      // Results keep the batch's order. A repeated match is only marked and does not roll back,
      // since the others share this transaction; an id twice in one batch is recorded the first
      // time only.
      for (const auto& m : batch) results.push_back(write_record(m.match_id, m.players));
      step_done(*commit_);
    } catch (...) {
      exec("ROLLBACK");
      throw;
    }
    // Handed over only after COMMIT, so a failed batch leaves `out` untouched.
    out = std::move(results);
    return true;
  }

  StatsRow stats(std::int64_t id) override {
    std::lock_guard lock(mu_);
    Stmt st(db_,
            "SELECT played, wins, quick_played, quick_wins, streak, best_streak, shots, goals, keeps, saves,"
            " z0, z1, z2, z3, z4, z5 FROM stats WHERE user_id = ?1");
    Run r(st);
    r.bind(1, id);
    StatsRow out;
    const int rc = r.step();
    // A user without a row yet gets a default StatsRow rather than an error.
    if (rc != SQLITE_ROW) {
      check_done(rc);
      return out;
    }
    auto c = [&](int i) { return sqlite3_column_int(r.raw(), i); };
    out.played = c(0);
    out.wins = c(1);
    out.quick_played = c(2);
    out.quick_wins = c(3);
    out.streak = c(4);
    out.best_streak = c(5);
    out.shots = c(6);
    out.goals = c(7);
    out.keeps = c(8);
    out.saves = c(9);
    for (int z = 0; z < 6; ++z) out.zones[static_cast<std::size_t>(z)] = c(10 + z);
    return out;
  }

  std::vector<RankRow> top_players(int limit) override {
    std::lock_guard lock(mu_);
    Stmt st(db_,
            "SELECT id, username, elo, kit FROM users WHERE username IS NOT NULL AND banned = 0"
            " ORDER BY elo DESC, id LIMIT ?1");
    Run r(st);
    r.bind(1, std::int64_t{limit});
    return rank_rows(r);
  }

  // One plus the number of listed users ahead, in the order top_players uses. With two players
  // above and one of equal elo but lower id, the rank is 4. No username, or no such user, gives
  // nullopt.
  std::optional<int> global_rank(std::int64_t id) override {
    std::lock_guard lock(mu_);
    // The count is a sub-query so that the top player, with nobody above, still gets a row.
    Stmt st(db_,
            "SELECT 1 + (SELECT COUNT(*) FROM users o WHERE o.username IS NOT NULL AND o.banned = 0"
            " AND (o.elo > me.elo OR (o.elo = me.elo AND o.id < me.id)))"
            " FROM users me WHERE me.id = ?1 AND me.username IS NOT NULL");
    Run r(st);
    r.bind(1, id);
    const int rc = r.step();
    if (rc == SQLITE_ROW) return sqlite3_column_int(r.raw(), 0);
    check_done(rc);
    return std::nullopt;
  }

  // IMMEDIATE takes the write lock at once, so no other connection can add a link between the
  // checks and the insert.
  FriendResult friend_request(std::int64_t from, std::int64_t to, int max_links) override {
    std::lock_guard lock(mu_);
    exec("BEGIN IMMEDIATE");
    try {
      FriendResult res = friend_request_locked(from, to, max_links);
      exec("COMMIT");
      return res;
    } catch (...) {
      exec("ROLLBACK");
      throw;
    }
  }

  bool friend_accept(std::int64_t me, std::int64_t other) override {
    std::lock_guard lock(mu_);
    Stmt st(db_, "UPDATE friend_links SET accepted = 1 WHERE requester = ?1 AND target = ?2 AND accepted = 0");
    Run r(st);
    // The request runs from `other` to `me`; bound this way round, nobody can accept a request
    // they sent themselves.
    r.bind(1, other).bind(2, me);
    check_done(r.step());
    return sqlite3_changes(db_) > 0;
  }

  bool friend_remove(std::int64_t me, std::int64_t other) override {
    std::lock_guard lock(mu_);
    Stmt st(db_, "DELETE FROM friend_links WHERE (requester = ?1 AND target = ?2) OR (requester = ?2 AND target = ?1)");
    Run r(st);
    r.bind(1, me).bind(2, other);
    check_done(r.step());
    return sqlite3_changes(db_) > 0;
  }

  bool are_friends(std::int64_t a, std::int64_t b) override {
    std::lock_guard lock(mu_);
    return link_state(a, b) == 2;
  }

  FriendLists friends_of(std::int64_t id) override {
    std::lock_guard lock(mu_);
    FriendLists out;
    // Stops at the join condition: each query below completes it with the column that holds the
    // other person, then picks direction and state.
    const char* cols = "SELECT u.id, u.username, u.elo, u.kit FROM friend_links f JOIN users u ON u.id = ";
    {
      Stmt st(db_, (std::string(cols) +
                    "CASE WHEN f.requester = ?1 THEN f.target ELSE f.requester END"
                    " WHERE (f.requester = ?1 OR f.target = ?1) AND f.accepted = 1 ORDER BY u.elo DESC, u.id")
                       .c_str());
      Run r(st);
      r.bind(1, id);
      out.friends = rank_rows(r);
    }
    {
      Stmt st(db_, (std::string(cols) + "f.requester WHERE f.target = ?1 AND f.accepted = 0 ORDER BY u.id").c_str());
      Run r(st);
      r.bind(1, id);
      out.incoming = rank_rows(r);
    }
    {
      Stmt st(db_, (std::string(cols) + "f.target WHERE f.requester = ?1 AND f.accepted = 0 ORDER BY u.id").c_str());
      Run r(st);
      r.bind(1, id);
      out.outgoing = rank_rows(r);
    }
    return out;
  }

 private:
  // 0: no link, 1: a request either way, 2: friends.
  int link_state(std::int64_t a, std::int64_t b) {
    // An aggregate returns one row even with no match, and then MAX is NULL, which becomes 0.
    // Otherwise `accepted` 0 gives 1 and 1 gives 2.
    Stmt st(db_,
            "SELECT MAX(accepted) + 1 FROM friend_links WHERE (requester = ?1 AND target = ?2) OR (requester = ?2 AND "
            "target = ?1)");
    Run r(st);
    r.bind(1, a).bind(2, b);
    const int rc = r.step();
    if (rc == SQLITE_ROW && sqlite3_column_type(r.raw(), 0) != SQLITE_NULL) return sqlite3_column_int(r.raw(), 0);
    check_done(rc);
    return 0;
  }

  // Pending requests count as well, in both directions, so sending many unanswered ones uses up
  // the limit.
  int count_links(std::int64_t id) {
    Stmt st(db_, "SELECT COUNT(*) FROM friend_links WHERE requester = ?1 OR target = ?1");
    Run r(st);
    r.bind(1, id);
    check_done(r.step());
    return sqlite3_column_int(r.raw(), 0);
  }

  // Runs inside friend_request's lock and transaction. The order matters: a waiting request from
  // the other side is accepted before one's own is looked for, and the limit applies only to a new
  // link.
  FriendResult friend_request_locked(std::int64_t from, std::int64_t to, int max_links) {
    if (link_state(from, to) == 2) return FriendResult::already_friends;
    {
      // If 7 has asked 3 and 3 now asks 7, row (7, 3) turns accepted and no row (3, 7) is added.
      Stmt st(db_, "UPDATE friend_links SET accepted = 1 WHERE requester = ?2 AND target = ?1 AND accepted = 0");
      Run r(st);
      r.bind(1, from).bind(2, to);
      check_done(r.step());
      if (sqlite3_changes(db_) > 0) return FriendResult::accepted;
    }
    // State 1 can now only be the caller's own request, as the UPDATE would have caught one from
    // the other side.
    if (link_state(from, to) == 1) return FriendResult::already_requested;
    // Either side at the limit refuses: with `max_links` 50, the 50th link is added and the 51st
    // is not.
    if (count_links(from) >= max_links || count_links(to) >= max_links) return FriendResult::too_many;
    Stmt st(db_, "INSERT INTO friend_links(requester, target) VALUES(?1, ?2)");
    Run r(st);
    r.bind(1, from).bind(2, to);
    check_done(r.step());
    return FriendResult::requested;
  }

  // Expects id, username, elo and kit in that column order, which every query passed to it
  // selects.
  std::vector<RankRow> rank_rows(Run& r) {
    std::vector<RankRow> rows;
    int rc;
    while ((rc = r.step()) == SQLITE_ROW) {
      RankRow row;
      row.id = sqlite3_column_int64(r.raw(), 0);
      row.username = text_col(r.raw(), 1).value_or("");
      row.elo = sqlite3_column_int(r.raw(), 2);
      row.kit_json = text_col(r.raw(), 3);
      rows.push_back(std::move(row));
    }
    // The loop also ends on an error; this throws then, so a cut-off list is not returned as
    // complete.
    check_done(rc);
    return rows;
  }

  // A match's rows inside the open transaction; a match id seen before writes nothing.
  RecordResult write_record(const std::string& match_id, const std::vector<MatchTally>& players) {
    {
      // Claims the id first. The claim shares the transaction with the figures, so if a later step
      // fails it is rolled back too and the match can be recorded again.
      Run r(*rec_claim_);
      r.bind(1, match_id);
      check_done(r.step());
      if (sqlite3_changes(db_) == 0) return RecordResult::already_recorded;
    }
    for (const auto& p : players) {
      {
        Run r(*rec_stats_row_);
        r.bind(1, p.user_id);
        check_done(r.step());
      }
      Run r(*rec_stats_);
      r.bind(1, p.user_id)
          .bind(2, std::int64_t{p.won})
          .bind(3, std::int64_t{p.quick})
          .bind(4, std::int64_t{p.quick && p.won})
          .bind(5, std::int64_t{p.shots})
          .bind(6, std::int64_t{p.goals})
          .bind(7, std::int64_t{p.keeps})
          .bind(8, std::int64_t{p.saves});
      for (int z = 0; z < 6; ++z) r.bind(9 + z, std::int64_t{p.zones[static_cast<std::size_t>(z)]});
      check_done(r.step());
      if (p.elo_delta) {
        Run re(*rec_elo_);
        re.bind(1, p.user_id).bind(2, std::int64_t{p.elo_delta});
        check_done(re.step());
      }
    }
    return RecordResult::recorded;
  }

  // A cached statement without rows (BEGIN, COMMIT): reset at once, so it holds nothing.
  void step_done(const Stmt& st) {
    Run r(st);
    check_done(r.step());
  }

  // Runs a text that may hold several statements, as the migrations do. SQLite allocates the
  // message, so it is copied and freed before throwing.
  void exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : "unknown error";
      sqlite3_free(err);
      throw std::runtime_error("sqlite: " + msg);
    }
  }

  // SQLITE_ROW passes too, since callers such as count_links stop at the first row.
  void check_done(int rc) {
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_));
  }

  std::optional<UserRow> one_user(Run& r) {
    const int rc = r.step();
    if (rc == SQLITE_ROW) return read_user(r.raw());
    check_done(rc);
    return std::nullopt;
  }

  // Brings the file to the newest schema, one transaction per step with its version number inside,
  // so an interrupted start resumes after the last finished step.
  void migrate() {
    int version = 0;
    {
      sqlite3_stmt* s = nullptr;
      sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &s, nullptr);
      if (sqlite3_step(s) == SQLITE_ROW) version = sqlite3_column_int(s, 0);
      sqlite3_finalize(s);
    }
    const int target = static_cast<int>(std::size(MIGRATIONS));
    if (version > target) throw std::runtime_error("database is newer than this server");
    // `version` is also the index of the next entry: a file at 2 runs entries 2 and 3 and ends at
    // 4, a new file starts at 0. Entries may therefore only be appended.
    for (int v = version; v < target; ++v) {
      exec("BEGIN IMMEDIATE");
      try {
        exec(MIGRATIONS[v]);
        exec(("PRAGMA user_version = " + std::to_string(v + 1)).c_str());
        exec("COMMIT");
      } catch (...) {
        exec("ROLLBACK");
        throw;
      }
    }
  }

  sqlite3* db_ = nullptr;
  // Not recursive, so the private helpers leave locking to the public method that calls them.
  std::mutex mu_;
  std::unique_ptr<Stmt> dead_tokens_, del_idle_tokens_, data_version_;
  std::unique_ptr<Stmt> ins_user_, by_id_, by_email_, by_name_, set_name_, set_profile_, del_user_, del_user_tokens_,
      ins_token_, tok_user_, del_token_, touch_token_;
  std::unique_ptr<Stmt> begin_immediate_, commit_, rec_claim_, rec_stats_row_, rec_stats_, rec_elo_;
};

}  // namespace

// An existing folder is fine; a failure to create one throws before SQLite is reached.
std::unique_ptr<Store> open_sqlite_store(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw std::runtime_error("cannot create data folder " + dir + ": " + ec.message());
  return std::make_unique<SqliteStore>((std::filesystem::path(dir) / "zanto.sqlite3").string());
}

}  // namespace zp::server
