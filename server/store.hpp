#pragma once
#include <cstdint>
#include <memory>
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

// Accounts and tokens. Implementations are thread-safe; every call is one short
// transaction. SQLite now, PostgreSQL later behind the same calls.
class Store {
 public:
  virtual ~Store() = default;

  virtual StoreResult create_user(const std::string& email, const std::string& password_hash,
                                  std::int64_t now_ms, std::int64_t& id_out) = 0;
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

  virtual void add_token(const std::string& digest, std::int64_t user_id, std::int64_t now_ms) = 0;
  virtual std::optional<std::int64_t> user_for_token(const std::string& digest) = 0;
  virtual bool revoke_token(const std::string& digest) = 0;
};

// Opens (creating if needed) "<dir>/zanto.sqlite3" and runs the migrations.
// Throws std::runtime_error when the database cannot be opened.
std::unique_ptr<Store> open_sqlite_store(const std::string& dir);

}  // namespace zp::server
