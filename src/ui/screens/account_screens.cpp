#include "ui/screens/account_screens.hpp"

#include <memory>

#include "engine/scene/scene_registry.hpp"
#include "ui/screens/login_screen.hpp"
#include "ui/screens/username_screen.hpp"

namespace zp {

void register_account_screens(eng::SceneRegistry& registry) {
  registry.add("scenes/ui/login", [] { return std::make_unique<LoginScreen>(); });
  registry.add("scenes/ui/username", [] { return std::make_unique<UsernameScreen>(); });
}

}  // namespace zp
