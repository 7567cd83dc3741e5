#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace zp {

// Which game server this run talks to: the REST base URL and the socket URL.
// Decided on first use and kept for the whole run.
class Net {
 public:
  Net() = delete;

  static constexpr const char* ENV_VAR = "PELLAR_TEST_SERVER";
  static constexpr const char* ARG_PREFIX = "--server=";
  static constexpr const char* DEV_CFG = "dev.cfg";  // in the user data folder

  // The build's default server (an https:// URL, a build setting).
  static const char* default_base_url();

  // What the choice is made from; the process-wide form reads the real ones.
  struct Sources {
    std::string env;                // value of PELLAR_TEST_SERVER
    std::vector<std::string> args;  // the program's own arguments
    std::string dev_cfg_path;       // "" for none
  };
  static std::string resolve_base_url(const Sources& from);
  static std::string resolve_base_url();

  static std::string normalize_base(std::string_view raw);
  static std::string ws_url_for(std::string_view base);

  // BASE_URL and WS_URL of the run.
  static const std::string& base_url();
  static const std::string& ws_url();

  // The program's arguments, handed over at start (before the first call).
  static void set_args(std::vector<std::string> args);
  // Forgets the decided URLs so the next use decides again (tests).
  static void reset();
};

}  // namespace zp
