// Writes the footballer model and its animation library as binary glTF 2.0.
#pragma once

#include <string>
#include <vector>

#include "body.hpp"
#include "engine/skel/clip.hpp"

namespace zp::footballer {

// The model: root node "Footballer" with the bone tree (from pelvis) and the mesh nodes,
// one skin over all bones.
bool write_model(const std::string& path, const std::vector<SkinnedMesh>& meshes, std::string& err);

// The animation library: the same bone tree, no meshes, one animation per clip with
// extras {"loop": bool}.
bool write_anims(const std::string& path, const std::vector<eng::Clip>& clips, std::string& err);

}  // namespace zp::footballer
