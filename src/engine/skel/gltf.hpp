// Reads a binary glTF 2.0 file into engine-neutral records: nodes, one skeleton (from the
// first skin), meshes with skinning and kit-mask attributes, and animation clips.
//
// Conventions of our assets:
// - Skinned vertices are in the skeleton frame (the frame of the root joint's parent).
// - JOINTS_0 are rewritten from skin-joint indices to bone indices of `skeleton`.
// - Custom attributes "_KITMASK_A" (shirt, shirt_long, gloves) and "_KITMASK_B"
//   (shorts, socks, boots), each VEC3 float, carry the baked kit-region masks.
// - A clip loops when the animation's extras has {"loop": true}; without that key, when
//   its name ends in "_Loop".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/skel/clip.hpp"
#include "engine/skel/skeleton.hpp"

namespace zp::eng {

struct GltfNode {
  std::string name;
  int parent = -1;
  BonePose local;
  int mesh = -1;  // first index into GltfScene::meshes of this node's primitives, or -1
  int bone = -1;  // bone index when the node is a joint
};

struct MeshData {
  std::string name;  // the node's name
  int node = -1;
  bool skinned = false;
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> normals;
  std::vector<glm::vec4> tangents;
  std::vector<glm::vec2> uv0;
  std::vector<glm::u16vec4> joints;  // bone indices
  std::vector<glm::vec4> weights;
  std::vector<glm::vec3> kit_mask_a;
  std::vector<glm::vec3> kit_mask_b;
  std::vector<std::uint32_t> indices;

  std::size_t triangle_count() const { return indices.size() / 3; }
};

struct GltfScene {
  std::vector<GltfNode> nodes;
  Skeleton skeleton;
  std::vector<int> bone_node;  // bone index -> node index
  std::vector<MeshData> meshes;
  std::vector<Clip> clips;

  int find_node(const std::string& name) const;
  const MeshData* find_mesh(const std::string& name) const;
  const Clip* find_clip(const std::string& name) const;
};

struct GltfLoadResult {
  bool ok = false;
  std::string error;  // set when !ok
  GltfScene scene;
};

GltfLoadResult load_glb(const std::string& path);
GltfLoadResult load_glb_memory(const std::vector<unsigned char>& bytes);

}  // namespace zp::eng
