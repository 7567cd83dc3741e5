#pragma once
// A flag image of the kit's flag code, or the code itself on a small tag
// when the image is not in the game data.
#include <memory>
#include <string_view>

#include "engine/ui/control.hpp"

namespace zp {

// Null for a value that is not a flag code.
std::unique_ptr<eng::Control> make_flag(std::string_view code, eng::Size2 size);
// Whether the flag's image was found (the tag stands in otherwise).
bool flag_image_exists(std::string_view code);

}  // namespace zp
