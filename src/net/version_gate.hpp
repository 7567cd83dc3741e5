#pragma once
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/scene/task.hpp"

namespace zp {

// This build's version against what the server announces: "none" (play on),
// "banner" (an update is offered) or "block" (offline play only). Decided once
// a run; a socket close for an outdated build forces the block too.
class VersionGate {
 public:
  VersionGate() = delete;

  static constexpr const char* VERSION_FILE = "version.cfg";  // in the game data folder
  static constexpr double FETCH_TIMEOUT_S = 3.0;
  // The download page (a build setting).
  static const char* default_url();

  struct Version {
    int code = 0;
    std::string name = "0.0.0";
  };

  static inline std::string decision = "none";
  static inline nlohmann::json info = nlohmann::json::object();
  static inline bool blocked = false;
  static inline bool checked = false;

  static std::string decide(long long code, long long min_code, long long latest_code);
  // "" reads the build's own file.
  static Version read_version(const std::string& path = {});
  static int current_code();
  static std::string current_name();
  static nlohmann::json parse_info(const nlohmann::json& data);
  static std::string apply(const nlohmann::json& data);
  // Asks the server; completes with this check's decision ("none" on failure).
  static eng::Future<std::string> check();
  // Completes once a check has finished.
  static eng::Future<bool> wait_done();
  static void force_block();
  static bool banner_due(std::string_view decision, long long latest_code, long long dismissed_code);
  static bool banner_pending();
  static void dismiss_banner();
  static std::string download_url();
  static void reset();

  // Where read_version("") looks; the game data's version.cfg unless set (tests).
  static inline std::string version_path_override;
};

}  // namespace zp
