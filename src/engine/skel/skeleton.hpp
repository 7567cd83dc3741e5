// Bones with rest, local and global poses, post-clip modifiers and the skinning palette.
// Pure CPU: the renderer only reads the palette.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace zp::eng {

// A bone's transform relative to its parent.
struct BonePose {
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 position{0.0f};
  glm::vec3 scale{1.0f};

  glm::mat4 matrix() const;
};

class Skeleton;

// A procedural pass over the pose, run after the clips have been written, each modifier
// seeing what the ones before it wrote. Owned by the caller; the skeleton only points to it.
class SkeletonModifier {
 public:
  explicit SkeletonModifier(std::string name = {}) : name_(std::move(name)) {}
  virtual ~SkeletonModifier() = default;
  SkeletonModifier(const SkeletonModifier&) = default;
  SkeletonModifier& operator=(const SkeletonModifier&) = default;

  virtual void process(Skeleton& skeleton) = 0;

  const std::string& name() const { return name_; }
  bool active = true;

 private:
  std::string name_;
};

class Skeleton {
 public:
  using Listener = std::function<void(const Skeleton&)>;

  // Bones are added parents first; returns the new index. Throws std::invalid_argument
  // for an empty or duplicate name or a parent that is not an earlier bone.
  int add_bone(std::string name, int parent, const BonePose& rest);

  int bone_count() const { return static_cast<int>(bones_.size()); }
  // -1 when there is no such bone.
  int find_bone(std::string_view name) const;
  const std::string& bone_name(int i) const { return bones_[i].name; }
  int bone_parent(int i) const { return bones_[i].parent; }
  const std::vector<int>& bone_children(int i) const { return bones_[i].children; }

  const BonePose& bone_rest(int i) const { return bones_[i].rest; }
  // Rest poses composed up to the root, in the skeleton frame.
  const glm::mat4& bone_global_rest(int i) const { return global_rest_[i]; }

  // Maps the skeleton frame into the bone's rest frame; defaults to inverse(global rest).
  const glm::mat4& inverse_bind(int i) const { return inverse_bind_[i]; }
  void set_inverse_bind(int i, const glm::mat4& m) { inverse_bind_[i] = m; }

  // The current local pose and its writers. Every write is seen by the global poses read
  // after it, so a chain written root-outwards composes its parents' new globals.
  const BonePose& bone_pose(int i) const { return pose_[i]; }
  void set_bone_pose(int i, const BonePose& p);
  void set_bone_rotation(int i, const glm::quat& q);
  void set_bone_position(int i, const glm::vec3& p);
  void set_bone_scale(int i, const glm::vec3& s);
  void reset_pose();

  // The current local poses composed up to the root (skeleton frame).
  const glm::mat4& bone_global_pose(int i) const;

  // Placement of the skeleton frame in the world; the scene keeps it current.
  const glm::mat4& world_transform() const { return world_; }
  void set_world_transform(const glm::mat4& m) { world_ = m; }

  // Modifiers run in the order they were added.
  void add_modifier(SkeletonModifier* m);
  void remove_modifier(SkeletonModifier* m);
  std::span<SkeletonModifier* const> modifiers() const { return modifiers_; }

  // Ends a frame's pose: runs the active modifiers in order, then tells the listeners.
  void finish_pose();
  int on_pose_finished(Listener fn);
  void disconnect(int id);

  // global pose × inverse bind for every bone, indexed like the bones.
  void skinning_palette_into(std::vector<glm::mat4>& out) const;
  std::vector<glm::mat4> skinning_palette() const;

 private:
  struct Bone {
    std::string name;
    int parent = -1;
    BonePose rest;
    std::vector<int> children;
  };
  struct Slot {
    int id;
    Listener fn;
    bool alive = true;  // cleared on disconnect while notifying; erased afterwards
  };

  void touch(int i);

  std::vector<Bone> bones_;
  std::vector<glm::mat4> global_rest_;
  std::vector<glm::mat4> inverse_bind_;
  std::vector<BonePose> pose_;
  mutable std::vector<glm::mat4> global_;
  // Invariant: a dirty bone has only dirty descendants.
  mutable std::vector<std::uint8_t> dirty_;
  glm::mat4 world_{1.0f};
  std::vector<SkeletonModifier*> modifiers_;
  std::vector<Slot> listeners_;
  std::vector<Slot> pending_;  // subscribed while notifying
  int next_listener_ = 1;
  bool notifying_ = false;
  bool listeners_removed_ = false;
};

}  // namespace zp::eng
