/*
 * Gives screens their full-window layout and their way to other screens. A request is recorded in
 * routed_to first, then passed on only while navigate is set: by name to the Router, or by path to
 * the SceneLoader if one is registered.
 */
#include "ui/nav/screen.hpp"

#include "engine/ui/widgets.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/nav/router.hpp"
#include "ui/nav/scene_loader.hpp"

namespace zp {

Screen::Screen(std::string name) : eng::Control(std::move(name)) { set_preset(eng::Preset::FullRect); }

void Screen::route(std::string_view name) {
  routed_to = std::string(name);
  if (navigate) Router::go(name);
}

void Screen::route_path(std::string_view name, std::string_view path) {
  routed_to = std::string(name);
  if (!navigate) return;
  if (SceneLoader* loader = SceneLoader::instance()) loader->go_to(path);
}

// Both texts hang from the line at half height: the title spans 160 to 20 above it, the note runs
// from it to 80 below.
PlaceholderScreen::PlaceholderScreen(std::string screen_name) : screen_(std::move(screen_name)) {
  UiKit::backdrop(*this);
  eng::Node* title = add_child(UiKit::label(screen_, 110, UiKit::LIME, true));
  static_cast<eng::Control*>(title)->set_anchors(0, 0.5f, 1, 0.5f);
  static_cast<eng::Control*>(title)->set_offsets(60, -160, -60, -20);
  eng::Node* note = add_child(UiKit::paragraph(text(), 44));
  static_cast<eng::Control*>(note)->set_anchors(0, 0.5f, 1, 0.5f);
  static_cast<eng::Control*>(note)->set_offsets(60, 0, -60, 80);
}

std::string PlaceholderScreen::text() const { return screen_ + " screen (not built yet)"; }

bool PlaceholderScreen::has_go_back() const { return screen_ != "menu"; }

void PlaceholderScreen::go_back() { route("menu"); }

}  // namespace zp
