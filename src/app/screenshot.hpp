#pragma once
#include <string>

#include "engine/backend/backend.hpp"

namespace zp::app {

// Writes the image as an opaque PNG (alpha forced to 255: the window has
// no transparency, and viewers would show the accumulated coverage).
bool save_png(const std::string& path, const eng::Image& img);

}  // namespace zp::app
