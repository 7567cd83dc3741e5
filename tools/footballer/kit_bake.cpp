#include "kit_bake.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "rig.hpp"

namespace zp::footballer {
namespace {

// The kit-region rule, kept here until the shared one lands in the pitch library.
constexpr float kSlope = 5.0f, kNeckTilt = 0.45f, kNeckR = 0.06f, kShoulderSlope = 0.9f;

struct Landmarks {
  float waist_y, neck_y, neck_z, sleeve_x, wrist_x, shorts_y, sock_y, boot_y;
};

Landmarks landmarks(const std::map<std::string, glm::vec3>& b) {
  Landmarks l{};
  l.waist_y = b.at("pelvis").y + 0.35f * (b.at("spine_01").y - b.at("pelvis").y);
  l.neck_y = b.at("neck_01").y - 0.035f;
  l.neck_z = b.at("neck_01").z;
  l.sleeve_x = 0.5f * (b.at("upperarm_l").x + b.at("lowerarm_l").x);
  l.wrist_x = b.at("hand_l").x - 0.025f;
  l.shorts_y = b.at("thigh_l").y + 0.45f * (b.at("calf_l").y - b.at("thigh_l").y);
  l.sock_y = b.at("calf_l").y - 0.09f;
  l.boot_y = b.at("foot_l").y + 0.045f;
  return l;
}

bool starts(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

enum class Part { Head, Leg, Arm, Torso };

Part part_of(const std::string& bone) {
  if (bone == "Head" || bone == "neck_01") return Part::Head;
  for (const char* p : {"thigh", "calf", "foot", "ball"})
    if (starts(bone, p)) return Part::Leg;
  for (const char* p : {"upperarm", "lowerarm", "hand", "index", "middle", "ring", "pinky", "thumb"})
    if (starts(bone, p)) return Part::Arm;
  return Part::Torso;
}

float soft(float d) { return std::clamp(0.5f + kSlope * d, 0.0f, 1.0f); }

std::array<float, 6> masks(const glm::vec3& p, Part part, const Landmarks& lm) {
  const float ax = std::abs(p.x);
  const float dz = p.z - lm.neck_z;
  const float r = std::sqrt(p.x * p.x + dz * dz);
  const float d_neck = lm.neck_y + kShoulderSlope * std::max(r - kNeckR, 0.0f) - p.y - kNeckTilt * std::max(dz, 0.0f);
  const float body = std::min(p.y - lm.waist_y, d_neck);
  float shirt = body, shirt_long = body, gloves = -1;
  if (part == Part::Arm) {
    shirt = std::min(body, lm.sleeve_x - ax);
    shirt_long = std::min(body, lm.wrist_x - ax);
    gloves = ax - lm.wrist_x;
  }
  float shorts = -1, socks = -1, boots = -1;
  if (part == Part::Torso || part == Part::Leg) shorts = std::min(lm.waist_y - p.y, p.y - lm.shorts_y);
  if (part == Part::Leg) {
    socks = std::min(lm.sock_y - p.y, p.y - lm.boot_y);
    boots = lm.boot_y - p.y;
  }
  return {soft(shirt), soft(shirt_long), soft(gloves), soft(shorts), soft(socks), soft(boots)};
}

}  // namespace

std::vector<std::array<float, 6>> bake_kit_masks(const std::vector<glm::vec3>& positions,
                                                 const std::vector<std::string>& bones) {
  std::map<std::string, glm::vec3> rest;
  for (const RigBone& b : rig_bones()) rest[b.name] = b.head;
  const Landmarks lm = landmarks(rest);
  std::vector<std::array<float, 6>> out(positions.size());
  for (std::size_t i = 0; i < positions.size(); ++i) out[i] = masks(positions[i], part_of(bones[i]), lm);
  return out;
}

}  // namespace zp::footballer
