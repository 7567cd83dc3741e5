#pragma once
// The tutorial's place among the screens.
#include <memory>

namespace zp::eng {
class App;
class Device;
class SceneRegistry;
}  // namespace zp::eng

namespace zp {

class Services;

// The tutorial screen under the router's tutorial scene path.
void register_tutorial_screen(eng::SceneRegistry& registry);

// The developer entry tutorial=1: the process-wide services with the
// tutorial registered, and the router on the tutorial screen.
std::unique_ptr<Services> open_tutorial_for_dev(eng::App& app, eng::Device& device);

}  // namespace zp
