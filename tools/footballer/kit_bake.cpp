/*
 * Evaluates the kit regions at each rest-pose vertex and returns six floats per vertex. The
 * landmarks are derived once from the rig's bone heads and shared by all vertices.
 */
#include "kit_bake.hpp"

#include <stdexcept>

#include "pitch/math/kit_regions.hpp"
#include "rig.hpp"

namespace zp::footballer {

// `bones` runs parallel to `positions` and needs an entry for each vertex.
std::vector<std::array<float, 6>> bake_kit_masks(const std::vector<glm::vec3>& positions,
                                                 const std::vector<std::string>& bones) {
  BonePositions rest;
  for (const RigBone& b : rig_bones()) rest[b.name] = Vec3{b.head.x, b.head.y, b.head.z};
  const std::optional<BodyLandmarks> lm = KitRegions::landmarks(rest);
  if (!lm) throw std::logic_error("the rig lacks a kit-region landmark bone");
  std::vector<std::array<float, 6>> out(positions.size());
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const glm::vec3& p = positions[i];
    const RegionMasks m = KitRegions::masks(Vec3{p.x, p.y, p.z}, KitRegions::part_of(bones[i]), *lm);
    // write_model relies on this order: the first three go to _KITMASK_A, the rest to _KITMASK_B.
    out[i] = {static_cast<float>(m.shirt),  static_cast<float>(m.shirt_long), static_cast<float>(m.gloves),
              static_cast<float>(m.shorts), static_cast<float>(m.socks),      static_cast<float>(m.boots)};
  }
  return out;
}

}  // namespace zp::footballer
