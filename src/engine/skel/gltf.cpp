/*
 * Turns a parsed glTF model into a GltfScene, rejecting inconsistent data on the way. Both load
 * functions parse with tinygltf and pass the model to convert, which runs four readers in a fixed
 * order: nodes, skeleton, meshes, clips. The skeleton needs the parent links and local poses from
 * the nodes, and the meshes need the joint-to-bone map from the skeleton. Accessor data passes
 * through read_floats or read_indices, where ranges are checked before bytes are copied. A reader
 * reports failure by throwing, and convert turns that into an error text and an empty scene.
 */
#include "engine/skel/gltf.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <tiny_gltf.h>

namespace zp::eng {
namespace {

// Thrown by the readers and caught in convert as std::exception, so its message ends up in
// GltfLoadResult::error.
struct LoadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Bytes per component. Zero marks a type that is not handled, which read_floats turns into an
// error.
int component_size(int type) {
  switch (type) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT: return 4;
    default: return 0;
  }
}

// Zero for other shapes such as MAT2 never equals the count a caller asks for, so read_floats
// rejects them too.
int component_count(int type) {
  switch (type) {
    case TINYGLTF_TYPE_SCALAR: return 1;
    case TINYGLTF_TYPE_VEC2: return 2;
    case TINYGLTF_TYPE_VEC3: return 3;
    case TINYGLTF_TYPE_VEC4: return 4;
    case TINYGLTF_TYPE_MAT4: return 16;
    default: return 0;
  }
}

// Reads any accessor as floats (normalised integers scaled to 0..1 / -1..1), with every
// byte range checked against its buffer.
std::vector<float> read_floats(const tinygltf::Model& m, int index, int want_components) {
  if (index < 0 || index >= static_cast<int>(m.accessors.size())) throw LoadError("bad accessor index");
  const tinygltf::Accessor& a = m.accessors[index];
  if (a.sparse.isSparse) throw LoadError("sparse accessors are not supported");
  const int comps = component_count(a.type);
  const int csize = component_size(a.componentType);
  if (comps != want_components || csize == 0) throw LoadError("accessor has an unexpected type");
  // Ranges are checked before anything is allocated, so a lying count cannot exhaust memory.
  if (a.bufferView < 0) {
    // No buffer bounds the count here, so a fixed cap of 16,777,216 elements does.
    if (a.count > (1u << 24)) throw LoadError("accessor without data is too long");
    return std::vector<float>(a.count * comps, 0.0f);  // all zeros by the format's rule
  }
  if (a.bufferView >= static_cast<int>(m.bufferViews.size())) throw LoadError("bad buffer view");
  const tinygltf::BufferView& v = m.bufferViews[a.bufferView];
  if (v.buffer < 0 || v.buffer >= static_cast<int>(m.buffers.size())) throw LoadError("bad buffer");
  const std::vector<unsigned char>& data = m.buffers[v.buffer].data;
  const std::size_t elem = static_cast<std::size_t>(comps) * csize;
  // A stride of 0 means tightly packed elements. Interleaved data sets it, for example 32 when a
  // 12-byte position shares its vertex with 20 bytes of other attributes.
  const std::size_t stride = v.byteStride ? v.byteStride : elem;
  const std::size_t start = v.byteOffset + a.byteOffset;
  if (a.count > 0) {
    // Dividing first bounds the count before it is multiplied by the stride below. The + 1 admits
    // a last element without its padding: two 12-byte elements at stride 20 fill 32 bytes, and 32
    // / 20 + 1 = 2.
    if (a.count > data.size() / std::max<std::size_t>(stride, 1) + 1) throw LoadError("accessor runs past its buffer");
    // The last element needs only its own bytes, not a whole stride: stride 20, element size 12
    // and count 2 end 32 bytes after start.
    const std::size_t end = start + stride * (a.count - 1) + elem;
    if (end > v.byteOffset + v.byteLength || end > data.size()) throw LoadError("accessor runs past its buffer");
  }
  std::vector<float> out(a.count * comps, 0.0f);
  for (std::size_t i = 0; i < a.count; ++i) {
    const unsigned char* p = data.data() + start + i * stride;
    for (int c = 0; c < comps; ++c) {
      const unsigned char* q = p + c * csize;
      float f = 0.0f;
      switch (a.componentType) {
        // memcpy because the address need not be aligned for the component type; the wider integer
        // cases do the same.
        case TINYGLTF_COMPONENT_TYPE_FLOAT: std::memcpy(&f, q, 4); break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: f = a.normalized ? *q / 255.0f : *q; break;
        case TINYGLTF_COMPONENT_TYPE_BYTE: {
          const auto s = static_cast<signed char>(*q);
          // The signed range is lopsided: -128 / 127 is about -1.008, so the lowest value is
          // clamped to -1. The 16-bit case clamps -32768 for the same reason.
          f = a.normalized ? std::max(s / 127.0f, -1.0f) : s;
          break;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
          std::uint16_t u;
          std::memcpy(&u, q, 2);
          f = a.normalized ? u / 65535.0f : u;
          break;
        }
        case TINYGLTF_COMPONENT_TYPE_SHORT: {
          std::int16_t s;
          std::memcpy(&s, q, 2);
          f = a.normalized ? std::max(s / 32767.0f, -1.0f) : s;
          break;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
          std::uint32_t u;
          std::memcpy(&u, q, 4);
          f = static_cast<float>(u);
          break;
        }
      }
      out[i * comps + c] = f;
    }
  }
  return out;
}

// Full 32-bit indices are copied directly with the same range checks as read_floats; other
// component types go through read_floats. A bad accessor, view or buffer index makes at() throw,
// which convert also catches.
std::vector<std::uint32_t> read_indices(const tinygltf::Model& m, int index) {
  const tinygltf::Accessor& a = m.accessors.at(index);
  if (a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) {
    // Exact: floats cannot hold every 32-bit index.
    const tinygltf::BufferView& v = m.bufferViews.at(a.bufferView);
    const std::vector<unsigned char>& data = m.buffers.at(v.buffer).data;
    const std::size_t stride = v.byteStride ? v.byteStride : 4;
    const std::size_t start = v.byteOffset + a.byteOffset;
    if (a.count > data.size() / stride + 1) throw LoadError("index accessor runs past its buffer");
    if (a.count > 0 && (start + stride * (a.count - 1) + 4 > data.size() ||
                        start + stride * (a.count - 1) + 4 > v.byteOffset + v.byteLength))
      throw LoadError("index accessor runs past its buffer");
    std::vector<std::uint32_t> out(a.count);
    for (std::size_t i = 0; i < a.count; ++i) std::memcpy(&out[i], data.data() + start + i * stride, 4);
    return out;
  }
  // Unsigned 8- and 16-bit values stay far below 2^24, so they survive the trip through float
  // exactly.
  const std::vector<float> f = read_floats(m, index, 1);
  std::vector<std::uint32_t> out(f.size());
  for (std::size_t i = 0; i < f.size(); ++i) out[i] = static_cast<std::uint32_t>(f[i]);
  return out;
}

// Regroups a flat array into vectors of N components, so 12 floats with N = 3 give 4 vectors. N
// must match both V and the component count passed to read_floats; a remainder would be dropped.
template <class V, int N>
std::vector<V> as_vectors(const std::vector<float>& f) {
  std::vector<V> out(f.size() / N);
  for (std::size_t i = 0; i < out.size(); ++i)
    for (int c = 0; c < N; ++c) out[i][c] = f[i * N + c];
  return out;
}

// A 16-element matrix takes precedence and is split into position, rotation and scale. Otherwise
// each part that is present overrides the BonePose default, and absent parts keep it.
BonePose node_pose(const tinygltf::Node& n) {
  BonePose p;
  if (n.matrix.size() == 16) {
    glm::mat4 m;
    // glTF and glm both store matrices by column, so element 13 lands in m[3][1], the y of the
    // translation.
    for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = static_cast<float>(n.matrix[i]);
    p.position = glm::vec3(m[3]);
    // The length of each basis column is its scale. Dividing it out leaves unit axes for
    // quat_cast: a column (0, 2, 0) gives scale 2 and axis (0, 1, 0).
    p.scale = glm::vec3(glm::length(glm::vec3(m[0])), glm::length(glm::vec3(m[1])), glm::length(glm::vec3(m[2])));
    glm::mat3 r(glm::vec3(m[0]) / p.scale.x, glm::vec3(m[1]) / p.scale.y, glm::vec3(m[2]) / p.scale.z);
    p.rotation = glm::normalize(glm::quat_cast(r));
    return p;
  }
  if (n.translation.size() == 3) p.position = glm::vec3(n.translation[0], n.translation[1], n.translation[2]);
  // glm's constructor takes w first, hence index 3 leads.
  if (n.rotation.size() == 4)  // glTF order x, y, z, w
    p.rotation = glm::normalize(glm::quat(static_cast<float>(n.rotation[3]), static_cast<float>(n.rotation[0]),
                                          static_cast<float>(n.rotation[1]), static_cast<float>(n.rotation[2])));
  if (n.scale.size() == 3) p.scale = glm::vec3(n.scale[0], n.scale[1], n.scale[2]);
  return p;
}

// Node indices stay those of the file, so joints, children and animation targets can be used
// directly as indices into s.nodes. Children lists are inverted into parent links, and the walks
// up the tree in later readers rely on the checks made here.
void read_nodes(const tinygltf::Model& m, GltfScene& s) {
  s.nodes.resize(m.nodes.size());
  for (std::size_t i = 0; i < m.nodes.size(); ++i) {
    s.nodes[i].name = m.nodes[i].name;
    s.nodes[i].local = node_pose(m.nodes[i]);
  }
  for (std::size_t i = 0; i < m.nodes.size(); ++i)
    for (int c : m.nodes[i].children) {
      // A parent that is already set means the node has two parents or is listed twice.
      if (c < 0 || c >= static_cast<int>(m.nodes.size()) || s.nodes[c].parent != -1 || c == static_cast<int>(i))
        throw LoadError("node tree is not a tree");
      s.nodes[c].parent = static_cast<int>(i);
    }
  // A cycle would make some node its own ancestor.
  for (std::size_t i = 0; i < s.nodes.size(); ++i) {
    // A chain without repeats has fewer ancestors than there are nodes, so a longer walk must be
    // going round. Rejecting it here is what lets depth and read_skeleton loop until they meet -1.
    int p = s.nodes[i].parent;
    for (std::size_t steps = 0; p >= 0; ++steps, p = s.nodes[p].parent)
      if (steps > s.nodes.size()) throw LoadError("node tree has a cycle");
  }
}

// Number of ancestors, 0 for a root.
int depth(const GltfScene& s, int n) {
  int d = 0;
  for (int p = s.nodes[n].parent; p >= 0; p = s.nodes[p].parent) ++d;
  return d;
}

// The skin's joints become bones, parents first; returns skin-joint -> bone.
std::vector<int> read_skeleton(const tinygltf::Model& m, GltfScene& s) {
  // Only the first skin is read. Without one the map stays empty, which read_meshes takes as
  // having no skin.
  if (m.skins.empty()) return {};
  const tinygltf::Skin& skin = m.skins[0];
  std::vector<int> order(skin.joints.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (skin.joints[k] < 0 || skin.joints[k] >= static_cast<int>(s.nodes.size())) throw LoadError("bad joint node");
    order[k] = static_cast<int>(k);
  }
  // An ancestor has a smaller depth than its descendants, so sorting by depth puts parents first,
  // as add_bone requires. Joints at depths 3, 1, 2 are taken in the order 1, 2, 0. The stable sort
  // keeps the skin's order among equals.
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return depth(s, skin.joints[a]) < depth(s, skin.joints[b]); });
  std::vector<float> ibm;
  if (skin.inverseBindMatrices >= 0) {
    ibm = read_floats(m, skin.inverseBindMatrices, 16);
    if (ibm.size() < skin.joints.size() * 16) throw LoadError("too few inverse bind matrices");
  }
  std::vector<int> joint_to_bone(skin.joints.size(), -1);
  for (int k : order) {
    const int node = skin.joints[k];
    // A node holds one bone index, so a second entry for it would overwrite the first.
    if (s.nodes[node].bone >= 0) throw LoadError("joint listed twice");
    // Parent bone: the nearest joint ancestor (joints are taken parents first, so it has its
    // bone already); nodes in between fold into the rest pose.
    int p = s.nodes[node].parent;
    while (p >= 0 && s.nodes[p].bone < 0) p = s.nodes[p].parent;
    const int parent_bone = p >= 0 ? s.nodes[p].bone : -1;
    BonePose pose = s.nodes[node].local;
    // Runs only when non-joint nodes lie between the joint and its parent bone. A root bone skips
    // it, so transforms above the root joint stay out of the skeleton.
    if (parent_bone >= 0 && s.nodes[node].parent != p) {
      glm::mat4 rest = s.nodes[node].local.matrix();
      // Climbing towards p, each higher transform is multiplied on the left: for p > A > B > joint
      // the result is A * B * joint, the joint's placement relative to p.
      for (int q = s.nodes[node].parent; q != p; q = s.nodes[q].parent) rest = s.nodes[q].local.matrix() * rest;
      pose.position = glm::vec3(rest[3]);
      pose.rotation = glm::normalize(glm::quat_cast(glm::mat3(rest)));
    }
    // add_bone refuses empty names, so an unnamed node 7 becomes "joint_7". It also throws on
    // duplicate names, which makes the whole load fail.
    const int bone = s.skeleton.add_bone(
        s.nodes[node].name.empty() ? "joint_" + std::to_string(node) : s.nodes[node].name, parent_bone, pose);
    s.nodes[node].bone = bone;
    // Pushed in step with add_bone, so position in bone_node equals the bone index.
    s.bone_node.push_back(node);
    joint_to_bone[k] = bone;
    if (!ibm.empty()) {
      glm::mat4 mat;
      // The matrices are in skin-joint order, so k selects the source while bone selects the
      // destination.
      for (int i = 0; i < 16; ++i) mat[i / 4][i % 4] = ibm[k * 16 + i];
      s.skeleton.set_inverse_bind(bone, mat);
    } else {
      // By the glTF rule, missing matrices mean identity. This replaces the inverse that add_bone
      // derived from the rest pose.
      s.skeleton.set_inverse_bind(bone, glm::mat4(1.0f));
    }
  }
  return joint_to_bone;
}

// Emits one MeshData per primitive of each node with a mesh, so a mesh used by two nodes is stored
// twice. Relies on node indices from read_nodes and on the bone map from read_skeleton.
void read_meshes(const tinygltf::Model& m, GltfScene& s, const std::vector<int>& joint_to_bone) {
  for (std::size_t ni = 0; ni < m.nodes.size(); ++ni) {
    const tinygltf::Node& node = m.nodes[ni];
    if (node.mesh < 0) continue;
    if (node.mesh >= static_cast<int>(m.meshes.size())) throw LoadError("bad mesh index");
    // Taken before the primitives are pushed, so it names the first; the others follow directly
    // after it.
    s.nodes[ni].mesh = static_cast<int>(s.meshes.size());
    for (const tinygltf::Primitive& prim : m.meshes[node.mesh].primitives) {
      // An unset mode (-1) counts as triangles, the format's default.
      if (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != -1)
        throw LoadError("only triangle meshes are supported");
      MeshData md;
      md.name = node.name;
      md.node = static_cast<int>(ni);
      auto attr = [&](const char* name) {
        auto it = prim.attributes.find(name);
        return it == prim.attributes.end() ? -1 : it->second;
      };
      const int pos = attr("POSITION");
      if (pos < 0) throw LoadError("mesh " + node.name + " has no positions");
      md.positions = as_vectors<glm::vec3, 3>(read_floats(m, pos, 3));
      const std::size_t n = md.positions.size();
      // Attributes are parallel arrays indexed by vertex, so each one present must be as long as
      // the positions.
      auto check = [&](std::size_t count, const char* what) {
        if (count != n)
          throw LoadError(std::string("mesh ") + node.name + ": " + what + " count differs from positions");
      };
      if (int a = attr("NORMAL"); a >= 0) {
        md.normals = as_vectors<glm::vec3, 3>(read_floats(m, a, 3));
        check(md.normals.size(), "NORMAL");
      }
      if (int a = attr("TANGENT"); a >= 0) {
        md.tangents = as_vectors<glm::vec4, 4>(read_floats(m, a, 4));
        check(md.tangents.size(), "TANGENT");
      }
      if (int a = attr("TEXCOORD_0"); a >= 0) {
        md.uv0 = as_vectors<glm::vec2, 2>(read_floats(m, a, 2));
        check(md.uv0.size(), "TEXCOORD_0");
      }
      if (int a = attr("_KITMASK_A"); a >= 0) {
        md.kit_mask_a = as_vectors<glm::vec3, 3>(read_floats(m, a, 3));
        check(md.kit_mask_a.size(), "_KITMASK_A");
      }
      if (int a = attr("_KITMASK_B"); a >= 0) {
        md.kit_mask_b = as_vectors<glm::vec3, 3>(read_floats(m, a, 3));
        check(md.kit_mask_b.size(), "_KITMASK_B");
      }
      const int j = attr("JOINTS_0"), w = attr("WEIGHTS_0");
      // Joints and weights are only usable together; the comparison is true when exactly one is
      // present.
      if ((j >= 0) != (w >= 0))
        throw LoadError("mesh " + node.name + " has joints without weights or weights without joints");
      if (j >= 0) {
        if (node.skin < 0 || joint_to_bone.empty()) throw LoadError("mesh " + node.name + " has joints but no skin");
        const std::vector<float> jf = read_floats(m, j, 4);
        md.weights = as_vectors<glm::vec4, 4>(read_floats(m, w, 4));
        check(jf.size() / 4, "JOINTS_0");
        check(md.weights.size(), "WEIGHTS_0");
        md.joints.resize(n);
        for (std::size_t i = 0; i < n; ++i)
          for (int c = 0; c < 4; ++c) {
            // Joint numbers were read as floats and are cast back before the lookup. With
            // joint_to_bone {2, 0, 1}, skin joint 0 becomes bone 2. The range check applies even
            // to influences whose weight is zero.
            const auto k = static_cast<std::size_t>(jf[i * 4 + c]);
            if (k >= joint_to_bone.size()) throw LoadError("mesh " + node.name + " names a joint outside its skin");
            md.joints[i][c] = static_cast<std::uint16_t>(joint_to_bone[k]);
          }
        md.skinned = true;
      }
      // Without indices the vertices are drawn in order, so 0, 1, 2 form the first triangle.
      // Writing them out gives every mesh an index list.
      if (prim.indices >= 0) {
        md.indices = read_indices(m, prim.indices);
      } else {
        md.indices.resize(n);
        for (std::size_t i = 0; i < n; ++i) md.indices[i] = static_cast<std::uint32_t>(i);
      }
      if (md.indices.size() % 3 != 0) throw LoadError("mesh " + node.name + " has a partial triangle");
      // Checked for both kinds of index list, so users of MeshData can index the vertex arrays
      // without testing again.
      for (std::uint32_t i : md.indices)
        if (i >= n) throw LoadError("mesh " + node.name + " has an index outside its vertices");
      s.meshes.push_back(std::move(md));
    }
  }
}

// Builds one Clip per animation. Tracks are addressed by the target node's name rather than its
// index, so they match bones by name.
void read_clips(const tinygltf::Model& m, GltfScene& s) {
  for (const tinygltf::Animation& anim : m.animations) {
    Clip clip;
    clip.name = anim.name;
    clip.loop = is_loop_name(anim.name);
    // Only a real boolean overrides the name rule; a "loop" of another type is ignored.
    if (anim.extras.IsObject() && anim.extras.Has("loop") && anim.extras.Get("loop").IsBool())
      clip.loop = anim.extras.Get("loop").Get<bool>();
    for (const tinygltf::AnimationChannel& ch : anim.channels) {
      // Scale and morph-weight channels are dropped without an error.
      if (ch.target_path != "rotation" && ch.target_path != "translation") continue;
      if (ch.sampler < 0 || ch.sampler >= static_cast<int>(anim.samplers.size()))
        throw LoadError("bad sampler in " + anim.name);
      // The format allows a channel without a target node, so it is skipped instead of failing the
      // load.
      if (ch.target_node < 0 || ch.target_node >= static_cast<int>(m.nodes.size())) continue;
      const tinygltf::AnimationSampler& smp = anim.samplers[ch.sampler];
      const std::vector<float> times = read_floats(m, smp.input, 1);
      // The binary search in sample needs ascending times. Equal neighbours are accepted.
      for (std::size_t i = 1; i < times.size(); ++i)
        if (times[i] < times[i - 1]) throw LoadError("key times go backwards in " + anim.name);
      const bool cubic = smp.interpolation == "CUBICSPLINE";
      const Interpolation interp = smp.interpolation == "STEP" ? Interpolation::Step : Interpolation::Linear;
      const int comps = ch.target_path == "rotation" ? 4 : 3;
      const std::vector<float> raw = read_floats(m, smp.output, comps);
      // Cubic splines store (in-tangent, value, out-tangent): keep the values, sampled linearly.
      const std::size_t per_key = cubic ? 3 : 1;
      // Five cubic rotation keys hold 60 floats: 60 / 4 = 15 values, equal to 5 * 3.
      if (raw.size() / comps != times.size() * per_key) throw LoadError("key count mismatch in " + anim.name);
      const std::string& bone = m.nodes[ch.target_node].name;
      // The clip lasts until the latest key of its tracks and keeps length 0 when there are no
      // keys.
      if (!times.empty()) clip.length = std::max(clip.length, times.back());
      if (comps == 4) {
        RotationTrack t{bone, interp, times, {}};
        for (std::size_t k = 0; k < times.size(); ++k) {
          // For cubic data the + 1 steps over the in-tangent: key 2 starts at float (2 * 3 + 1) *
          // 4 = 28. Otherwise it is simply 2 * 4 = 8.
          const float* q = &raw[(k * per_key + (cubic ? 1 : 0)) * 4];
          t.values.push_back(glm::normalize(glm::quat(q[3], q[0], q[1], q[2])));
        }
        clip.rotations.push_back(std::move(t));
      } else {
        PositionTrack t{bone, interp, times, {}};
        for (std::size_t k = 0; k < times.size(); ++k) {
          const float* v = &raw[(k * per_key + (cubic ? 1 : 0)) * 3];
          t.values.emplace_back(v[0], v[1], v[2]);
        }
        clip.positions.push_back(std::move(t));
      }
    }
    s.clips.push_back(std::move(clip));
  }
}

// Shared end of both loaders. The boundary for exceptions from the readers, whether LoadError,
// at() or add_bone, so callers test ok instead of catching.
GltfLoadResult convert(bool loaded, const std::string& err, tinygltf::Model& m) {
  GltfLoadResult r;
  if (!loaded) {
    r.error = err.empty() ? "not a readable glTF binary" : err;
    return r;
  }
  try {
    read_nodes(m, r.scene);
    const std::vector<int> joint_to_bone = read_skeleton(m, r.scene);
    read_meshes(m, r.scene, joint_to_bone);
    read_clips(m, r.scene);
    r.ok = true;
  } catch (const std::exception& e) {
    r.error = e.what();
    // Drops whatever the readers had filled in, so a failed load does not expose a partial scene.
    r.scene = GltfScene{};
  }
  return r;
}

}  // namespace

// Linear search; with repeated names the first node wins.
int GltfScene::find_node(const std::string& name) const {
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].name == name) return static_cast<int>(i);
  return -1;
}

// Primitives of one node share its name, so this returns the first of them. The pointer refers
// into meshes and lasts only while that vector is unchanged.
const MeshData* GltfScene::find_mesh(const std::string& name) const {
  for (const MeshData& md : meshes)
    if (md.name == name) return &md;
  return nullptr;
}

// Same rules as find_mesh: first match, and the pointer is tied to the clips vector.
const Clip* GltfScene::find_clip(const std::string& name) const {
  for (const Clip& c : clips)
    if (c.name == name) return &c;
  return nullptr;
}

// The path is put before the parser's message, so even an empty message yields an error that names
// the file.
GltfLoadResult load_glb(const std::string& path) {
  tinygltf::TinyGLTF reader;
  tinygltf::Model m;
  std::string err, warn;
  const bool ok = reader.LoadBinaryFromFile(&m, &err, &warn, path);
  return convert(ok, ok ? err : path + ": " + err, m);
}

GltfLoadResult load_glb_memory(const std::vector<unsigned char>& bytes) {
  tinygltf::TinyGLTF reader;
  tinygltf::Model m;
  std::string err, warn;
  const bool ok = reader.LoadBinaryFromMemory(&m, &err, &warn, bytes.data(), static_cast<unsigned>(bytes.size()));
  return convert(ok, err, m);
}

}  // namespace zp::eng
