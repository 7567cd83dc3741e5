/*
 * Keeps a bone hierarchy with its current pose and computes global matrices on demand. Setters
 * change a local pose and mark the bone's subtree dirty; bone_global_pose recomputes what is dirty
 * when asked. The per-bone arrays run in parallel, and parents have lower indices than their
 * children. Once a frame's pose is set, finish_pose runs the active modifiers and then tells the
 * listeners.
 */
#include "engine/skel/skeleton.hpp"

#include <algorithm>
#include <stdexcept>

#include <glm/gtc/matrix_transform.hpp>

namespace zp::eng {

// Scaling the rotation's columns equals translation * rotation * scale, so scale acts along the
// bone's own axes.
glm::mat4 BonePose::matrix() const {
  glm::mat4 m = glm::mat4_cast(rotation);
  m[0] *= scale.x;
  m[1] *= scale.y;
  m[2] *= scale.z;
  m[3] = glm::vec4(position, 1.0f);
  return m;
}

int Skeleton::add_bone(std::string name, int parent, const BonePose& rest) {
  if (name.empty()) throw std::invalid_argument("bone without a name");
  if (find_bone(name) >= 0) throw std::invalid_argument("duplicate bone " + name);
  // Accepting only existing bones as parents keeps parents before children and rules out cycles.
  if (parent < -1 || parent >= bone_count()) throw std::invalid_argument("bone " + name + " has no earlier parent");
  const int index = bone_count();
  glm::mat4 global = rest.matrix();
  if (parent >= 0) {
    bones_[parent].children.push_back(index);
    global = global_rest_[parent] * global;
  }
  bones_.push_back(Bone{std::move(name), parent, rest, {}});
  global_rest_.push_back(global);
  // Default bind is the rest pose, so an unposed bone gets an identity skinning matrix, up to
  // rounding, unless set_inverse_bind replaces it.
  inverse_bind_.push_back(glm::inverse(global));
  pose_.push_back(rest);
  global_.push_back(global);
  dirty_.push_back(0);
  return index;
}

int Skeleton::find_bone(std::string_view name) const {
  for (int i = 0; i < bone_count(); ++i)
    if (bones_[i].name == name) return i;
  return -1;
}

// Keeps the rule that a dirty bone has only dirty descendants, which the early return depends on.
void Skeleton::touch(int i) {
  if (dirty_[i]) return;  // its subtree is dirty already
  dirty_[i] = 1;
  for (int c : bones_[i].children) touch(c);
}

void Skeleton::set_bone_pose(int i, const BonePose& p) {
  pose_[i] = p;
  touch(i);
}

void Skeleton::set_bone_rotation(int i, const glm::quat& q) {
  pose_[i].rotation = q;
  touch(i);
}

void Skeleton::set_bone_position(int i, const glm::vec3& p) {
  pose_[i].position = p;
  touch(i);
}

void Skeleton::set_bone_scale(int i, const glm::vec3& s) {
  pose_[i].scale = s;
  touch(i);
}

void Skeleton::reset_pose() {
  for (int i = 0; i < bone_count(); ++i) pose_[i] = bones_[i].rest;
  std::fill(dirty_.begin(), dirty_.end(), std::uint8_t{1});
}

// Recursion climbs to the nearest clean ancestor, then cleans each bone on the way back. A parent
// is thus clean before its child, which preserves the rule in touch.
const glm::mat4& Skeleton::bone_global_pose(int i) const {
  if (dirty_[i]) {
    const int p = bones_[i].parent;
    global_[i] = p >= 0 ? bone_global_pose(p) * pose_[i].matrix() : pose_[i].matrix();
    dirty_[i] = 0;
  }
  return global_[i];
}

void Skeleton::add_modifier(SkeletonModifier* m) {
  if (m && std::find(modifiers_.begin(), modifiers_.end(), m) == modifiers_.end()) modifiers_.push_back(m);
}

void Skeleton::remove_modifier(SkeletonModifier* m) {
  modifiers_.erase(std::remove(modifiers_.begin(), modifiers_.end(), m), modifiers_.end());
}

void Skeleton::finish_pose() {
  // Modifiers run before the notice, so listeners see the pose they leave behind.
  for (SkeletonModifier* m : modifiers_)
    if (m->active) m->process(*this);
  notifying_ = true;
  // Listeners leaving during the notice are only flagged: a running function must not be destroyed.
  for (Slot& s : listeners_)
    if (s.alive) s.fn(*this);
  notifying_ = false;
  // Listeners added during the notice wait in pending_, because growing listeners_ would
  // invalidate the loop above. They are first called by the next finish_pose.
  if (!pending_.empty()) {
    for (Slot& s : pending_) listeners_.push_back(std::move(s));
    pending_.clear();
  }
  if (listeners_removed_) {
    listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(), [](const Slot& s) { return !s.alive; }),
                     listeners_.end());
    listeners_removed_ = false;
  }
}

int Skeleton::on_pose_finished(Listener fn) {
  const int id = next_listener_++;
  (notifying_ ? pending_ : listeners_).push_back(Slot{id, std::move(fn), true});
  return id;
}

void Skeleton::disconnect(int id) {
  // A listener still in pending_ is not running, so it can be erased at once even during a notice.
  for (std::size_t k = 0; k < pending_.size(); ++k)
    if (pending_[k].id == id) {
      pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(k));
      return;
    }
  for (std::size_t k = 0; k < listeners_.size(); ++k) {
    if (listeners_[k].id != id || !listeners_[k].alive) continue;
    if (notifying_) {
      listeners_[k].alive = false;  // removed once the notice is over
      listeners_removed_ = true;
    } else {
      listeners_.erase(listeners_.begin() + static_cast<std::ptrdiff_t>(k));
    }
    return;
  }
}

void Skeleton::skinning_palette_into(std::vector<glm::mat4>& out) const {
  out.resize(bones_.size());
  // Parents come first, so each global is computed at most once here.
  for (int i = 0; i < bone_count(); ++i) out[i] = bone_global_pose(i) * inverse_bind_[i];
}

std::vector<glm::mat4> Skeleton::skinning_palette() const {
  std::vector<glm::mat4> out;
  skinning_palette_into(out);
  return out;
}

}  // namespace zp::eng
