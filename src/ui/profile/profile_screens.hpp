#pragma once

namespace zp::eng {
class SceneRegistry;
}

namespace zp {

// Registers the kit editor under its scene path.
void register_profile_screen(eng::SceneRegistry& registry);

}  // namespace zp
