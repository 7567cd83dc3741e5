// Animation clips: per-bone rotation and position tracks addressed by bone name.
#pragma once

#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace zp::eng {

enum class Interpolation { Linear, Step };

struct RotationTrack {
  std::string bone;
  Interpolation interpolation = Interpolation::Linear;
  std::vector<float> times;  // ascending, seconds
  std::vector<glm::quat> values;
};

struct PositionTrack {
  std::string bone;
  Interpolation interpolation = Interpolation::Linear;
  std::vector<float> times;
  std::vector<glm::vec3> values;
};

struct Clip {
  std::string name;
  float length = 0.0f;  // seconds
  bool loop = false;
  std::vector<RotationTrack> rotations;
  std::vector<PositionTrack> positions;

  // Index of the track for a bone, -1 when the clip has none.
  int rotation_track(const std::string& bone) const;
  int position_track(const std::string& bone) const;
};

// Values at time t (clamped to the track's keys); rotations are slerped the short way.
// An empty track gives the identity / zero.
glm::quat sample(const RotationTrack& track, float t);
glm::vec3 sample(const PositionTrack& track, float t);

// The looping rule: a clip is looping when its name ends in "_Loop", unless the file's
// animation carries extras {"loop": bool}, which wins.
bool is_loop_name(const std::string& clip_name);

}  // namespace zp::eng
