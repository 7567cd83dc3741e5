#pragma once
// Writes one animation clip, or a blend of two, onto a skeleton. Track-to-bone maps are
// built once per clip; the finger bones are posed once (relaxed, from "Idle_Loop") and
// skipped every frame after.
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/skel/clip.hpp"
#include "engine/skel/skeleton.hpp"

namespace zp {

// One clip's tracks by posed bone: indices into the clip's rotation and position tracks,
// -1 where the clip has none for that bone.
struct ClipMap {
  const eng::Clip* clip = nullptr;
  std::vector<int> rotation;
  std::vector<int> position;
};

class ClipPoser {
 public:
  static constexpr std::string_view RELAXED_CLIP = "Idle_Loop";

  // Both must outlive the poser; the library is read, never changed.
  ClipPoser(eng::Skeleton& skeleton, std::span<const eng::Clip> library);

  // Clip a at ta, or blended towards clip b at tb by wb (0..1). An unknown clip counts as
  // one without tracks (the rest pose); returns false when a clip asked for is unknown.
  bool pose(std::string_view a, double ta, std::string_view b = {}, double tb = 0.0, double wb = 0.0);
  // Poses again with the last request (the rest pose before any).
  void repose();

  // t wrapped into [0, length) for a looping clip, else clamped to [0, length].
  static double clip_time(const eng::Clip& clip, double t);
  // The name begins with "index", "middle", "ring", "pinky" or "thumb".
  static bool is_finger(std::string_view bone_name);

  int posed_bone_count() const { return static_cast<int>(posed_.size()); }
  // Skeleton indices of the posed bones, in bone order.
  const std::vector<int>& posed_bones() const { return posed_; }
  bool has_clip(std::string_view name) const { return find(name) != nullptr; }
  std::optional<double> clip_length(std::string_view name) const;
  const ClipMap* clip_map(std::string_view name) const { return find(name); }

 private:
  const ClipMap* find(std::string_view name) const;
  // Rotation and position of posed bone k in one clip at time t (rest where no track).
  glm::quat rotation_of(const ClipMap* m, std::size_t k, float t) const;
  glm::vec3 position_of(const ClipMap* m, std::size_t k, float t) const;

  eng::Skeleton& skeleton_;
  std::span<const eng::Clip> library_;
  std::vector<int> posed_;
  std::vector<glm::quat> rest_rotation_;  // by skeleton bone
  std::vector<glm::vec3> rest_position_;
  std::vector<unsigned char> has_position_;  // by posed bone
  std::vector<ClipMap> maps_;

  struct Request {
    const ClipMap* a = nullptr;
    double ta = 0.0;
    const ClipMap* b = nullptr;
    double tb = 0.0;
    double wb = 0.0;
  };
  Request last_;
  void apply(const Request& r);
};

}  // namespace zp
