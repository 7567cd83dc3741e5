// Kit-region masks baked per vertex from the rest pose.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace zp::footballer {

// Order of the six masks in the file: shirt, shirt_long, gloves, shorts, socks, boots.
// `bones` names the bone each vertex belongs to (its strongest influence).
std::vector<std::array<float, 6>> bake_kit_masks(const std::vector<glm::vec3>& positions,
                                                 const std::vector<std::string>& bones);

}  // namespace zp::footballer
