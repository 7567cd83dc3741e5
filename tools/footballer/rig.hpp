// The footballer's bones in the rest pose: skeleton frame, metres, +x the player's left,
// +y up, +z the facing direction. Every rest rotation is the identity, so a bone's local
// axes are the skeleton's axes at rest and clips are written as turns about them.
#pragma once

#include <numbers>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/skel/skeleton.hpp"

namespace zp::footballer {

inline constexpr float PI_F = std::numbers::pi_v<float>;

struct RigBone {
  std::string name;
  std::string parent;  // empty for the root
  glm::vec3 head;      // origin in the skeleton frame
};

// Parents first.
const std::vector<RigBone>& rig_bones();

// The rig as a skeleton (rest poses from the head positions).
eng::Skeleton build_skeleton();

// Segment lengths the poses rely on.
inline constexpr float THIGH = 0.429f;
inline constexpr float SHIN = 0.457f;
inline constexpr float FOOT = 0.159f;
inline constexpr float FOOT_REST = 0.464f;  // foot bone's angle below the horizontal
inline constexpr float HEIGHT = 1.80f;

// Arm direction at rest (a shallow T: 10 degrees below the horizontal), left side.
glm::vec3 arm_dir_left();

}  // namespace zp::footballer
