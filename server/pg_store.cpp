// The store on PostgreSQL, for several server nodes sharing one database. Every query
// is parameterised; values travel as text, cast in the SQL.
#include "store.hpp"
#include "metrics.hpp"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace zp::server {
namespace {

// Each entry moves the schema one version up; zanto_schema says where a database is.
const char* const PG_MIGRATIONS[] = {
    R"(CREATE TABLE users (
         id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
         email TEXT NOT NULL UNIQUE,
         password_hash TEXT NOT NULL,
         username TEXT,
         elo INTEGER NOT NULL DEFAULT 1000,
         kit TEXT,
         lang TEXT,
         created_ms BIGINT NOT NULL,
         username_set_ms BIGINT,
         banned BOOLEAN NOT NULL DEFAULT FALSE);
       CREATE UNIQUE INDEX users_username ON users (lower(username));
       CREATE INDEX users_elo ON users (elo DESC, id);
       CREATE TABLE tokens (
         digest TEXT PRIMARY KEY,
         user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
         created_ms BIGINT NOT NULL,
         last_used_ms BIGINT NOT NULL);
       CREATE INDEX tokens_user ON tokens (user_id);
       CREATE TABLE stats (
         user_id BIGINT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
         played INTEGER NOT NULL DEFAULT 0, wins INTEGER NOT NULL DEFAULT 0,
         quick_played INTEGER NOT NULL DEFAULT 0, quick_wins INTEGER NOT NULL DEFAULT 0,
         streak INTEGER NOT NULL DEFAULT 0, best_streak INTEGER NOT NULL DEFAULT 0,
         shots INTEGER NOT NULL DEFAULT 0, goals INTEGER NOT NULL DEFAULT 0,
         keeps INTEGER NOT NULL DEFAULT 0, saves INTEGER NOT NULL DEFAULT 0,
         z0 INTEGER NOT NULL DEFAULT 0, z1 INTEGER NOT NULL DEFAULT 0, z2 INTEGER NOT NULL DEFAULT 0,
         z3 INTEGER NOT NULL DEFAULT 0, z4 INTEGER NOT NULL DEFAULT 0, z5 INTEGER NOT NULL DEFAULT 0);
       CREATE TABLE friend_links (
         requester BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
         target BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
         accepted BOOLEAN NOT NULL DEFAULT FALSE,
         PRIMARY KEY (requester, target));
       CREATE INDEX friend_links_target ON friend_links (target);
       CREATE TABLE recorded_matches (
         match_id TEXT PRIMARY KEY,
         recorded_ms BIGINT NOT NULL);)",
    // A counter that every revocation, idle removal, deletion and ban moves, whichever
    // node made it: the open-socket check reads one row to learn whether to look.
    R"(CREATE TABLE zanto_changes (
         id INTEGER PRIMARY KEY CHECK (id = 1),
         n BIGINT NOT NULL);
       INSERT INTO zanto_changes VALUES (1, 0);
       CREATE FUNCTION zanto_tokens_gone() RETURNS trigger LANGUAGE plpgsql AS $$
       BEGIN
         IF EXISTS (SELECT 1 FROM gone) THEN UPDATE zanto_changes SET n = n + 1 WHERE id = 1; END IF;
         RETURN NULL;
       END $$;
       CREATE TRIGGER tokens_gone AFTER DELETE ON tokens REFERENCING OLD TABLE AS gone
         FOR EACH STATEMENT EXECUTE FUNCTION zanto_tokens_gone();
       CREATE FUNCTION zanto_ban_changed() RETURNS trigger LANGUAGE plpgsql AS $$
       BEGIN
         UPDATE zanto_changes SET n = n + 1 WHERE id = 1;
         RETURN NULL;
       END $$;
       CREATE TRIGGER users_ban_changed AFTER UPDATE OF banned ON users
         FOR EACH ROW WHEN (OLD.banned IS DISTINCT FROM NEW.banned) EXECUTE FUNCTION zanto_ban_changed();)",
};

// Taken by every node that migrates, so two nodes starting at once migrate one after
// the other (the number is "zantomig" in ASCII).
constexpr const char* MIGRATION_LOCK = "8818450991732844903";

// The time comes from the database's clock, so rows written by different nodes share one clock.
// clock_timestamp() reads the moment of the call, where now() would give the start of the
// transaction.
const char* const NOW_MS = "(extract(epoch FROM clock_timestamp()) * 1000)::bigint";

// Carries what run() needs to decide on another attempt. sqlstate stays empty when no server code
// came with the failure, as with a refused connection or a pool timeout.
struct PgError : std::runtime_error {
  PgError(const std::string& what, std::string state, bool lost)
      : std::runtime_error(what), sqlstate(std::move(state)), connection_lost(lost) {}
  std::string sqlstate;
  // Set when the connection itself failed. The outcome of a write is then unknown, so run()
  // repeats only the calls marked repeatable.
  bool connection_lost;
  // The transaction was rolled back by the server and may simply run again.
  bool transient() const { return sqlstate == "40001" || sqlstate == "40P01"; }
};

// One parameter as text; nullopt is SQL NULL.
struct P {
  // Owns the text that exec() hands to libpq by pointer, so the parameter list has to live until
  // the query returns. A braced list in the call does.
  std::optional<std::string> v;
  // The constructors are implicit on purpose: a call can mix types in one list, such as {email,
  // hash, now}.
  P(std::int64_t n) : v(std::to_string(n)) {}
  P(int n) : v(std::to_string(n)) {}
  P(bool b) : v(b ? "true" : "false") {}
  P(const char* s) : v(s) {}  // not as a bool
  P(const std::string& s) : v(s) {}
  P(const std::optional<std::string>& s) : v(s) {}
};

// Sole owner of one libpq result. It can be moved but not copied, since two owners would free the
// same result twice.
class Result {
 public:
  explicit Result(PGresult* r) : r_(r) {}
  // PQclear accepts null, which is what a moved-from Result holds.
  ~Result() { PQclear(r_); }
  Result(Result&& o) noexcept : r_(std::exchange(o.r_, nullptr)) {}
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  int rows() const { return PQntuples(r_); }
  bool null(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }
  std::string text(int row, int col) const {
    // libpq returns an empty string for SQL NULL, so this cannot tell NULL from "". Use opt_text()
    // where the difference matters.
    return std::string(PQgetvalue(r_, row, col), static_cast<std::size_t>(PQgetlength(r_, row, col)));
  }
  std::optional<std::string> opt_text(int row, int col) const {
    if (null(row, col)) return std::nullopt;
    return text(row, col);
  }
  // Never throws: NULL, text that is no number, or a value out of range leaves n at 0.
  std::int64_t i64(int row, int col) const {
    std::int64_t n = 0;
    const char* s = PQgetvalue(r_, row, col);
    std::from_chars(s, s + PQgetlength(r_, row, col), n);
    return n;
  }
  int i32(int row, int col) const { return static_cast<int>(i64(row, col)); }
  const PGresult* get() const { return r_; }
  // Booleans arrive as the text "t" or "f". NULL arrives as an empty string, whose first character
  // is the terminator, and so reads as false.
  bool boolean(int row, int col) const { return PQgetvalue(r_, row, col)[0] == 't'; }
  // Rows an INSERT, UPDATE or DELETE touched.
  int affected() const {
    // The count is text, such as "3", and is empty for commands that have none, which leaves n at
    // 0. An INSERT stopped by ON CONFLICT DO NOTHING gives "0".
    const char* s = PQcmdTuples(r_);
    int n = 0;
    std::from_chars(s, s + std::char_traits<char>::length(s), n);
    return n;
  }

 private:
  PGresult* r_;
};

// Without a processor of ours libpq prints notices to stderr, for instance the one CREATE TABLE IF
// NOT EXISTS raises on each start after the first.
void ignore_notice(void*, const char*) {}

// libpq's complaint about a connection string, without the password: a malformed URL's
// message quotes the bad part, which may be the password itself, and so loses its quotes.
std::string without_password(const std::string& conninfo, std::string msg) {
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
  char* err = nullptr;
  // On success the options array must be freed with PQconninfoFree; on failure the result is null
  // and err holds a message to be freed with PQfreemem.
  PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err);
  if (!opts) {
    std::string why = err ? err : "cannot be read";
    PQfreemem(err);
    std::string out;
    bool quoted = false;
    for (char c : why) {
      // The opening quote writes the placeholder and the closing one only switches copying back
      // on: bad "abc" here becomes bad "..." here. If a quote is never closed, the rest of the
      // message is dropped.
      if (c == '"') {
        if (!quoted) out += "\"...\"";
        quoted = !quoted;
      } else if (!quoted && c != '\n') {
        out += c;
      }
    }
    return "malformed database URL (" + out + ")";
  }
  for (auto* o = opts; o->keyword; ++o)
    if (std::string_view(o->keyword) == "password" && o->val && *o->val)
      for (std::size_t at; (at = msg.find(o->val)) != std::string::npos;)
        msg.replace(at, std::strlen(o->val), "<secret>");
  PQconninfoFree(opts);
  return msg;
}

// One database connection, owned from construction to destruction. The constructor either connects
// or throws, so the other methods can count on c_ not being null.
class Conn {
 public:
  explicit Conn(const std::string& conninfo) {
    // Ours first: whatever the URL says wins. Keepalives find a database host that went
    // silent (a failover, a cut network) in about a minute instead of the system's hours.
    const char* keys[] = {"connect_timeout",     "application_name", "client_encoding", "keepalives_idle",
                          "keepalives_interval", "keepalives_count", "dbname",          nullptr};
    // With these values a silent host is given up after 30 s of quiet plus 3 probes 10 s apart: 30
    // + 3 * 10 = 60 s.
    const char* vals[] = {"5", "zanto-server", "UTF8", "30", "10", "3", conninfo.c_str(), nullptr};
    // The final 1 makes libpq expand dbname as a whole connection string. With 0 the URL would be
    // taken for the literal name of a database.
    c_ = PQconnectdbParams(keys, vals, 1);
    if (!c_ || PQstatus(c_) != CONNECTION_OK) {
      const std::string msg = without_password(conninfo, c_ ? PQerrorMessage(c_) : "out of memory");
      // Even a failed connection has to be finished, and the destructor does not run when a
      // constructor throws. The error text belongs to the connection, so it is copied into msg
      // first.
      PQfinish(c_);
      c_ = nullptr;
      // Marked as a lost connection, so a repeatable call gets one more attempt at connecting.
      throw PgError("cannot connect to PostgreSQL: " + msg, "", true);
    }
    PQsetNoticeProcessor(c_, &ignore_notice, nullptr);
  }
  ~Conn() { PQfinish(c_); }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Reports what libpq last noticed and sends nothing. A server that went away while the
  // connection sat idle is not seen here, which is why looks_alive() polls the socket.
  bool broken() const { return PQstatus(c_) != CONNECTION_OK; }
  // Fit to go back to the pool: connected, and no transaction left open.
  bool clean() const { return !broken() && PQtransactionStatus(c_) == PQTRANS_IDLE; }

  // An idle connection whose server went away (a restart, a failover) has the server's
  // farewell or an end of file waiting; nothing else comes unasked, as nothing here
  // listens for notifications. Either way it is replaced before a query goes out on it.
  bool looks_alive() const {
    if (broken()) return false;
    pollfd p{PQsocket(c_), POLLIN, 0};
    // A timeout of 0 makes poll return at once. Only 0, nothing to read, counts as alive; waiting
    // input, a hang-up and a poll error all mean the connection is replaced.
    return p.fd >= 0 && ::poll(&p, 1, 0) == 0;
  }

  // Runs one statement and waits for it. $1 is the first entry of params, $2 the second, and so
  // on; any status other than success is thrown as PgError, so a returned Result can be read
  // without checking it.
  Result exec(const char* sql, std::initializer_list<P> params = {}) {
    std::vector<const char*> values;
    values.reserve(params.size());
    // These pointers borrow from params and are valid only during this call. A null pointer is how
    // libpq is told SQL NULL.
    for (const auto& p : params) values.push_back(p.v ? p.v->c_str() : nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    // No parameter types are given, so the server infers them from the SQL and its casts. Null
    // formats send all values as text, and the last 0 asks for text results, which the readers in
    // Result depend on.
    Result r(PQexecParams(c_, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
    // Recorded before check() can throw, so failed queries are timed as well.
    metrics::observe_db(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    check(r);
    return r;
  }

  // Several statements, no parameters (migrations).
  void exec_script(const char* sql) {
    const auto t0 = std::chrono::steady_clock::now();
    // PQexec accepts several statements in one string, which PQexecParams refuses. It stops at the
    // first one that fails and returns that error, so checking the one result covers the whole
    // script.
    Result r(PQexec(c_, sql));
    metrics::observe_db(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    check(r);
  }

 private:
  void check(const Result& r) {
    const PGresult* res = r.get();
    // libpq returns no result at all when it runs out of memory or cannot send the command, and
    // that counts as a fatal error.
    const ExecStatusType st = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return;
    // Errors raised by libpq itself carry no SQLSTATE; the code then becomes an empty string,
    // which transient() does not match.
    const char* code = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    std::string msg = PQerrorMessage(c_);
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    // broken() is asked after the failure, when libpq has already updated the status, so it tells
    // a refused statement from a dropped connection.
    throw PgError("postgresql: " + msg, code ? code : "", broken());
  }

  PGconn* c_ = nullptr;
};

// Up to `size` connections, opened when first needed. A connection that broke, or whose
// server went away while it sat idle, is replaced by a new one: a restarted PostgreSQL is
// picked up again without restarting the node.
class Pool {
 public:
  // Opens nothing yet. The size is at least 1, because with 0 take() could only wait out its
  // timeout and fail.
  Pool(std::string conninfo, int size) : info_(std::move(conninfo)), size_(std::max(1, size)) {}

  // A connection on loan. The destructor returns it on every way out, exceptions included. A Lease
  // can be neither copied nor moved; take() can still return one because a returned temporary is
  // built directly in the caller.
  class Lease {
   public:
    Lease(Pool& p, std::unique_ptr<Conn> c) : pool_(p), c_(std::move(c)) {}
    ~Lease() { pool_.give_back(std::move(c_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Conn& operator*() const { return *c_; }

   private:
    // A plain reference, so the pool has to outlive its leases.
    Pool& pool_;
    std::unique_ptr<Conn> c_;
  };

  // Hands out an idle connection if there is one that still looks alive, and otherwise opens a new
  // one. Blocks while all slots are in use.
  Lease take() {
    std::unique_lock lock(mu_);
    // The condition is tested before the first wait and after every wake-up, so a spurious wake-up
    // does no harm. The timeout error has no SQLSTATE and is not marked as lost, so run() passes
    // it on instead of waiting another 30 s.
    if (!cv_.wait_for(lock, std::chrono::seconds(30), [&] { return !idle_.empty() || open_ < size_; }))
      throw PgError("postgresql: every pooled connection stayed busy for 30 s", "", false);
    std::unique_ptr<Conn> c;
    if (!idle_.empty()) {
      // The most recently returned connection goes out first.
      c = std::move(idle_.back());
      idle_.pop_back();
    } else {
      // The slot is claimed before the connection exists. Other threads then count it while this
      // one connects with the mutex released, and the pool cannot grow past size_.
      ++open_;
    }
    // Connecting can take seconds, and holding the mutex that long would stop other threads from
    // taking or returning connections.
    lock.unlock();
    if (c && c->looks_alive()) return Lease(*this, std::move(c));
    // A dead idle connection is closed here but its slot stays counted in open_, so the
    // replacement below takes over that slot without raising the count.
    c.reset();
    try {
      return Lease(*this, std::make_unique<Conn>(info_));
    } catch (...) {
      // The slot claimed above is given up again and a waiter woken. Otherwise each failed connect
      // would cost the pool a slot, until take() could only time out.
      lock.lock();
      --open_;
      cv_.notify_one();
      throw;
    }
  }

 private:
  // Called by the Lease destructor. A connection that broke or still has a transaction open is
  // closed instead of kept, and its slot freed; either way one waiting thread can go on.
  void give_back(std::unique_ptr<Conn> c) {
    std::lock_guard lock(mu_);
    if (c && c->clean()) idle_.push_back(std::move(c));
    else --open_;
    cv_.notify_one();
  }

  std::string info_;
  int size_;
  // Guards idle_ and open_. The connections themselves are used without it, each by the holder of
  // its lease.
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<Conn>> idle_;
  // Slots in use: idle connections, leased ones and those being opened right now. It stays between
  // idle_.size() and size_.
  int open_ = 0;
};

// Runs `f` between BEGIN and COMMIT; any failure rolls back.
template <class F>
auto tx(Conn& c, F&& f) {
  // Outside the try block, because when BEGIN fails there is nothing to roll back.
  c.exec("BEGIN");
  try {
    // f has to return a value, and the caller gets it only after COMMIT went through. A failing
    // COMMIT takes the same path as a failure in f.
    auto out = f();
    c.exec("COMMIT");
    return out;
  } catch (...) {
    // On a lost connection a ROLLBACK cannot be sent; the server drops the open transaction by
    // itself.
    if (!c.broken()) {
      try {
        // An error here is swallowed so that the first one reaches the caller, with the SQLSTATE
        // run() looks at. If the transaction is still open, the pool discards the connection.
        c.exec("ROLLBACK");
      } catch (...) {
      }
    }
    throw;
  }
}

// read_user() reads these columns by position, 0 for id to 9 for banned. Change the list and the
// function together.
#define ZP_USER_COLS "id, email, password_hash, username, elo, kit, lang, created_ms, username_set_ms, banned"

UserRow read_user(const Result& r, int i) {
  UserRow u;
  u.id = r.i64(i, 0);
  u.email = r.text(i, 1);
  u.password_hash = r.text(i, 2);
  u.username = r.opt_text(i, 3);
  u.elo = r.i32(i, 4);
  u.kit_json = r.opt_text(i, 5);
  u.lang = r.opt_text(i, 6);
  u.created_ms = r.i64(i, 7);
  // For an account that has no username time yet the field keeps the default UserRow gives it.
  if (!r.null(i, 8)) u.username_set_ms = r.i64(i, 8);
  u.banned = r.boolean(i, 9);
  return u;
}

// Expects exactly the columns id, username, elo, kit, in this order.
std::vector<RankRow> rank_rows(const Result& r) {
  std::vector<RankRow> rows;
  rows.reserve(static_cast<std::size_t>(r.rows()));
  for (int i = 0; i < r.rows(); ++i) {
    RankRow row;
    row.id = r.i64(i, 0);
    // An account without a username comes out as an empty string. top_players() filters such
    // accounts out, while the friend lists do not.
    row.username = r.text(i, 1);
    row.elo = r.i32(i, 2);
    row.kit_json = r.opt_text(i, 3);
    rows.push_back(std::move(row));
  }
  return rows;
}

constexpr const char* UNIQUE_VIOLATION = "23505";

// A PostgreSQL array literal of texts, every element quoted.
std::string text_array(const std::vector<std::string>& items) {
  // The items a"b and c give {"a\"b","c"}, and no items give {}. The quotes keep commas, braces
  // and the bare word NULL inside an item from being read as array syntax.
  std::string out = "{";
  for (const auto& s : items) {
    // Longer than the opening brace means an item was already written, so a comma is due.
    if (out.size() > 1) out += ',';
    out += '"';
    for (char ch : s) {
      if (ch == '"' || ch == '\\') out += '\\';
      out += ch;
    }
    out += '"';
  }
  out += '}';
  return out;
}

// Holds no game data itself: each method borrows a connection through run() and leaves locking and
// uniqueness to the database, which is what lets several nodes work on the same rows. The first
// argument of run() says whether repeating the call after a lost connection gives the caller the
// same answer.
class PgStore final : public Store {
 public:
  PgStore(const std::string& conninfo, int pool_size) : pool_(conninfo, pool_size) {
    // Taking the first lease opens a connection, so a wrong URL, an unreachable database or a
    // failed migration throws from the constructor and not from a later query.
    auto c = pool_.take();
    migrate(*c);
  }

  StoreResult create_user(const std::string& email, const std::string& hash, std::int64_t now,
                          std::int64_t& id_out) override {
    // Not repeatable: if the connection dropped after the insert went through, a second run would
    // tell the new user that the email is taken.
    return run(false, [&](Conn& c) {
      auto r = c.exec(
          "INSERT INTO users(email, password_hash, created_ms) VALUES($1, $2, $3::bigint)"
          " ON CONFLICT (email) DO NOTHING RETURNING id",
          {email, hash, now});
      // RETURNING yields a row only for an inserted one, so no row means the email was there
      // already. id_out is left untouched then.
      if (r.rows() == 0) return StoreResult::email_taken;
      id_out = r.i64(0, 0);
      return StoreResult::ok;
    });
  }

  std::optional<UserRow> user_by_id(std::int64_t id) override {
    return run(true, [&](Conn& c) {
      return one_user(c.exec("SELECT " ZP_USER_COLS " FROM users WHERE id = $1::bigint", {id}));
    });
  }

  std::optional<UserRow> user_by_email(const std::string& email) override {
    return run(true, [&](Conn& c) {
      return one_user(c.exec("SELECT " ZP_USER_COLS " FROM users WHERE email = $1", {email}));
    });
  }

  std::optional<std::int64_t> user_by_username(const std::string& name) override {
    return run(true, [&](Conn& c) -> std::optional<std::int64_t> {
      // Written as lower(username) to match the unique index users_username. That index also
      // guarantees one row at most, so "Ana" and "ana" are the same name.
      auto r = c.exec("SELECT id FROM users WHERE lower(username) = lower($1)", {name});
      if (r.rows() == 0) return std::nullopt;
      return r.i64(0, 0);
    });
  }

  StoreResult set_username(std::int64_t id, const std::string& name, std::int64_t now) override {
    return run(false, [&](Conn& c) {
      // Uniqueness is left to the index instead of a lookup beforehand, which another node could
      // overtake. Changing only the case of one's own name does not conflict, as it is the same
      // row.
      try {
        auto r = c.exec("UPDATE users SET username = $2, username_set_ms = $3::bigint WHERE id = $1::bigint",
                        {id, name, now});
        // PostgreSQL counts the rows matched, even if the new value equals the old, so 0 means the
        // id does not exist.
        return r.affected() ? StoreResult::ok : StoreResult::not_found;
      } catch (const PgError& e) {
        if (e.sqlstate == UNIQUE_VIOLATION) return StoreResult::username_taken;
        throw;
      }
    });
  }

  StoreResult update_profile(std::int64_t id, const std::optional<std::string>& kit,
                             const std::optional<std::string>& lang) override {
    return run(true, [&](Conn& c) {
      // An absent value arrives as NULL and COALESCE keeps the stored one. The call can therefore
      // set a field but not clear it.
      auto r = c.exec("UPDATE users SET kit = COALESCE($2, kit), lang = COALESCE($3, lang) WHERE id = $1::bigint",
                      {id, kit, lang});
      return r.affected() ? StoreResult::ok : StoreResult::not_found;
    });
  }

  StoreResult delete_user(std::int64_t id) override {
    // Tokens, figures and friend links go with the row (ON DELETE CASCADE).
    return run(false, [&](Conn& c) {
      // Run once only: after a lost connection a repeat could answer not_found for an account the
      // first run had just deleted.
      auto r = c.exec("DELETE FROM users WHERE id = $1::bigint", {id});
      return r.affected() ? StoreResult::ok : StoreResult::not_found;
    });
  }

  StoreResult set_banned(std::int64_t id, bool banned) override {
    return run(true, [&](Conn& c) {
      return tx(c, [&] {
        auto r = c.exec("UPDATE users SET banned = $2::boolean WHERE id = $1::bigint", {id, banned});
        // In the same transaction as the flag, so no other connection sees a banned account that
        // still has its tokens. Lifting the ban does not bring them back.
        if (banned) c.exec("DELETE FROM tokens WHERE user_id = $1::bigint", {id});
        return r.affected() ? StoreResult::ok : StoreResult::not_found;
      });
    });
  }

  void add_token(const std::string& digest, std::int64_t user_id, std::int64_t now) override {
    run(true, [&](Conn& c) {
      // The upsert is what makes a repeat harmless: a second run writes the same row again instead
      // of failing on the primary key.
      c.exec(
          "INSERT INTO tokens(digest, user_id, created_ms, last_used_ms) VALUES($1, $2::bigint, $3::bigint, $3::bigint)"
          " ON CONFLICT (digest) DO UPDATE SET user_id = EXCLUDED.user_id, created_ms = EXCLUDED.created_ms,"
          " last_used_ms = EXCLUDED.last_used_ms",
          {digest, user_id, now});
      return 0;
    });
  }

  std::optional<TokenOwner> user_for_token(const std::string& digest, std::int64_t now, std::int64_t idle_ms,
                                           bool touch) override {
    return run(true, [&](Conn& c) -> std::optional<TokenOwner> {
      auto r = c.exec(
          "SELECT t.user_id, t.last_used_ms, u.banned FROM tokens t JOIN users u ON u.id = t.user_id"
          " WHERE t.digest = $1",
          {digest});
      if (r.rows() == 0) return std::nullopt;
      // A banned owner is still returned, with the flag set, so the decision is left to the
      // caller.
      TokenOwner owner{r.i64(0, 0), r.boolean(0, 2)};
      const std::int64_t last_used = r.i64(0, 1);
      // An idle_ms of 0 or less turns expiry off. The recorded time is refreshed only once it is
      // DAY_MS old, so idleness is counted from the last recorded use, which can lie before the
      // real one.
      if (idle_ms > 0 && now - last_used > idle_ms) {
        c.exec("DELETE FROM tokens WHERE digest = $1", {digest});
        return std::nullopt;
      }
      // One write a day at most: a token in steady use costs reads only.
      if (touch && now - last_used >= DAY_MS)
        c.exec("UPDATE tokens SET last_used_ms = $2::bigint WHERE digest = $1", {digest, now});
      return owner;
    });
  }

  std::vector<std::string> dead_tokens(const std::vector<std::string>& digests, std::int64_t now,
                                       std::int64_t idle_ms) override {
    std::vector<std::string> out;
    // Skips the round trip when there is nothing to ask about, and with it the removal of idle
    // tokens.
    if (digests.empty()) return out;
    const std::string list = text_array(digests);
    // One statement for every open socket: the idle tokens go in the same round trip
    // (the select still sees them, from before the delete, and names them dead).
    return run(true, [&](Conn& c) {
      // A digest is dead if its token or user is missing, the user is banned, or the token just
      // expired: with now 1000, last use 300 and idle_ms 500, 700 > 500 removes it. The DELETE
      // covers the whole table, not only the digests passed in. A repeat gives the same answer,
      // since a token already deleted has no row.
      auto r = c.exec(
          "WITH gone AS (DELETE FROM tokens WHERE $3::bigint > 0 AND $2::bigint - last_used_ms > $3::bigint"
          " RETURNING digest)"
          " SELECT d FROM unnest($1::text[]) AS d LEFT JOIN tokens t ON t.digest = d"
          " LEFT JOIN users u ON u.id = t.user_id"
          " WHERE t.digest IS NULL OR u.id IS NULL OR u.banned OR d IN (SELECT digest FROM gone)",
          {list, now, idle_ms});
      std::vector<std::string> dead;
      dead.reserve(static_cast<std::size_t>(r.rows()));
      for (int i = 0; i < r.rows(); ++i) dead.push_back(r.text(i, 0));
      return dead;
    });
  }

  // Moves with every revocation or ban on any node, this one included: a check after a
  // change made here costs one needless pass, never a missed one.
  std::optional<std::uint64_t> outside_change_mark() override {
    try {
      return run(true, [&](Conn& c) -> std::optional<std::uint64_t> {
        auto r = c.exec("SELECT n FROM zanto_changes WHERE id = 1");
        if (r.rows() == 0) return std::nullopt;
        // The counter starts at 0 and the triggers only add to it, so the cast loses nothing. 0 is
        // a real mark, distinct from nullopt.
        return static_cast<std::uint64_t>(r.i64(0, 0));
      });
    } catch (const std::exception&) {
      return std::nullopt;  // the caller looks in full, and finds the database away there
    }
  }

  bool revoke_token(const std::string& digest) override {
    // Not repeatable, because a second run would find the token gone and return false although the
    // first run had revoked it.
    return run(false, [&](Conn& c) { return c.exec("DELETE FROM tokens WHERE digest = $1", {digest}).affected() > 0; });
  }

  RecordResult record_match(const std::string& match_id, const std::vector<MatchTally>& players) override {
    // Matches with an empty id would all share one key, and every one after the first would pass
    // for already recorded.
    if (match_id.empty()) throw std::invalid_argument("record_match needs a match id");
    // Rows are locked in id order, so two matches of the same players cannot deadlock.
    std::vector<const MatchTally*> order;
    // Pointers into players, which outlives this call; only the pointers are sorted.
    for (const auto& p : players) order.push_back(&p);
    std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->user_id < b->user_id; });
    // Safe to run again on a lost connection: the match id makes a second run a no-op.
    return run(true, [&](Conn& c) {
      return tx(c, [&] {
        // A node recording the same match at the same time waits here for the first one's
        // commit, then finds the id taken.
        auto claim = c.exec(std::string("INSERT INTO recorded_matches(match_id, recorded_ms) VALUES($1, ")
                                .append(NOW_MS)
                                .append(") ON CONFLICT (match_id) DO NOTHING")
                                .c_str(),
                            {match_id});
        if (claim.affected() == 0) return RecordResult::already_recorded;
        for (const MatchTally* p : order) {
          // Creates the figures on a player's first match. Selecting from users gives no row for a
          // deleted account, where a plain insert would break the foreign key and undo the match
          // for the other player too.
          c.exec(
              "INSERT INTO stats(user_id) SELECT id FROM users WHERE id = $1::bigint ON CONFLICT (user_id) DO NOTHING",
              {p->user_id});
          // Expressions in SET read the row as it was before the update, so both CASE branches see
          // the old streak. With streak 4 and best_streak 4, a win gives 5 and 5, a loss 0 and 4.
          // The flags are passed as int because the text "true" would not cast to int.
          c.exec(
              "UPDATE stats SET played = played + 1, wins = wins + $2::int, quick_played = quick_played + $3::int,"
              " quick_wins = quick_wins + $4::int, streak = CASE WHEN $2::int = 1 THEN streak + 1 ELSE 0 END,"
              " best_streak = GREATEST(best_streak, CASE WHEN $2::int = 1 THEN streak + 1 ELSE 0 END),"
              " shots = shots + $5::int, goals = goals + $6::int, keeps = keeps + $7::int, saves = saves + $8::int,"
              " z0 = z0 + $9::int, z1 = z1 + $10::int, z2 = z2 + $11::int, z3 = z3 + $12::int,"
              " z4 = z4 + $13::int, z5 = z5 + $14::int WHERE user_id = $1::bigint",
              {p->user_id, int{p->won}, int{p->quick}, int{p->quick && p->won}, p->shots, p->goals, p->keeps, p->saves,
               p->zones[0], p->zones[1], p->zones[2], p->zones[3], p->zones[4], p->zones[5]});
          if (p->elo_delta)
            c.exec("UPDATE users SET elo = elo + $2::int WHERE id = $1::bigint", {p->user_id, p->elo_delta});
        }
        return RecordResult::recorded;
      });
    });
  }

  StatsRow stats(std::int64_t id) override {
    return run(true, [&](Conn& c) {
      auto r = c.exec(
          "SELECT played, wins, quick_played, quick_wins, streak, best_streak, shots, goals, keeps, saves,"
          " z0, z1, z2, z3, z4, z5 FROM stats WHERE user_id = $1::bigint",
          {id});
      StatsRow out;
      // A player without a recorded match has no row and gets the defaults of StatsRow.
      if (r.rows() == 0) return out;
      auto v = [&](int i) { return r.i32(0, i); };
      out.played = v(0);
      out.wins = v(1);
      out.quick_played = v(2);
      out.quick_wins = v(3);
      out.streak = v(4);
      out.best_streak = v(5);
      out.shots = v(6);
      out.goals = v(7);
      out.keeps = v(8);
      out.saves = v(9);
      // Columns 10 to 15 of the SELECT are z0 to z5.
      for (int z = 0; z < 6; ++z) out.zones[static_cast<std::size_t>(z)] = v(10 + z);
      return out;
    });
  }

  std::vector<RankRow> top_players(int limit) override {
    return run(true, [&](Conn& c) {
      // Equal elo is ordered by lower id. global_rank() compares the same way, so the two have to
      // change together.
      return rank_rows(
          c.exec("SELECT id, username, elo, kit FROM users WHERE username IS NOT NULL AND NOT banned"
                 " ORDER BY elo DESC, id LIMIT $1::int",
                 {limit}));
    });
  }

  std::optional<int> global_rank(std::int64_t id) override {
    return run(true, [&](Conn& c) -> std::optional<int> {
      // The rank is one more than the number of players ahead. With elo 1200 (id 3), 1100 (id 5)
      // and 1100 (id 9), id 9 has two ahead and ranks 3. An unknown id or an account without a
      // username gives no row.
      auto r = c.exec(
          "SELECT 1 + (SELECT COUNT(*) FROM users o WHERE o.username IS NOT NULL AND NOT o.banned"
          " AND (o.elo > me.elo OR (o.elo = me.elo AND o.id < me.id)))"
          " FROM users me WHERE me.id = $1::bigint AND me.username IS NOT NULL",
          {id});
      if (r.rows() == 0) return std::nullopt;
      return r.i32(0, 0);
    });
  }

  FriendResult friend_request(std::int64_t from, std::int64_t to, int max_links) override {
    return run(false, [&](Conn& c) {
      // The locks last until the commit, so the checks and the insert below see a state no other
      // request can change. Locking in id order keeps two players who ask each other at once from
      // deadlocking.
      return tx(c, [&] {
        // Both accounts are locked, so crossing requests and the link bound are decided
        // one at a time.
        c.exec("SELECT id FROM users WHERE id IN ($1::bigint, $2::bigint) ORDER BY id FOR NO KEY UPDATE", {from, to});
        const int state = link_state(c, from, to);
        if (state == 2) return FriendResult::already_friends;
        // A request already waiting from the other side is accepted by asking back. The link limit
        // is not consulted, because the pending link was counted already.
        if (c.exec("UPDATE friend_links SET accepted = TRUE WHERE requester = $2::bigint AND target = $1::bigint"
                   " AND NOT accepted",
                   {from, to})
                .affected() > 0)
          return FriendResult::accepted;
        // State 1 covers a request in either direction. The update above ruled out one from the
        // other side, so this is the caller's own.
        if (state == 1) return FriendResult::already_requested;
        // Pending requests count as well as friendships, for both players: with max_links 2,
        // someone holding one friend and one open request can take no further link.
        if (count_links(c, from) >= max_links || count_links(c, to) >= max_links) return FriendResult::too_many;
        c.exec("INSERT INTO friend_links(requester, target) VALUES($1::bigint, $2::bigint)", {from, to});
        return FriendResult::requested;
      });
    });
  }

  bool friend_accept(std::int64_t me, std::int64_t other) override {
    return run(false, [&](Conn& c) {
      // The parameters are passed as other, me: only the one who received a request can accept it.
      return c.exec(
                  "UPDATE friend_links SET accepted = TRUE WHERE requester = $1::bigint AND target = $2::bigint"
                  " AND NOT accepted",
                  {other, me})
                 .affected() > 0;
    });
  }

  bool friend_remove(std::int64_t me, std::int64_t other) override {
    return run(false, [&](Conn& c) {
      // Matches both directions and does not look at accepted, so it ends a friendship, declines a
      // request or withdraws one.
      return c.exec(
                  "DELETE FROM friend_links WHERE (requester = $1::bigint AND target = $2::bigint)"
                  " OR (requester = $2::bigint AND target = $1::bigint)",
                  {me, other})
                 .affected() > 0;
    });
  }

  bool are_friends(std::int64_t a, std::int64_t b) override {
    return run(true, [&](Conn& c) { return link_state(c, a, b) == 2; });
  }

  FriendLists friends_of(std::int64_t id) override {
    return run(true, [&](Conn& c) {
      FriendLists out;
      // The CASE picks the other end of the link: for a request from 7 to 3, player 3 sees 7 and
      // player 7 sees 3.
      out.friends = rank_rows(
          c.exec("SELECT u.id, u.username, u.elo, u.kit FROM friend_links f JOIN users u ON u.id ="
                 " CASE WHEN f.requester = $1::bigint THEN f.target ELSE f.requester END"
                 " WHERE (f.requester = $1::bigint OR f.target = $1::bigint) AND f.accepted ORDER BY u.elo DESC, u.id",
                 {id}));
      out.incoming = rank_rows(
          c.exec("SELECT u.id, u.username, u.elo, u.kit FROM friend_links f JOIN users u"
                 " ON u.id = f.requester WHERE f.target = $1::bigint AND NOT f.accepted ORDER BY u.id",
                 {id}));
      out.outgoing = rank_rows(
          c.exec("SELECT u.id, u.username, u.elo, u.kit FROM friend_links f JOIN users u"
                 " ON u.id = f.target WHERE f.requester = $1::bigint AND NOT f.accepted ORDER BY u.id",
                 {id}));
      return out;
    });
  }

 private:
  // Runs `f` on a pooled connection. Deadlocks and serialisation failures run again, and
  // so do calls that are safe to repeat when the connection dropped under them.
  template <class F>
  auto run(bool repeatable, F&& f) -> decltype(f(std::declval<Conn&>())) {
    // f can run up to three times, so it must set its outputs afresh on each run and leave nothing
    // behind outside the database.
    for (int attempt = 0;; ++attempt) {
      try {
        // The lease lives inside the try block, so the connection is back in the pool, or dropped
        // if it broke, before the handler decides. Each attempt takes its own.
        auto lease = pool_.take();
        return f(*lease);
      } catch (const PgError& e) {
        // A transient failure gets two more attempts, at attempt 0 and 1; a lost connection only
        // one, at attempt 0. Failing to connect in take() counts as lost too.
        const bool again = attempt < 2 && (e.transient() || (repeatable && e.connection_lost && attempt == 0));
        // After a lost connection the caller of a call that is not repeatable gets an error even
        // though the write may have gone through.
        if (!again) throw;
      }
    }
  }

  static std::optional<UserRow> one_user(const Result& r) {
    if (r.rows() == 0) return std::nullopt;
    return read_user(r, 0);
  }

  // 0: no link, 1: a request either way, 2: friends.
  static int link_state(Conn& c, std::int64_t a, std::int64_t b) {
    auto r = c.exec(
        "SELECT bool_or(accepted) FROM friend_links WHERE (requester = $1::bigint AND target = $2::bigint)"
        " OR (requester = $2::bigint AND target = $1::bigint)",
        {a, b});
    // An aggregate without GROUP BY always returns one row, and bool_or over no links is NULL, so
    // NULL is what says there is no link.
    if (r.rows() == 0 || r.null(0, 0)) return 0;
    return r.boolean(0, 0) ? 2 : 1;
  }

  static int count_links(Conn& c, std::int64_t id) {
    return c.exec("SELECT COUNT(*) FROM friend_links WHERE requester = $1::bigint OR target = $1::bigint", {id})
        .i32(0, 0);
  }

  static void migrate(Conn& c) {
    // Version v means that the first v scripts have run. New steps go at the end: a change to an
    // old entry would not reach a database already past it.
    const int target = static_cast<int>(std::size(PG_MIGRATIONS));
    // PostgreSQL runs these schema changes inside the transaction, so a failing script takes the
    // whole migration back to the version it started from.
    tx(c, [&] {
      // Taken before the version is read, so a node that had to wait sees the version the first
      // one committed. The lock goes with the end of the transaction.
      c.exec("SELECT pg_advisory_xact_lock($1::bigint)", {std::string(MIGRATION_LOCK)});
      c.exec("CREATE TABLE IF NOT EXISTS zanto_schema (version INTEGER NOT NULL)");
      auto r = c.exec("SELECT version FROM zanto_schema");
      int version = 0;
      // A new database has no version row; this one gives the UPDATE below something to change.
      if (r.rows() == 0) c.exec("INSERT INTO zanto_schema(version) VALUES(0)");
      else version = r.i32(0, 0);
      // An older server would not know the newer tables. This is not a PgError, so it goes
      // straight out of the constructor.
      if (version > target) throw std::runtime_error("database is newer than this server");
      // From version 1 with two scripts only PG_MIGRATIONS[1] runs; at version 2 none does.
      for (int v = version; v < target; ++v) c.exec_script(PG_MIGRATIONS[v]);
      if (version != target) c.exec("UPDATE zanto_schema SET version = $1::int", {target});
      return version;
    });
  }

  Pool pool_;
};

}  // namespace

// rfind with position 0 can match only at the start, so this is a prefix test. It is
// case-sensitive.
bool is_postgres_url(const std::string& db) {
  return db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
}

// Connects and migrates before it returns, and throws if either fails.
std::unique_ptr<Store> open_postgres_store(const std::string& url, int pool_size) {
  return std::make_unique<PgStore>(url, pool_size);
}

// Picks the store by the form of db: empty means SQLite, where pool_size plays no part, and a
// PostgreSQL URL leaves data_dir unused.
std::unique_ptr<Store> open_store(const std::string& db, const std::string& data_dir, int pool_size) {
  if (db.empty()) return open_sqlite_store(data_dir);
  // The message leaves out the value itself, which may contain a password.
  if (!is_postgres_url(db)) throw std::runtime_error("the database must be a postgresql:// URL");
  return open_postgres_store(db, pool_size);
}

}  // namespace zp::server
