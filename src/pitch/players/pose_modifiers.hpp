#pragma once
// Procedural passes that bend a footballer's clip pose every frame: the strike, the
// keeper's body (stance, reach, tuck) with the arms-up and head-down reactions, and the
// goal celebrations. They work in the skeleton's own frame (+x the player's left, +y up,
// +z facing) and need only a skeleton.
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/skel/skeleton.hpp"
#include "pitch/math/celebration_pose.hpp"
#include "pitch/math/kick_pose.hpp"

namespace zp {

// The skeleton operations the modifiers share. Bones are looked up once per skeleton; an
// unknown bone is an asset fault: `bone` returns -1, `error()` says "no bone <name>" and
// the derived modifier stays idle rather than bending a half-found body.
class PoseModifier : public eng::SkeletonModifier {
 public:
  explicit PoseModifier(std::string name) : eng::SkeletonModifier(std::move(name)) {}

  // The first asset fault met, "" when none.
  const std::string& error() const { return error_; }

  static glm::quat rx(float angle);
  static glm::quat rz(float angle);
  static glm::quat ry(float angle);

  // Binds the operations below to s (a different skeleton starts the caches afresh); the
  // other operations need it first. Bone indices are s's.
  void use(eng::Skeleton& s);
  // The bone's index, looked up once by name; -1 (and error()) when the model lacks it.
  int bone(std::string_view name);
  // Global rest rotation.
  glm::quat rest_q(int i) const { return rest_q_[static_cast<std::size_t>(i)]; }
  // Rotation of the current global pose, orthonormalised.
  glm::quat global_q(int i) const;
  // Gives the bone the global rotation slerp(current, target, clamp(w, 0, 1)) through its
  // local rotation; nothing at all for w <= 0.
  void set_global_q(int i, const glm::quat& target, float w = 1.0f);
  // set_global_q towards turn × the current global rotation (a turn in the skeleton frame).
  void turn_global(int i, const glm::quat& turn, float w = 1.0f);
  // The global rotation pointing bone b's rest direction (towards child c) along d.
  glm::quat aim_q(int b, int c, glm::vec3 d);
  // Current global position.
  glm::vec3 bone_pos(int i) const;
  // Moves pelvis by an offset given in the skeleton frame.
  void shift_pelvis(glm::vec3 offset);
  // Height of the left foot in the rest pose, in the skeleton frame.
  float rest_foot_y() const { return rest_foot_y_; }
  // Looks pelvis and the left foot up and remembers the foot's rest height; false on an
  // asset fault.
  bool bind_ground();

  // One side's leg and arm bones.
  struct Limbs {
    int thigh = -1, calf = -1, foot = -1, upperarm = -1, lowerarm = -1, hand = -1;
  };
  // Looks both sides up: [0] left ("_l"), [1] right ("_r").
  void bind_limbs(Limbs (&out)[2]);

 private:
  eng::Skeleton* skel_ = nullptr;
  int bones_ = 0;
  std::vector<std::pair<std::string, int>> found_;  // name -> index
  std::vector<glm::quat> rest_q_;                   // by bone
  std::vector<glm::vec3> rest_dir_;                 // by bone, once aimed
  std::vector<unsigned char> aimed_;
  int pelvis_ = -1;
  float rest_foot_y_ = 0.0f;
  std::string error_;
};

// The shooter's strike by kick phase.
class KickModifier final : public PoseModifier {
 public:
  KickModifier() : PoseModifier("Kick") {}
  double phase = -10.0;
  void process(eng::Skeleton& s) override;
  const KickFrame& frame() const { return frame_; }

 private:
  bool bind(eng::Skeleton& s);
  KickFrame frame_;
  eng::Skeleton* bound_ = nullptr;
  bool ok_ = false;
  int thigh_r_, calf_r_, foot_r_, thigh_l_, calf_l_, foot_l_, ball_l_;
  int spine_02_, spine_03_, upperarm_l_, lowerarm_l_, hand_l_, upperarm_r_, lowerarm_r_, hand_r_;
};

// The keeper's stance, set, reach and tuck, plus the arms-up and head-down reactions.
class ReachModifier final : public PoseModifier {
 public:
  ReachModifier() : PoseModifier("Reach") {}
  double stance = 0.0;
  double set_ = 0.0;
  double reach = 0.0;
  double tuck = 0.0;
  double arms_v = 0.0;
  double head_down = 0.0;
  glm::vec3 hands_target{0.0f};  // world frame
  double spread = 0.0;           // 0..1: aimed arms towards a star jump

  void process(eng::Skeleton& s) override;
  // All weights and the spread back to 0.
  void clear_weights();

 private:
  bool bind(eng::Skeleton& s);
  void legs(float hip, float knee, float abduction, float ankle, float w);
  void arms(glm::vec3 upper, glm::vec3 lower, float w);
  void ground(float w);

  eng::Skeleton* bound_ = nullptr;
  bool ok_ = false;
  Limbs side_[2];  // left, right
  int pelvis_, spine_01_, spine_02_, spine_03_, neck_01_, head_;
};

// Goal celebrations by celebration time.
class CelebrationModifier final : public PoseModifier {
 public:
  static constexpr float KNEE_Y = 0.09f;
  CelebrationModifier() : PoseModifier("Celebration") {}
  Celebration id = Celebration::ArmsUp;
  double t = 0.0;
  double weight = 0.0;
  // Any id; unknown ones celebrate with the arms up.
  void set_id(std::string_view celebration) { id = celebration_or_arms_up(celebration); }

  void process(eng::Skeleton& s) override;
  const CelebrationFrame& frame() const { return frame_; }

 private:
  bool bind(eng::Skeleton& s);
  CelebrationFrame frame_;
  eng::Skeleton* bound_ = nullptr;
  bool ok_ = false;
  Limbs side_[2];  // left, right
  int spine_01_, spine_02_, head_;
};

}  // namespace zp
