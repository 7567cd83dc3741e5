/*
 * Ties the kit editor's scene path to a factory that makes a new ProfileScreen each time.
 */
#include "ui/profile/profile_screens.hpp"

#include <memory>

#include "engine/scene/scene_registry.hpp"
#include "ui/profile/profile_screen.hpp"

namespace zp {

void register_profile_screen(eng::SceneRegistry& registry) {
  registry.add("scenes/ui/profile", [] { return std::make_unique<ProfileScreen>(); });
}

}  // namespace zp
