#pragma once
#include <functional>
#include <string>

#include "settings/lang_sync.hpp"

namespace zp {

class Session;

// The settings' language sync on the real session; the REST call is the
// one piece the REST client plugs in (Api.patch_me with {lang}). Without it
// the sync sends nothing.
class SessionLangSync : public LangSyncPort {
 public:
  using Patch =
      std::function<void(const std::string& lang, std::function<void(bool ok, const nlohmann::json& data)> done)>;

  explicit SessionLangSync(Session& session) : session_(session) {}
  Patch patch;

  bool logged_in() const override;
  const nlohmann::json& user() const override;
  void patch_lang(const std::string& lang, std::function<void(bool ok, const nlohmann::json& data)> done) override;
  void store_user(const nlohmann::json& user) override;

 private:
  Session& session_;
};

}  // namespace zp
