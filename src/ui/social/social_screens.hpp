#pragma once

namespace zp::eng {
class SceneRegistry;
}

namespace zp {

// Registers the friends, leaderboard and statistics screens under their
// scene paths; call before the stand-ins fill the rest of the table.
void register_social_screens(eng::SceneRegistry& registry);

}  // namespace zp
