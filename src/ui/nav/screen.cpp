#include "ui/nav/screen.hpp"

#include "ui/nav/router.hpp"
#include "ui/nav/scene_loader.hpp"

namespace zp {

void Screen::route(std::string_view name) {
  routed_to = std::string(name);
  if (navigate) Router::go(name);
}

void Screen::route_path(std::string_view name, std::string_view path) {
  routed_to = std::string(name);
  if (!navigate) return;
  if (SceneLoader* loader = SceneLoader::instance()) loader->go_to(path);
}

PlaceholderScreen::PlaceholderScreen(std::string screen_name) : screen_(std::move(screen_name)) {}

std::string PlaceholderScreen::text() const { return screen_ + " screen (not built yet)"; }

bool PlaceholderScreen::has_go_back() const { return screen_ != "menu"; }

void PlaceholderScreen::go_back() {
  // Stats returns to where it came from in the real screen; the menu is the
  // simplest sound answer for every stand-in.
  route("menu");
}

}  // namespace zp
