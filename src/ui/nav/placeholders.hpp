#pragma once

namespace zp::eng {
class SceneRegistry;
}

namespace zp {

// Registers a stand-in for every screen of the router's table that has no
// factory yet, so that routing works end to end. The match and tutorial
// stand-ins load like heavy scenes.
void register_placeholder_screens(eng::SceneRegistry& registry);

}  // namespace zp
