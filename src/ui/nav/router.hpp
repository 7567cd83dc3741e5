#pragma once
#include <array>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zp {

// The table of screens and the rules that turn a wanted screen into the
// one actually shown. Class-level only.
class Router {
 public:
  static constexpr int CLOSE_SESSION_LOST = 4401;
  static constexpr int CLOSE_OUTDATED = 4426;

  struct Entry {
    std::string_view name;
    std::string_view path;
  };
  static constexpr std::array<Entry, 13> SCENES{{
      {"login", "scenes/ui/login"},
      {"username", "scenes/ui/username"},
      {"menu", "scenes/ui/main_menu"},
      {"search", "scenes/ui/search"},
      {"room", "scenes/ui/room"},
      {"settings", "scenes/ui/settings"},
      {"profile", "scenes/ui/profile"},
      {"leaderboard", "scenes/ui/leaderboard"},
      {"stats", "scenes/ui/stats"},
      {"friends", "scenes/ui/friends"},
      {"match", "scenes/match/match"},
      {"tutorial", "scenes/tutorial/tutorial"},
      {"update", "scenes/ui/update"},
  }};

  static std::string_view scene_path(std::string_view name);   // "" when unknown
  static std::string_view screen_of(std::string_view path);    // "" when unknown
  static std::string_view back_action(std::string_view name);  // "quit", "screen", "ignore"

  static std::string route_for(std::string_view token, const nlohmann::json& user);
  static std::string route();
  static std::string landing_for(std::string_view route, bool tutorial_done);
  static std::string landing();
  static std::string gate(std::string_view name, bool blocked);
  static std::string redirect(std::string_view name, std::string_view pending_code);
  static std::string resolve(std::string_view name);

  static void go(std::string_view name);
  static void back();
  static void session_invalid();
  static void outdated();

  static bool is_session_lost(std::string_view socket_state, int close_code);
  static bool is_outdated(std::string_view socket_state, int close_code);

  // What the router reads and does in the other services. The services set
  // these at start; the defaults stand for a build without them.
  struct Hooks {
    std::function<bool()> version_blocked;           // VersionGate.blocked
    std::function<void()> force_block;               // VersionGate.force_block
    std::function<std::string()> pending_room_code;  // DeepLink.pending
    std::function<void()> disconnect_socket;         // Socket.disconnect
    std::function<void()> quit;                      // ends the app
  };
  static Hooks& hooks();
};

}  // namespace zp
