#pragma once
// Class-level hand-over fields: what a screen sets before routing, for the
// next screen to read when it is built. The screens that read them may add
// their own fields here.
#include <functional>
#include <string>

namespace zp {

struct MatchHandOver {
  // The robot's level for an offline match: "easy", "medium" or "hard".
  static inline std::string level = "medium";
  // Drops an online controller prepared for the match screen (set by the
  // online match code), so that the next match is offline.
  static inline std::function<void()> clear_pending_controller;
  static void clear_pending() {
    if (clear_pending_controller) clear_pending_controller();
  }
};

struct TutorialHandOver {
  static inline std::string return_to = "menu";
};

struct StatsHandOver {
  static inline std::string username;  // empty: the player's own statistics
  static inline std::string return_to = "menu";
};

}  // namespace zp
