#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace zp {

// Which game server this run talks to: the REST base URL and the game-socket URL,
// decided once on first use.
class Net {
 public:
  // The build's server (a build setting).
  static const char* const DEFAULT_BASE_URL;
  // The developer file in the per-user data folder; section "net", key "base_url".
  static constexpr const char* DEV_CFG = "dev.cfg";
  static constexpr const char* ENV_OVERRIDE = "PELLAR_TEST_SERVER";

  // Resolved on first use from the environment, the program's arguments, dev.cfg and
  // the default; kept for the run.
  static const std::string& base_url();
  static const std::string& ws_url();

  static std::string resolve_base_url();
  // The same from given sources (the environment value, the arguments, dev.cfg's path).
  static std::string resolve_base_url(const std::string& env_value, const std::vector<std::string>& args,
                                      const std::string& dev_cfg_path);
  static std::string normalize_base(std::string_view raw);
  static std::string ws_url_for(std::string_view base);

  // The program's own arguments, handed over at start-up.
  static void set_args(std::vector<std::string> args);
  // Forgets the resolved URLs (tests, or a new run of start-up).
  static void reset();
};

}  // namespace zp
