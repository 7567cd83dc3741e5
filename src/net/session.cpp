/*
 * Keeps a login in memory and mirrors it to an encrypted file. set_login stores the token and user
 * and then saves, load rebuilds both from the file, and clear empties both and removes it. A
 * non-empty token alone counts as logged in. save and load take their location and key from
 * file_path and phrase, so path and pass_phrase must be the same for both.
 */
#include "net/session.hpp"

#include <cstdio>

#include "engine/io/encrypted_file.hpp"
#include "engine/io/files.hpp"
#include "common/json_text.hpp"

#ifndef ZP_SESSION_FALLBACK_PHRASE
#error "ZP_SESSION_FALLBACK_PHRASE must be set by the build"
#endif

namespace zp {

Session& Session::instance() {
  static Session s;
  return s;
}

const char* Session::fallback_phrase() { return ZP_SESSION_FALLBACK_PHRASE; }

std::string Session::file_path() const { return path.empty() ? eng::io::user_path(FILE_NAME) : path; }
std::string Session::phrase() const { return pass_phrase.empty() ? std::string(fallback_phrase()) : pass_phrase; }

bool Session::needs_username() const {
  if (!is_logged_in()) return false;
  if (!user.is_object()) return true;
  auto it = user.find("username");
  return it == user.end() || !it->is_string() || it->get<std::string>().empty();
}

// Memory is updated first and save's result is not passed on, so a failed write still leaves the
// login usable for this run.
void Session::set_login(std::string new_token, nlohmann::json new_user) {
  token = std::move(new_token);
  user = new_user.is_object() ? std::move(new_user) : nlohmann::json::object();
  save();
}

bool Session::save() {
  const std::string p = file_path();
  nlohmann::json doc = {{"token", token}, {"user", user}};
  eng::io::IoResult res = eng::io::write_encrypted(p, zp::dump_json(doc), phrase());
  if (!res) {
    std::fprintf(stderr, "WARNING: Session: cannot write %s (error %d)\n", p.c_str(), res.error);
    return false;
  }
  return true;
}

bool Session::load() {
  // Clearing first means an unreadable file, bad JSON or a missing field ends logged out, not with
  // the previous login.
  token.clear();
  user = nlohmann::json::object();
  eng::io::DecryptResult r = eng::io::read_encrypted(file_path(), phrase());
  if (!r.text) return false;
  nlohmann::json doc = zp::parse_json(*r.text);
  if (doc.is_discarded() || !doc.is_object()) return false;
  auto t = doc.find("token");
  auto u = doc.find("user");
  if (t == doc.end() || !t->is_string() || u == doc.end() || !u->is_object()) return false;
  token = t->get<std::string>();
  user = *u;
  return !token.empty();
}

void Session::clear() {
  token.clear();
  user = nlohmann::json::object();
  eng::io::remove_file(file_path());
}

}  // namespace zp
