// Procedural textures: skin colour and normal map, hair strands, eyes.
#pragma once

#include <string>

namespace zp::footballer {

// Writes skin_albedo.png, skin_normal.png, hair_albedo.png and eye_albedo.png into dir.
// Returns false (with a message in err) when a file cannot be written.
bool write_textures(const std::string& dir, std::string& err);

}  // namespace zp::footballer
