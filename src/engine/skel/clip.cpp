/*
 * Looks up tracks by bone name and evaluates them at a time. Both sample overloads hand the search
 * to locate, which returns a key index and a fraction, so clamping at the ends is decided in one
 * place. A fraction of zero means the key's own value is returned without blending.
 */
#include "engine/skel/clip.hpp"

#include <algorithm>

namespace zp::eng {
namespace {

// Key segment for t: returns i and the fraction towards key i+1 (0 at either end).
template <class V>
std::size_t locate(const std::vector<float>& times, float t, float& frac) {
  frac = 0.0f;
  if (times.size() < 2 || t <= times.front()) return 0;
  if (t >= times.back()) return times.size() - 1;
  // upper_bound finds the first key later than t, so the key before it opens the segment: times 0,
  // 1, 3 with t = 2 give i = 1 and frac = 0.5.
  auto it = std::upper_bound(times.begin(), times.end(), t);
  const std::size_t i = static_cast<std::size_t>(it - times.begin()) - 1;
  const float span = times[i + 1] - times[i];
  frac = span > 0.0f ? (t - times[i]) / span : 0.0f;
  return i;
}

}  // namespace

int Clip::rotation_track(const std::string& bone) const {
  for (std::size_t i = 0; i < rotations.size(); ++i)
    if (rotations[i].bone == bone) return static_cast<int>(i);
  return -1;
}

int Clip::position_track(const std::string& bone) const {
  for (std::size_t i = 0; i < positions.size(); ++i)
    if (positions[i].bone == bone) return static_cast<int>(i);
  return -1;
}

glm::quat sample(const RotationTrack& track, float t) {
  if (track.values.empty()) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  float f;
  const std::size_t i = locate<glm::quat>(track.times, t, f);
  if (f <= 0.0f || track.interpolation == Interpolation::Step || i + 1 >= track.values.size())
    return track.values[std::min(i, track.values.size() - 1)];
  glm::quat a = track.values[i], b = track.values[i + 1];
  // b and -b are the same rotation; a negative dot means the other sign lies nearer to a.
  if (glm::dot(a, b) < 0.0f) b = -b;
  return glm::normalize(glm::slerp(a, b, f));
}

glm::vec3 sample(const PositionTrack& track, float t) {
  if (track.values.empty()) return glm::vec3(0.0f);
  float f;
  const std::size_t i = locate<glm::vec3>(track.times, t, f);
  if (f <= 0.0f || track.interpolation == Interpolation::Step || i + 1 >= track.values.size())
    return track.values[std::min(i, track.values.size() - 1)];
  return glm::mix(track.values[i], track.values[i + 1], f);
}

bool is_loop_name(const std::string& n) {
  static constexpr std::string_view suffix = "_Loop";
  // The size test comes first, as the unsigned subtraction would wrap for shorter names.
  return n.size() >= suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace zp::eng
