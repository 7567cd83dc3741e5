/*
 * Hands the registry one factory per scene path; each call of a factory builds a fresh screen that
 * the caller owns.
 */
#include "ui/screens/menu_screens.hpp"

#include <memory>

#include "engine/scene/scene_registry.hpp"
#include "ui/screens/main_menu.hpp"
#include "ui/screens/search_screen.hpp"
#include "ui/screens/settings_screen.hpp"
#include "ui/screens/update_screen.hpp"

namespace zp {

void register_menu_screens(eng::SceneRegistry& registry) {
  registry.add("scenes/ui/main_menu", [] { return std::make_unique<MainMenu>(); });
  // Taken from the class, so entry and screen share one path.
  registry.add(std::string(SearchScreen::SCENE_PATH), [] { return std::make_unique<SearchScreen>(); });
  registry.add("scenes/ui/settings", [] { return std::make_unique<SettingsScreen>(); });
  registry.add("scenes/ui/update", [] { return std::make_unique<UpdateScreen>(); });
}

}  // namespace zp
