/*
 * Maps three scene paths to factories that build a new screen on each call, which matters for the
 * statistics screen because its constructor reads the hand-over values.
 */
#include "ui/social/social_screens.hpp"

#include <memory>

#include "engine/scene/scene_registry.hpp"
#include "ui/social/friends_screen.hpp"
#include "ui/social/leaderboard_screen.hpp"
#include "ui/social/stats_screen.hpp"

namespace zp {

void register_social_screens(eng::SceneRegistry& registry) {
  registry.add("scenes/ui/friends", [] { return std::make_unique<FriendsScreen>(); });
  registry.add("scenes/ui/leaderboard", [] { return std::make_unique<LeaderboardScreen>(); });
  registry.add("scenes/ui/stats", [] { return std::make_unique<StatsScreen>(); });
}

}  // namespace zp
