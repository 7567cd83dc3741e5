/*
 * Reads bone positions, rotations and directions in the skeleton's own space, so a world target
 * must first be brought through the inverse world transform. Callers pose the skeleton before
 * measuring. The comparisons return an AssertionResult, so a failing EXPECT_TRUE prints the
 * measured values.
 */
#pragma once
// The generated footballer (from the game data) and small helpers for pose tests.
#include <cmath>
#include <memory>

#include <gtest/gtest.h>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "pitch/players/footballer.hpp"

namespace zp::test {

// ADD_FAILURE records a failed load but does not stop the test, and null is still returned, so
// callers must ASSERT_TRUE the pointer first.
inline std::shared_ptr<const FootballerAssets> assets() {
  auto a = FootballerAssets::shared();
  if (!a) ADD_FAILURE() << "the footballer assets did not load";
  return a;
}

inline glm::vec3 pos_of(const eng::Skeleton& s, int i) { return glm::vec3(s.bone_global_pose(i)[3]); }
inline glm::vec3 pos_of(const eng::Skeleton& s, const char* name) { return pos_of(s, s.find_bone(name)); }
inline glm::vec3 rest_pos(const eng::Skeleton& s, const char* name) {
  return glm::vec3(s.bone_global_rest(s.find_bone(name))[3]);
}
inline glm::quat rot_of(const eng::Skeleton& s, int i) {
  return glm::normalize(glm::quat_cast(glm::mat3(s.bone_global_pose(i))));
}
// Unit direction from a bone's origin to its child's.
inline glm::vec3 dir_of(const eng::Skeleton& s, const char* bone, const char* child) {
  return glm::normalize(pos_of(s, child) - pos_of(s, bone));
}
// Same rotation, either sign.
inline ::testing::AssertionResult same_rotation(const glm::quat& a, const glm::quat& b, float tol = 1e-4f) {
  // The dot of unit quaternions is the cosine of half the angle between them, so the default tol
  // passes about 0.028 rad.
  const float d = std::abs(glm::dot(glm::normalize(a), glm::normalize(b)));
  if (d >= 1.0f - tol) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "rotations differ by " << 2.0f * std::acos(std::min(d, 1.0f)) << " rad";
}
inline ::testing::AssertionResult near_vec(glm::vec3 got, glm::vec3 want, float tol = 1e-4f) {
  // Inclusive, so a tol of 0 accepts only an exact match.
  if (glm::length(got - want) <= tol) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got (" << got.x << ", " << got.y << ", " << got.z << ") want (" << want.x
                                       << ", " << want.y << ", " << want.z << ")";
}

}  // namespace zp::test
