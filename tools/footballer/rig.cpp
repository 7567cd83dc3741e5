/*
 * Lays out the footballer's bones as absolute head positions and turns them into an engine
 * skeleton. The list is built on first use and then shared by reference; the skeleton builder
 * walks it in order and subtracts the parent's head to get a local offset. This relies on parents
 * coming before their children and on the skeleton numbering bones in list order, because the
 * index it finds for a parent is also used on the list.
 */
#include "rig.hpp"

#include <cmath>

namespace zp::footballer {
namespace {

std::vector<RigBone> make() {
  std::vector<RigBone> b;
  auto add = [&](std::string n, std::string p, glm::vec3 h) { b.push_back({std::move(n), std::move(p), h}); };
  add("pelvis", "", {0, 1.00f, -0.01f});
  add("spine_01", "pelvis", {0, 1.08f, -0.015f});
  add("spine_02", "spine_01", {0, 1.20f, -0.02f});
  add("spine_03", "spine_02", {0, 1.33f, -0.03f});
  add("neck_01", "spine_03", {0, 1.50f, -0.035f});
  add("Head", "neck_01", {0, 1.60f, -0.02f});
  const float hip_y = 0.981f, knee_y = hip_y - THIGH, ankle_y = knee_y - SHIN;
  const glm::vec3 d = arm_dir_left();
  for (int s = 0; s < 2; ++s) {
    const float sx = s == 0 ? 1.0f : -1.0f;  // left is +x
    const std::string sf = s == 0 ? "_l" : "_r";
    const glm::vec3 m(sx, 1, 1);
    add("thigh" + sf, "pelvis", {sx * 0.095f, hip_y, 0.0f});
    add("calf" + sf, "thigh" + sf, {sx * 0.095f, knee_y, 0.0f});
    add("foot" + sf, "calf" + sf, {sx * 0.095f, ankle_y, 0.0f});
    // The foot slopes down from the ankle: with the ankle at y = 0.095, the ball lands near y =
    // 0.024 and z = 0.142, FOOT away from it.
    add("ball" + sf, "foot" + sf, {sx * 0.095f, ankle_y - FOOT * std::sin(FOOT_REST), FOOT * std::cos(FOOT_REST)});
    const glm::vec3 sh(sx * 0.185f, 1.43f, -0.04f);
    // Mirroring flips x only, so both arms drop by the same angle.
    const glm::vec3 dm = d * m;
    const glm::vec3 el = sh + 0.29f * dm, wr = el + 0.26f * dm;
    add("upperarm" + sf, "spine_03", sh);
    add("lowerarm" + sf, "upperarm" + sf, el);
    add("hand" + sf, "lowerarm" + sf, wr);
    // Fingers: knuckles across the hand (palm down at rest, thumb forwards).
    const char* names[4] = {"index", "middle", "ring", "pinky"};
    const float across[4] = {0.026f, 0.008f, -0.01f, -0.026f};
    const float seg[4][3] = {
        {0.040f, 0.026f, 0.021f}, {0.044f, 0.028f, 0.022f}, {0.041f, 0.027f, 0.021f}, {0.032f, 0.021f, 0.018f}};
    const float reach[4] = {0.088f, 0.09f, 0.087f, 0.08f};
    for (int f = 0; f < 4; ++f) {
      glm::vec3 p = wr + reach[f] * dm + glm::vec3(0, 0, across[f]);
      std::string parent = "hand" + sf;
      for (int k = 0; k < 3; ++k) {
        const std::string n = std::string(names[f]) + "_0" + std::to_string(k + 1) + sf;
        add(n, parent, p);
        // The next joint hangs from this one, giving the chain hand, index_01_l, index_02_l,
        // index_03_l.
        parent = n;
        p += seg[f][k] * dm;
      }
    }
    glm::vec3 tdir = glm::normalize(glm::vec3(0.72f, -0.28f, 0.62f) * m);
    glm::vec3 p = wr + 0.022f * dm + glm::vec3(0, -0.012f, 0.022f);
    std::string parent = "hand" + sf;
    const float tseg[3] = {0.038f, 0.032f, 0.027f};
    for (int k = 0; k < 3; ++k) {
      const std::string n = "thumb_0" + std::to_string(k + 1) + sf;
      add(n, parent, p);
      parent = n;
      p += tseg[k] * tdir;
    }
  }
  return b;
}

}  // namespace

glm::vec3 arm_dir_left() {
  const float a = 10.0f * 3.14159265f / 180.0f;
  return {std::cos(a), -std::sin(a), 0.0f};
}

const std::vector<RigBone>& rig_bones() {
  static const std::vector<RigBone> bones = make();
  return bones;
}

eng::Skeleton build_skeleton() {
  eng::Skeleton sk;
  for (const RigBone& b : rig_bones()) {
    const int parent = b.parent.empty() ? -1 : sk.find_bone(b.parent);
    eng::BonePose rest;
    // Plain subtraction is enough because no parent is rotated at rest: spine_01 gets (0, 0.08,
    // -0.005) from the pelvis.
    rest.position = parent < 0 ? b.head : b.head - rig_bones()[parent].head;
    sk.add_bone(b.name, parent, rest);
  }
  return sk;
}

}  // namespace zp::footballer
