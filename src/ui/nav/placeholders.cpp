/*
 * Walks the router's table and registers a PlaceholderScreen for each path the registry does not
 * have yet, leaving existing factories alone.
 */
#include "ui/nav/placeholders.hpp"

#include <memory>

#include "engine/scene/scene_registry.hpp"
#include "ui/nav/router.hpp"
#include "ui/nav/scene_loader.hpp"
#include "ui/nav/screen.hpp"

namespace zp {

void register_placeholder_screens(eng::SceneRegistry& registry) {
  for (const auto& e : Router::SCENES) {
    if (registry.has(e.path)) continue;
    std::string name(e.name);
    if (SceneLoader::is_heavy(e.path)) {
      registry.add_heavy(
          std::string(e.path), [] { return std::make_shared<int>(0); },
          [name](std::shared_ptr<void>) { return std::make_unique<PlaceholderScreen>(name); });
    } else {
      registry.add(std::string(e.path), [name] { return std::make_unique<PlaceholderScreen>(name); });
    }
  }
}

}  // namespace zp
