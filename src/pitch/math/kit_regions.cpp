/*
 * Sorts points of the resting body into pieces of clothing. landmarks() derives the boundary
 * positions from a few bones, part_of() tells which body part a bone belongs to, and masks()
 * combines both into soft weights that region_name() reduces to one name.
 */
#include "pitch/math/kit_regions.hpp"

#include <cmath>

namespace zp {

std::string_view to_string(BodyPart p) {
  switch (p) {
    case BodyPart::Head: return "head";
    case BodyPart::Leg: return "leg";
    case BodyPart::Arm: return "arm";
    case BodyPart::Torso: break;
  }
  return "torso";
}

std::optional<BodyLandmarks> KitRegions::landmarks(const BonePositions& rest) {
  Vec3 b[std::size(BONES)];
  for (std::size_t i = 0; i < std::size(BONES); ++i) {
    auto it = rest.find(BONES[i]);
    if (it == rest.end()) return std::nullopt;
    b[i] = it->second;
  }
  // Relies on the order of BONES; a change there must be made here too.
  const Vec3 &pelvis = b[0], &spine = b[1], &neck = b[2], &thigh = b[3], &calf = b[4], &foot = b[5], &upperarm = b[6],
             &lowerarm = b[7], &hand = b[8];
  BodyLandmarks lm;
  lm.waist_y = pelvis.y + 0.35 * (spine.y - pelvis.y);
  lm.neck_y = neck.y - 0.035;
  lm.neck_z = neck.z;
  // Left-side bones are enough, because masks() compares against the absolute x.
  lm.sleeve_x = 0.5 * (upperarm.x + lowerarm.x);
  lm.wrist_x = hand.x - 0.025;
  lm.shorts_y = thigh.y + 0.45 * (calf.y - thigh.y);
  lm.sock_y = calf.y - 0.09;
  lm.boot_y = foot.y + 0.045;
  return lm;
}

BodyPart KitRegions::part_of(std::string_view bone) {
  if (bone == "Head" || bone == "neck_01") return BodyPart::Head;
  for (std::string_view p : {"thigh", "calf", "foot", "ball"})
    if (bone.starts_with(p)) return BodyPart::Leg;
  for (std::string_view p : {"upperarm", "lowerarm", "hand", "index", "middle", "ring", "pinky", "thumb"})
    if (bone.starts_with(p)) return BodyPart::Arm;
  return BodyPart::Torso;
}

RegionMasks KitRegions::masks(Vec3 p, BodyPart part, const BodyLandmarks& lm) {
  const double ax = std::abs(p.x);
  const double dz = p.z - lm.neck_z;
  const double r = std::sqrt(p.x * p.x + dz * dz);
  // Distances are positive inside. The collar height rises by 0.9 per unit beyond NECK_R, which
  // keeps the shoulders covered, and drops by 0.45 per unit towards +z.
  const double d_neck = lm.neck_y + SHOULDER_SLOPE * std::max(r - NECK_R, 0.0) - p.y - NECK_TILT * std::max(dz, 0.0);
  const double body = std::min(p.y - lm.waist_y, d_neck);

  // -1 lies far enough outside for soft() to return 0; taking the minimum of two distances keeps
  // what is inside both.
  double shirt = body, shirt_long = body, gloves = -1.0;
  if (part == BodyPart::Arm) {
    shirt = std::min(body, lm.sleeve_x - ax);
    shirt_long = std::min(body, lm.wrist_x - ax);
    gloves = ax - lm.wrist_x;
  }
  double shorts = -1.0, socks = -1.0, boots = -1.0;
  // Shorts span the torso and the legs, so both parts are tested.
  if (part == BodyPart::Torso || part == BodyPart::Leg) shorts = std::min(lm.waist_y - p.y, p.y - lm.shorts_y);
  if (part == BodyPart::Leg) {
    socks = std::min(lm.sock_y - p.y, p.y - lm.boot_y);
    boots = lm.boot_y - p.y;
  }
  return {soft(shirt), soft(shirt_long), soft(gloves), soft(shorts), soft(socks), soft(boots)};
}

std::string_view KitRegions::region_name(const RegionMasks& m, bool keeper) {
  if (m.boots > 0.5) return "boots";
  if (m.socks > 0.5) return "socks";
  if (m.shorts > 0.5) return "shorts";
  if (keeper && m.gloves > 0.5) return "gloves";
  // A mask of exactly 0.5 does not count, so a point right on a boundary goes to a later test or
  // to skin.
  if ((keeper ? m.shirt_long : m.shirt) > 0.5) return "shirt";
  return "skin";
}

}  // namespace zp
