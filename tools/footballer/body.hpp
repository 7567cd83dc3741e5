// The footballer's surfaces built from rounded primitives per bone.
#pragma once

#include <array>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "mesher.hpp"

namespace zp::footballer {

// A mesh ready for the file: rest-pose positions in the skeleton frame, up to four bone
// influences per vertex (weights sum to 1), UVs, and the kit masks for the body.
struct SkinnedMesh {
  std::string name;
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> normals;
  std::vector<glm::vec2> uv;
  std::vector<glm::u16vec4> joints;
  std::vector<glm::vec4> weights;
  std::vector<std::array<float, 6>> kit_masks;  // body only: shirt, shirt_long, gloves, shorts, socks, boots
  std::vector<std::uint32_t> indices;
};

struct BodyOptions {
  float cell = 0.0065f;          // grid cell of the first, fine surface, metres
  std::size_t triangles = 9000;  // budget after decimation
  float max_edge = 0.045f;       // no edge longer than this after decimation, metres
  std::string name = "Body";
};

// The detail for a figure far from the camera: a third of the triangles, the same surface,
// skin, UVs and kit masks. The game draws it where the figure is small on screen.
inline BodyOptions far_body_options() {
  BodyOptions o;
  o.triangles = 3000;
  o.max_edge = 0.09f;
  o.name = "BodyFar";
  return o;
}

SkinnedMesh build_body(const BodyOptions& opt = {});
// far: the piece for a figure far from the camera ("…Far"), drawn with BodyFar: about a
// third of the triangles, which at that size are still under a pixel or two.
SkinnedMesh build_hair(bool parted, bool far = false);
SkinnedMesh build_eyebrows(bool far = false);
SkinnedMesh build_eyes(bool far = false);

}  // namespace zp::footballer
