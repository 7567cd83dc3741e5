#include "store.hpp"

#include <sqlite3.h>

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace zp::server {
namespace {

// Each entry moves the schema one version up; PRAGMA user_version says where a file is.
const char* const kMigrations[] = {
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
};

class Stmt {
 public:
  Stmt(sqlite3* db, const char* sql) {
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
  explicit Run(const Stmt& st) : s_(st.get()) {}
  ~Run() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  Run& bind(int i, std::int64_t v) { sqlite3_bind_int64(s_, i, v); return *this; }
  Run& bind(int i, const std::string& v) {
    sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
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

std::optional<std::string> text_col(sqlite3_stmt* s, int i) {
  if (sqlite3_column_type(s, i) == SQLITE_NULL) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, i)),
                     static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
}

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

class SqliteStore final : public Store {
 public:
  explicit SqliteStore(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw std::runtime_error("cannot open database " + path + ": " + msg);
    }
    sqlite3_busy_timeout(db_, 5000);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    exec("PRAGMA foreign_keys=ON");
    migrate();
    ins_user_ = std::make_unique<Stmt>(db_, "INSERT INTO users(email, password_hash, created_ms) VALUES(?1, ?2, ?3)");
    by_id_ = std::make_unique<Stmt>(db_, "SELECT " ZP_USER_COLS " FROM users WHERE id = ?1");
    by_email_ = std::make_unique<Stmt>(db_, "SELECT " ZP_USER_COLS " FROM users WHERE email = ?1");
    by_name_ = std::make_unique<Stmt>(db_, "SELECT id FROM users WHERE username = ?1");
    set_name_ = std::make_unique<Stmt>(db_, "UPDATE users SET username = ?2, username_set_ms = ?3 WHERE id = ?1");
    set_profile_ = std::make_unique<Stmt>(
        db_, "UPDATE users SET kit = COALESCE(?2, kit), lang = COALESCE(?3, lang) WHERE id = ?1");
    del_user_ = std::make_unique<Stmt>(db_, "DELETE FROM users WHERE id = ?1");
    del_user_tokens_ = std::make_unique<Stmt>(db_, "DELETE FROM tokens WHERE user_id = ?1");
    ins_token_ = std::make_unique<Stmt>(db_, "INSERT OR REPLACE INTO tokens(digest, user_id, created_ms) VALUES(?1, ?2, ?3)");
    tok_user_ = std::make_unique<Stmt>(db_, "SELECT user_id FROM tokens WHERE digest = ?1");
    del_token_ = std::make_unique<Stmt>(db_, "DELETE FROM tokens WHERE digest = ?1");
  }

  ~SqliteStore() override {
    ins_user_.reset(); by_id_.reset(); by_email_.reset(); by_name_.reset(); set_name_.reset();
    set_profile_.reset(); del_user_.reset(); del_user_tokens_.reset(); ins_token_.reset();
    tok_user_.reset(); del_token_.reset();
    sqlite3_close(db_);
  }

  StoreResult create_user(const std::string& email, const std::string& hash, std::int64_t now,
                          std::int64_t& id_out) override {
    std::lock_guard lock(mu_);
    Run r(*ins_user_);
    r.bind(1, email).bind(2, hash).bind(3, now);
    const int rc = r.step();
    if (rc == SQLITE_CONSTRAINT) return StoreResult::email_taken;
    check_done(rc);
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
    if (rc == SQLITE_CONSTRAINT) return StoreResult::username_taken;
    check_done(rc);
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

  StoreResult delete_user(std::int64_t id) override {
    std::lock_guard lock(mu_);
    exec("BEGIN IMMEDIATE");
    try {
      { Run r(*del_user_tokens_); r.bind(1, id); check_done(r.step()); }
      int changed = 0;
      { Run r(*del_user_); r.bind(1, id); check_done(r.step()); changed = sqlite3_changes(db_); }
      exec("COMMIT");
      return changed ? StoreResult::ok : StoreResult::not_found;
    } catch (...) {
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

  std::optional<std::int64_t> user_for_token(const std::string& digest) override {
    std::lock_guard lock(mu_);
    Run r(*tok_user_);
    r.bind(1, digest);
    const int rc = r.step();
    if (rc == SQLITE_ROW) return sqlite3_column_int64(r.raw(), 0);
    check_done(rc);
    return std::nullopt;
  }

  bool revoke_token(const std::string& digest) override {
    std::lock_guard lock(mu_);
    Run r(*del_token_);
    r.bind(1, digest);
    check_done(r.step());
    return sqlite3_changes(db_) > 0;
  }

 private:
  void exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : "unknown error";
      sqlite3_free(err);
      throw std::runtime_error("sqlite: " + msg);
    }
  }

  void check_done(int rc) {
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_));
  }

  std::optional<UserRow> one_user(Run& r) {
    const int rc = r.step();
    if (rc == SQLITE_ROW) return read_user(r.raw());
    check_done(rc);
    return std::nullopt;
  }

  void migrate() {
    int version = 0;
    {
      sqlite3_stmt* s = nullptr;
      sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &s, nullptr);
      if (sqlite3_step(s) == SQLITE_ROW) version = sqlite3_column_int(s, 0);
      sqlite3_finalize(s);
    }
    const int target = static_cast<int>(std::size(kMigrations));
    if (version > target) throw std::runtime_error("database is newer than this server");
    for (int v = version; v < target; ++v) {
      exec("BEGIN IMMEDIATE");
      try {
        exec(kMigrations[v]);
        exec(("PRAGMA user_version = " + std::to_string(v + 1)).c_str());
        exec("COMMIT");
      } catch (...) {
        exec("ROLLBACK");
        throw;
      }
    }
  }

  sqlite3* db_ = nullptr;
  std::mutex mu_;
  std::unique_ptr<Stmt> ins_user_, by_id_, by_email_, by_name_, set_name_, set_profile_, del_user_,
      del_user_tokens_, ins_token_, tok_user_, del_token_;
};

}  // namespace

std::unique_ptr<Store> open_sqlite_store(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw std::runtime_error("cannot create data folder " + dir + ": " + ec.message());
  return std::make_unique<SqliteStore>((std::filesystem::path(dir) / "zanto.sqlite3").string());
}

}  // namespace zp::server
