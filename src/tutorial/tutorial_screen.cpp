#include "tutorial/tutorial_screen.hpp"

#include "engine/app/app.hpp"
#include "engine/device/device.hpp"
#include "engine/scene/scene_registry.hpp"
#include "tutorial/tutorial_scene.hpp"
#include "ui/nav/router.hpp"
#include "ui/nav/services.hpp"

namespace zp {

void register_tutorial_screen(eng::SceneRegistry& registry) {
  // A 3-D screen: the loader builds it behind its loading card.
  registry.add_heavy(
      std::string(Router::scene_path("tutorial")), [] { return std::make_shared<int>(0); },
      [](std::shared_ptr<void>) {
        auto s = std::make_unique<TutorialScene>();
        s->set_preset(eng::Preset::FullRect);
        return s;
      });
}

std::unique_ptr<Services> open_tutorial_for_dev(eng::App& app, eng::Device& device) {
  auto services = std::make_unique<Services>(app.tree(), app.scenes());
  register_tutorial_screen(app.scenes());
  services->start(device);
  Router::go("tutorial");
  return services;
}

}  // namespace zp
