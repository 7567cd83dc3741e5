#pragma once
// The widget gallery (zanto gallery=1): every kit widget in its states, text
// in both fonts with Romanian letters, the canvas shapes and a loading ring.
#include "engine/ui/control.hpp"

namespace zp {

// Builds the gallery under root (which should fill the screen).
void build_gallery(eng::Control& root);

}  // namespace zp
