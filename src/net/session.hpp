#pragma once
#include <string>

#include <nlohmann/json.hpp>

namespace zp {

// Who is logged in: the bearer token and the server's user record, kept in
// an encrypted file in the user data folder so the next start skips login.
class Session {
 public:
  static constexpr const char* FILE_NAME = "session.cfg";

  // The process-wide instance.
  static Session& instance();

  std::string token;
  nlohmann::json user = nlohmann::json::object();
  std::string path;         // default: session.cfg in the user data folder
  std::string pass_phrase;  // the device id; the build's fallback when empty

  bool is_logged_in() const { return !token.empty(); }
  bool needs_username() const;
  void set_login(std::string new_token, nlohmann::json new_user);
  bool save();
  bool load();
  void clear();

  // The fallback pass phrase of the build (a build setting).
  static const char* fallback_phrase();

 private:
  std::string file_path() const;
  std::string phrase() const;
};

}  // namespace zp
