#pragma once
// Which kit region (shirt, gloves, shorts, socks, boots, skin) a point of the
// footballer's rest-pose surface belongs to, as soft masks across boundaries.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "pitch/math/vec3.hpp"

namespace zp {

struct BodyLandmarks {
  double waist_y = 0.0;
  double neck_y = 0.0;
  double neck_z = 0.0;
  double sleeve_x = 0.0;
  double wrist_x = 0.0;
  double shorts_y = 0.0;
  double sock_y = 0.0;
  double boot_y = 0.0;
  friend bool operator==(const BodyLandmarks&, const BodyLandmarks&) = default;
};

struct RegionMasks {
  double shirt = 0.0;
  double shirt_long = 0.0;
  double gloves = 0.0;
  double shorts = 0.0;
  double socks = 0.0;
  double boots = 0.0;
  friend bool operator==(const RegionMasks&, const RegionMasks&) = default;
};

enum class BodyPart : unsigned char { Head, Leg, Arm, Torso };
std::string_view to_string(BodyPart p);

// Rest positions by bone name, in the skeleton frame (+x the player's left).
using BonePositions = std::map<std::string, Vec3, std::less<>>;

class KitRegions {
 public:
  static constexpr double SLOPE = 5.0;
  static constexpr double NECK_TILT = 0.45;
  static constexpr double NECK_R = 0.06;
  static constexpr double SHOULDER_SLOPE = 0.9;
  // The bones landmarks() reads.
  static constexpr std::string_view BONES[] = {"pelvis", "spine_01",   "neck_01",    "thigh_l", "calf_l",
                                               "foot_l", "upperarm_l", "lowerarm_l", "hand_l"};

  // Nothing when one of BONES is missing.
  static std::optional<BodyLandmarks> landmarks(const BonePositions& rest);
  static BodyPart part_of(std::string_view bone);
  static RegionMasks masks(Vec3 p, BodyPart part, const BodyLandmarks& lm);
  // "boots", "socks", "shorts", "gloves", "shirt" or "skin". The keeper wears
  // long sleeves and gloves, the outfield player short sleeves and bare hands.
  static std::string_view region_name(const RegionMasks& m, bool keeper = false);
  // 0.5 on the boundary, 1 from 0.1 m inside, 0 from 0.1 m outside.
  static double soft(double d) { return clamp01(0.5 + SLOPE * d); }
};

}  // namespace zp
