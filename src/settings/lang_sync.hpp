#pragma once
#include <functional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace zp {

// What the language sync needs from the session and the REST client.
// The net layer implements it; the settings store only talks to this.
class LangSyncPort {
 public:
  virtual ~LangSyncPort() = default;
  virtual bool logged_in() const = 0;
  // The session's user record (an object, possibly empty).
  virtual const nlohmann::json& user() const = 0;
  // PATCH /api/me with {lang}. `done` runs later on the main loop with
  // whether the answer was ok and the answer's data.
  virtual void patch_lang(const std::string& lang, std::function<void(bool ok, const nlohmann::json& data)> done) = 0;
  // Stores a fresh user record, keeping the token (and saves the session).
  virtual void store_user(const nlohmann::json& user) = 0;
};

}  // namespace zp
