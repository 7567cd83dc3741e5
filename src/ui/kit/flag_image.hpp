#pragma once
// The flag images of the game data, decoded once per code and kept: the UI
// caches each image's texture by the image, so both must live for the run.
#include <string_view>

#include "engine/backend/backend.hpp"

namespace zp {

// Null for a value that is no flag code, or whose image is not in the game data.
const eng::Image* flag_image(std::string_view code);
// How many flag images have been decoded in this run.
int decoded_flag_images();

}  // namespace zp
