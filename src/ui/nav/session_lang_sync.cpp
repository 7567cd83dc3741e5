/*
 * Passes the language sync's questions and updates on to the session and the patch hook.
 */
#include "ui/nav/session_lang_sync.hpp"

#include "net/session.hpp"

namespace zp {

bool SessionLangSync::logged_in() const { return session_.is_logged_in(); }

const nlohmann::json& SessionLangSync::user() const { return session_.user; }

void SessionLangSync::patch_lang(const std::string& lang,
                                 std::function<void(bool ok, const nlohmann::json& data)> done) {
  // Without a patch hook, done is dropped and never called.
  if (patch) patch(lang, std::move(done));
}

void SessionLangSync::store_user(const nlohmann::json& user) { session_.set_login(session_.token, user); }

}  // namespace zp
