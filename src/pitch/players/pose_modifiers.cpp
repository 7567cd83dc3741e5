/*
 * Bends a clip-posed skeleton into kicks, goalkeeper poses and celebrations by rotating bones in
 * the skeleton's frame. A process() call leaves early when its weights are zero, binds its bones
 * on first use of a skeleton, then layers its rotations. A target is a turn applied to the rest
 * orientation, a direction for an arm bone from aim_q(), or a turn added to the current pose by
 * turn_global(). set_global_q() converts with the parent's pose of that moment, so limbs are set
 * from the body outwards, and pelvis height is corrected after the legs because it depends on
 * where they ended.
 */
#include "pitch/players/pose_modifiers.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zp {
namespace {

constexpr glm::quat IDENTITY{1.0f, 0.0f, 0.0f, 0.0f};

// The rotation of a matrix whose basis may have drifted from orthonormal.
glm::quat orthonormal_q(const glm::mat4& m) {
  glm::vec3 x = glm::vec3(m[0]), y = glm::vec3(m[1]);
  // x keeps its direction, y loses its part along x, and z is rebuilt from both. That removes
  // scale and shear, which quat_cast cannot take, and keeps the basis right-handed.
  x = glm::normalize(x);
  y = glm::normalize(y - x * glm::dot(x, y));
  const glm::vec3 z = glm::cross(x, y);
  return glm::normalize(glm::quat_cast(glm::mat3(x, y, z)));
}

// Shortest-arc rotation taking unit a onto unit b.
glm::quat arc(glm::vec3 a, glm::vec3 b) {
  const float c = glm::dot(a, b);
  // Near -1 both 1 + c and the cross product below vanish, and normalising them would divide by
  // almost nothing.
  if (c < -0.999999f) {  // opposite: half a turn about any axis across a
    glm::vec3 axis = glm::cross(glm::vec3(1, 0, 0), a);
    // a lies along x itself, so the first cross product is about zero; y is then across it.
    if (glm::dot(axis, axis) < 1e-6f) axis = glm::cross(glm::vec3(0, 1, 0), a);
    return glm::angleAxis(glm::pi<float>(), glm::normalize(axis));
  }
  const glm::vec3 ax = glm::cross(a, b);
  // (1 + cos, sin * axis) is a multiple of the half-angle quaternion. For a quarter turn it is (1,
  // axis), which normalises to 0.707 and 0.707 * axis, the cosine and sine of 45 degrees.
  return glm::normalize(glm::quat(1.0f + c, ax.x, ax.y, ax.z));
}

glm::vec3 unit(double x, double y, double z) { return glm::normalize(glm::vec3(float(x), float(y), float(z))); }
glm::vec3 to_glm(const Vec3& v) { return glm::vec3(float(v.x), float(v.y), float(v.z)); }

// Spherical blend of two unit directions.
glm::vec3 slerp_dir(glm::vec3 a, glm::vec3 b, float t) { return glm::slerp(IDENTITY, arc(a, b), t) * a; }

}  // namespace

glm::quat PoseModifier::rx(float angle) { return glm::angleAxis(angle, glm::vec3(1, 0, 0)); }
glm::quat PoseModifier::ry(float angle) { return glm::angleAxis(angle, glm::vec3(0, 1, 0)); }
glm::quat PoseModifier::rz(float angle) { return glm::angleAxis(angle, glm::vec3(0, 0, 1)); }

void PoseModifier::use(eng::Skeleton& s) {
  // The caches below belong to one skeleton, so they are dropped together when another comes in.
  if (skel_ == &s && bones_ == s.bone_count()) return;
  skel_ = &s;
  bones_ = s.bone_count();
  found_.clear();
  const auto n = static_cast<std::size_t>(bones_);
  rest_q_.resize(n);
  for (std::size_t i = 0; i < n; ++i) rest_q_[i] = orthonormal_q(s.bone_global_rest(static_cast<int>(i)));
  rest_dir_.assign(n, glm::vec3(0, 1, 0));
  aimed_.assign(n, 0);
  pelvis_ = -1;
  error_.clear();
}

int PoseModifier::bone(std::string_view name) {
  for (const auto& [n, i] : found_)
    if (n == name) return i;
  const int i = skel_->find_bone(name);
  if (i < 0) {
    // Only the first missing name is kept. bind() tests error() once after all its lookups instead
    // of testing each index.
    if (error_.empty()) error_ = "no bone " + std::string(name);
    return -1;
  }
  found_.emplace_back(std::string(name), i);
  return i;
}

glm::quat PoseModifier::global_q(int i) const { return orthonormal_q(skel_->bone_global_pose(i)); }

void PoseModifier::set_global_q(int i, const glm::quat& target, float w) {
  // Written so that a NaN weight also leaves the bone alone.
  if (!(w > 0.0f)) return;
  const glm::quat g = w >= 1.0f ? target : glm::slerp(global_q(i), target, w);
  const int p = skel_->bone_parent(i);
  const glm::quat pg = p >= 0 ? global_q(p) : IDENTITY;
  // A global rotation is parent * local, so the local one is inverse(parent) * global. With the
  // parent at 30 degrees about x and a target of 50, the bone gets 20. Bones below it keep their
  // local rotations and are carried along.
  skel_->set_bone_rotation(i, glm::normalize(glm::inverse(pg) * g));
}

// The turn multiplies from the left, so its axis is one of the skeleton's and not the bone's own.
// With w = 0.5 a turn of 0.4 rad moves the bone by 0.2.
void PoseModifier::turn_global(int i, const glm::quat& turn, float w) { set_global_q(i, turn * global_q(i), w); }

glm::quat PoseModifier::aim_q(int b, int c, glm::vec3 d) {
  const auto k = static_cast<std::size_t>(b);
  // The rest direction is cached by b alone, so a bone must be aimed with the same c each time.
  if (!aimed_[k]) {
    const glm::vec3 dir = glm::vec3(skel_->bone_global_rest(c)[3]) - glm::vec3(skel_->bone_global_rest(b)[3]);
    // If both joints coincide at rest, the +y set by use() stays as the direction.
    if (glm::dot(dir, dir) > 0.0f) rest_dir_[k] = glm::normalize(dir);
    aimed_[k] = 1;
  }
  const float len = glm::length(d);
  if (!(len > 1e-8f)) return global_q(b);  // no direction: leave the bone as it is
  // Starts from the rest orientation and takes the shortest arc, so the result does not depend on
  // the clip's twist of the bone. d need not be a unit vector.
  return arc(rest_dir_[k], d / len) * rest_q_[k];
}

glm::vec3 PoseModifier::bone_pos(int i) const { return glm::vec3(skel_->bone_global_pose(i)[3]); }

void PoseModifier::shift_pelvis(glm::vec3 offset) {
  if (pelvis_ < 0) pelvis_ = bone("pelvis");
  if (pelvis_ < 0) return;
  const int p = skel_->bone_parent(pelvis_);
  // The offset is in the skeleton's frame but a bone position is in its parent's. The full 3x3
  // inverse also undoes scale: under a parent scaled by 2, a shift of 0.1 becomes 0.05.
  const glm::vec3 local = p >= 0 ? glm::inverse(glm::mat3(skel_->bone_global_pose(p))) * offset : offset;
  skel_->set_bone_position(pelvis_, skel_->bone_pose(pelvis_).position + local);
}

bool PoseModifier::bind_ground() {
  pelvis_ = bone("pelvis");
  const int foot = bone("foot_l");
  if (pelvis_ < 0 || foot < 0) return false;
  // The left foot's rest height serves as ground level for both feet.
  rest_foot_y_ = skel_->bone_global_rest(foot)[3].y;
  return true;
}

void PoseModifier::bind_limbs(Limbs (&out)[2]) {
  // Index 0 is left and 1 is right; the mirrored poses rely on this when they take +1 for index 0
  // as the sign of x.
  static constexpr const char* suffix[2] = {"_l", "_r"};
  for (int k = 0; k < 2; ++k) {
    const std::string sx = suffix[k];
    out[k].thigh = bone("thigh" + sx);
    out[k].calf = bone("calf" + sx);
    out[k].foot = bone("foot" + sx);
    out[k].upperarm = bone("upperarm" + sx);
    out[k].lowerarm = bone("lowerarm" + sx);
    out[k].hand = bone("hand" + sx);
  }
}

// --- kick -------------------------------------------------------------------

bool KickModifier::bind(eng::Skeleton& s) {
  if (bound_ == &s) return ok_;
  use(s);
  // Set before the lookups, so a failed bind is remembered as well and its message is not printed
  // each frame.
  bound_ = &s;
  thigh_r_ = bone("thigh_r");
  calf_r_ = bone("calf_r");
  foot_r_ = bone("foot_r");
  thigh_l_ = bone("thigh_l");
  calf_l_ = bone("calf_l");
  foot_l_ = bone("foot_l");
  ball_l_ = bone("ball_l");
  spine_02_ = bone("spine_02");
  spine_03_ = bone("spine_03");
  upperarm_l_ = bone("upperarm_l");
  lowerarm_l_ = bone("lowerarm_l");
  hand_l_ = bone("hand_l");
  upperarm_r_ = bone("upperarm_r");
  lowerarm_r_ = bone("lowerarm_r");
  hand_r_ = bone("hand_r");
  const bool ground = bind_ground();
  ok_ = ground && error().empty();
  if (!ok_) std::fprintf(stderr, "%s: %s\n", name().c_str(), error().c_str());
  return ok_;
}

void KickModifier::process(eng::Skeleton& s) {
  KickPose::at_into(phase, frame_);
  const float w = float(frame_.weight);
  if (w <= 0.0001f) return;
  if (!bind(s)) return;
  const KickFrame& f = frame_;
  // The kicking leg swings in a plane turned outwards, towards the player's right.
  const glm::quat o = ry(-0.25f * w);
  // The frame's angles are relative to the joint above, but the targets are global, so they are
  // summed down the leg. A hip of 0.5 and a knee of 0.3 put the calf at 0.8, which is a bend of
  // 0.3 against the thigh.
  set_global_q(thigh_r_, o * rx(float(f.hip_r)) * rest_q(thigh_r_), w);
  set_global_q(calf_r_, o * rx(float(f.hip_r + f.knee_r)) * rest_q(calf_r_), w);
  set_global_q(foot_r_, o * rx(float(f.hip_r + f.knee_r + f.ankle_r)) * rest_q(foot_r_), w);
  set_global_q(thigh_l_, rx(float(f.hip_l)) * rest_q(thigh_l_), w);
  set_global_q(calf_l_, rx(float(f.hip_l + f.knee_l)) * rest_q(calf_l_), w);
  // The standing foot goes to its rest orientation, so it stays flat however the leg above it
  // bends.
  set_global_q(foot_l_, rest_q(foot_l_), w);
  set_global_q(ball_l_, rest_q(ball_l_), w);
  // The lean is shared by two bones, 60 to 40: a lean of 0.5 turns them by -0.3 and -0.2.
  turn_global(spine_02_, rx(float(-0.6 * f.lean)), w);
  turn_global(spine_03_, rx(float(-0.4 * f.lean)), w);
  // Each arm has a weight of its own within the pose; at 0 it keeps the clip's movement.
  const float wl = float(f.arm_l) * w, wr = float(f.arm_r) * w;
  set_global_q(upperarm_l_, aim_q(upperarm_l_, lowerarm_l_, {0.85f, -0.25f, 0.45f}), wl);
  set_global_q(lowerarm_l_, aim_q(lowerarm_l_, hand_l_, {0.75f, -0.15f, 0.65f}), wl);
  set_global_q(upperarm_r_, aim_q(upperarm_r_, lowerarm_r_, {-0.6f, -0.55f, -0.55f}), wr);
  set_global_q(lowerarm_r_, aim_q(lowerarm_r_, hand_r_, {-0.55f, -0.6f, -0.3f}), wr);
  // The bent standing leg would lift the foot: lower the body until it is on the ground.
  shift_pelvis({0.0f, (rest_foot_y() - bone_pos(foot_l_).y) * w, 0.0f});
}

// --- reach ------------------------------------------------------------------

bool ReachModifier::bind(eng::Skeleton& s) {
  if (bound_ == &s) return ok_;
  use(s);
  bound_ = &s;
  bind_limbs(side_);
  pelvis_ = bone("pelvis");
  spine_01_ = bone("spine_01");
  spine_02_ = bone("spine_02");
  spine_03_ = bone("spine_03");
  neck_01_ = bone("neck_01");
  head_ = bone("Head");
  const bool ground = bind_ground();
  ok_ = ground && error().empty();
  if (!ok_) std::fprintf(stderr, "%s: %s\n", name().c_str(), error().c_str());
  return ok_;
}

void ReachModifier::clear_weights() { stance = set_ = reach = tuck = arms_v = head_down = spread = 0.0; }

void ReachModifier::legs(float hip, float knee, float abduction, float ankle, float w) {
  for (int k = 0; k < 2; ++k) {
    const float side = k == 0 ? 1.0f : -1.0f;
    const glm::quat a = rz(side * abduction);
    const Limbs& b = side_[k];
    set_global_q(b.thigh, a * rx(hip) * rest_q(b.thigh), w);
    set_global_q(b.calf, a * rx(hip + knee) * rest_q(b.calf), w);
    // ankle is not added to hip and knee here: the foot is set against its rest orientation, so
    // with 0 it does not pitch when the knees bend.
    set_global_q(b.foot, a * rx(ankle) * rest_q(b.foot), w);
  }
}

void ReachModifier::arms(glm::vec3 upper, glm::vec3 lower, float w) {
  for (int k = 0; k < 2; ++k) {
    const float side = k == 0 ? 1.0f : -1.0f;
    const Limbs& b = side_[k];
    // Directions are given for the left side; the right arm takes them with x negated.
    set_global_q(b.upperarm, aim_q(b.upperarm, b.lowerarm, {upper.x * side, upper.y, upper.z}), w);
    set_global_q(b.lowerarm, aim_q(b.lowerarm, b.hand, {lower.x * side, lower.y, lower.z}), w);
  }
}

void ReachModifier::ground(float w) {
  // The lower foot decides, so neither ends below rest height at full weight. If it hangs 0.05 too
  // high, the pelvis drops by 0.05.
  const float low = std::min(bone_pos(side_[0].foot).y, bone_pos(side_[1].foot).y);
  shift_pelvis({0.0f, (rest_foot_y() - low) * w, 0.0f});
}

void ReachModifier::process(eng::Skeleton& s) {
  // set_ and spread are not tested: they only shape the stance and the reach and do nothing alone.
  if (stance <= 0 && reach <= 0 && tuck <= 0 && arms_v <= 0 && head_down <= 0) return;
  if (!bind(s)) return;
  // The blocks are layers and a later one covers an earlier one. A full reach replaces the legs,
  // spine and arms of the stance but keeps its pelvis tilt and height.
  if (stance > 0) {
    const float w = float(std::min(stance, 1.0));
    const float knee = float(1.0 + 0.3 * set_);
    set_global_q(pelvis_, rx(0.35f) * rest_q(pelvis_), w);
    // With set_ at 1 the hip is -0.7 and the knee 1.3, so the calf stands at 0.6. These are global
    // targets, so the pelvis tilt set before does not tip the legs.
    legs(float(-0.6 - 0.1 * set_), knee, 0.13f, 0.0f, w);
    turn_global(spine_01_, rx(0.12f), w);
    turn_global(spine_02_, rx(0.08f), w);
    arms({0.6f, -0.65f, 0.45f}, {0.45f, -0.4f, 0.8f}, w);
    // After the pelvis and spine turns, to take their forward lean out of the head again.
    set_global_q(head_, rest_q(head_), w);
    ground(w);
  }
  if (reach > 0) {
    const float w = float(std::min(reach, 1.0));
    for (int b : {spine_01_, spine_02_, spine_03_, neck_01_, head_}) set_global_q(b, rest_q(b), w);
    legs(0.05f, 0.15f, 0.1f, 0.5f, w);
    const glm::vec3 target = glm::vec3(glm::inverse(s.world_transform()) * glm::vec4(hands_target, 1.0f));
    const float sp = float(std::clamp(spread, 0.0, 1.0));
    for (int k = 0; k < 2; ++k) {
      const float side = k == 0 ? 1.0f : -1.0f;
      const Limbs& b = side_[k];
      glm::vec3 d = target - bone_pos(b.upperarm);
      // A target exactly at the shoulder leaves d at zero; the sideways offset added next gives
      // the second normalize a length to work with.
      if (glm::dot(d, d) > 0.0f) d = glm::normalize(d);
      // Keeps the hands apart, where both arms would otherwise point at the same spot.
      d.x += 0.12f * side;
      d = glm::normalize(d);
      if (sp > 0.0f) d = slerp_dir(d, unit(0.75 * side, 0.75, 0.25), sp);
      set_global_q(b.upperarm, aim_q(b.upperarm, b.lowerarm, d), w);
      // The same direction as the upper arm, so the elbow is straight.
      set_global_q(b.lowerarm, aim_q(b.lowerarm, b.hand, d), w);
    }
  }
  // ground() is not called after this, so the feet come up to the body and the pelvis stays where
  // it is.
  if (tuck > 0) legs(-1.2f, 1.9f, 0.12f, 0.3f, float(std::min(tuck, 1.0)));
  if (arms_v > 0) {
    const float w = float(std::min(arms_v, 1.0));
    arms({0.5f, 1.0f, 0.15f}, {0.4f, 1.0f, 0.05f}, w);
    turn_global(head_, rx(-0.25f), w);
  }
  if (head_down > 0) {
    const float w = float(std::min(head_down, 1.0));
    turn_global(neck_01_, rx(0.35f), w);
    turn_global(head_, rx(0.4f), w);
    // The turns add up along the chain: at full weight the head tips by 0.35 + 0.4 + 0.12 = 0.87
    // rad.
    turn_global(spine_03_, rx(0.12f), w);
  }
}

// --- celebration ------------------------------------------------------------

bool CelebrationModifier::bind(eng::Skeleton& s) {
  if (bound_ == &s) return ok_;
  use(s);
  bound_ = &s;
  bind_limbs(side_);
  spine_01_ = bone("spine_01");
  spine_02_ = bone("spine_02");
  head_ = bone("Head");
  const bool ground = bind_ground();
  ok_ = ground && error().empty();
  if (!ok_) std::fprintf(stderr, "%s: %s\n", name().c_str(), error().c_str());
  return ok_;
}

void CelebrationModifier::process(eng::Skeleton& s) {
  if (!(weight > 0)) return;
  if (!bind(s)) return;
  CelebrationPose::at_into(id, t, frame_);
  const CelebrationFrame& f = frame_;
  const float w = float(std::clamp(weight, 0.0, 1.0));
  // Celebrations with f.legs at 0 keep the clip's legs, and then the pelvis is not moved either.
  const float lw = w * float(f.legs);
  if (lw > 0.0f) {
    for (const Limbs& b : side_) {
      set_global_q(b.thigh, rx(float(f.hip)) * rest_q(b.thigh), lw);
      set_global_q(b.calf, rx(float(f.hip + f.knee)) * rest_q(b.calf), lw);
      set_global_q(b.foot, rx(float(f.hip + f.knee + f.ankle)) * rest_q(b.foot), lw);
    }
  }
  if (f.lean != 0.0) {
    turn_global(spine_01_, rx(float(0.5 * f.lean)), w);
    turn_global(spine_02_, rx(float(0.5 * f.lean)), w);
  }
  const Limbs &l = side_[0], &r = side_[1];
  set_global_q(l.upperarm, aim_q(l.upperarm, l.lowerarm, to_glm(f.ua_l)), w);
  set_global_q(l.lowerarm, aim_q(l.lowerarm, l.hand, to_glm(f.la_l)), w);
  set_global_q(r.upperarm, aim_q(r.upperarm, r.lowerarm, to_glm(f.ua_r)), w);
  set_global_q(r.lowerarm, aim_q(r.lowerarm, r.hand, to_glm(f.la_r)), w);
  turn_global(head_, rx(float(f.head)), w);
  // Must follow the arms and head: they are set to global directions, so an earlier roll would be
  // cancelled in the arms. Done last, it tilts the whole upper body together.
  if (f.roll != 0.0) turn_global(spine_01_, rz(float(f.roll)), w);
  if (lw > 0.0f) {
    const float feet = rest_foot_y() - std::min(bone_pos(l.foot).y, bone_pos(r.foot).y);
    const float knees = KNEE_Y - std::min(bone_pos(l.calf).y, bone_pos(r.calf).y);
    const float kneel = float(f.kneel);
    // kneel blends between standing on the lower foot and resting the lower knee at KNEE_Y. With
    // feet = -0.1, knees = -0.4 and kneel = 0.5 the pelvis goes down by 0.25.
    shift_pelvis({0.0f, ((1.0f - kneel) * feet + kneel * knees) * lw, 0.0f});
  }
}

}  // namespace zp
