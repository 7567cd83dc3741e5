// Operator commands on the data folder, run beside (or without) the server.
#include "log.hpp"
#include "options.hpp"
#include "store.hpp"

#include <stdexcept>

namespace zp::server {

// Returns 0 when done, 1 when no such player exists, 2 for bad arguments and 3 when the store
// throws; `out` gets the text to print in each case.
int run_admin(const std::vector<std::string>& args, const EnvLookup& env, std::string& out) {
  std::string action, name, data, db;
  // Read before the arguments, so a flag overrides the environment.
  if (auto v = env("ZANTO_DATA")) data = *v;
  if (auto v = env("ZANTO_DB")) db = *v;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A flag with no value after it falls through to the plain words: "ban bob --data" ends as an
    // unexpected argument "--data".
    if (a == "--data" && i + 1 < args.size()) data = args[++i];
    else if (a.rfind("--data=", 0) == 0) data = a.substr(7);
    else if (a == "--db" && i + 1 < args.size()) db = args[++i];
    else if (a.rfind("--db=", 0) == 0) db = a.substr(5);
    else if (action.empty()) action = a;
    else if (name.empty()) name = a;
    else {
      out = "unexpected argument \"" + a + "\"\n";
      return 2;
    }
  }
  // A database setting must be a PostgreSQL URL even when a data folder is given as well.
  if ((action != "ban" && action != "unban" && action != "delete") || name.empty() || (data.empty() && db.empty()) ||
      (!db.empty() && !is_postgres_url(db))) {
    out = "usage: zanto-server admin ban|unban|delete USERNAME --data DIR | --db postgresql://...\n";
    return 2;
  }
  try {
    auto store = open_store(db, data, 1);
    auto id = store->user_by_username(name);
    if (!id) {
      out = "no player named \"" + name + "\"\n";
      return 1;
    }
    StoreResult r = action == "delete" ? store->delete_user(*id) : store->set_banned(*id, action == "ban");
    // The player can vanish between the lookup and this write, hence the same answer as above.
    if (r != StoreResult::ok) {
      out = "no player named \"" + name + "\"\n";
      return 1;
    }
    out = (action == "ban" ? "banned " : action == "unban" ? "unbanned " : "deleted ") + name + "\n";
    return 0;
  } catch (const std::exception& e) {
    out = "database: " + log::scrub(e.what()) + "\n";
    return 3;
  }
}

}  // namespace zp::server
