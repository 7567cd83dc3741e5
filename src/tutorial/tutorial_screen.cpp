#include "tutorial/tutorial_screen.hpp"

#include "engine/scene/scene_registry.hpp"
#include "match/scene/match_scene.hpp"
#include "tutorial/tutorial_scene.hpp"
#include "ui/nav/router.hpp"

namespace zp {

void register_tutorial_screen(eng::SceneRegistry& registry) {
  // A 3-D screen: the loader builds it behind its loading card.
  registry.add_heavy(
      std::string(Router::scene_path("tutorial")),
      [] {
        // Off the main loop: the stadium's and footballers' data.
        if (MatchScene::prepare_pitch) MatchScene::prepare_pitch();
        return std::make_shared<int>(0);
      },
      [](std::shared_ptr<void>) {
        auto s = std::make_unique<TutorialScene>();
        s->set_preset(eng::Preset::FullRect);
        return s;
      });
}

}  // namespace zp
