#include "ui/nav/screen.hpp"

#include "engine/ui/widgets.hpp"
#include "ui/nav/palette.hpp"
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

PlaceholderScreen::PlaceholderScreen(std::string screen_name) : screen_(std::move(screen_name)) {
  auto* title = make_child<eng::Label>(screen_, eng::TextStyle{nav::kDisplayFont, 110, nav::lime()});
  title->set_anchors(0, 0.5f, 1, 0.5f);
  title->set_offsets(60, -160, -60, -20);
  title->set_align(eng::HAlign::Center);
  auto* note = make_child<eng::Label>(text(), eng::TextStyle{nav::kBodyFont, 44, nav::muted()});
  note->set_anchors(0, 0.5f, 1, 0.5f);
  note->set_offsets(60, 0, -60, 80);
  note->set_align(eng::HAlign::Center);
  note->set_wrap(true);
}

std::string PlaceholderScreen::text() const { return screen_ + " screen (not built yet)"; }

bool PlaceholderScreen::has_go_back() const { return screen_ != "menu"; }

void PlaceholderScreen::go_back() { route("menu"); }

void PlaceholderScreen::draw(eng::Canvas& c) { c.rect(local_rect(), nav::night()); }

}  // namespace zp
