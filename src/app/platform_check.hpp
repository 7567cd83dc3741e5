#pragma once
// A screen of the engine's own widgets and canvas shapes in the game's
// palette and fonts: proves the real renderer end to end until the kit's
// widget gallery takes over gallery=1.
#include <memory>

#include "engine/scene/node.hpp"

namespace zp::app {

std::unique_ptr<eng::Node> make_platform_check();

}  // namespace zp::app
