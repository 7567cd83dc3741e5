#pragma once
// The tutorial's place among the screens.
namespace zp::eng {
class SceneRegistry;
}  // namespace zp::eng

namespace zp {

// The tutorial screen under the router's tutorial scene path.
void register_tutorial_screen(eng::SceneRegistry& registry);

}  // namespace zp
