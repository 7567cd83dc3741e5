/*
 * Serialises skinned meshes and animation clips to binary glTF through tinygltf. Builder holds one
 * model with a single buffer: accessor() appends an array to it through view() and returns the
 * index that attributes, skins and samplers store. Both writers call skeleton_nodes() first,
 * because it claims node 0 for the root and write_model later addresses that node by number.
 * Bones, skin joints and inverse bind matrices all follow the order of rig_bones().
 * Builder::write() comes last, once the model is complete.
 */
#include "glb_writer.hpp"

#include <cstring>

#include <tiny_gltf.h>

#include "rig.hpp"

namespace zp::footballer {
namespace {

class Builder {
 public:
  tinygltf::Model m;

  Builder() {
    m.asset.version = "2.0";
    m.asset.generator = "zanto footballer generator";
    // The one buffer view() appends to, so it must exist before the first accessor() call.
    m.buffers.emplace_back();
  }

  // Zero padding starts each view on a 4-byte boundary, which glTF needs for float data: after 6
  // bytes of 16-bit indices the next view begins at offset 8. A target of 0 leaves the field
  // unset, for data that is neither vertex nor index input.
  int view(const void* data, std::size_t bytes, int target) {
    auto& buf = m.buffers[0].data;
    while (buf.size() % 4) buf.push_back(0);
    tinygltf::BufferView v;
    v.buffer = 0;
    v.byteOffset = buf.size();
    v.byteLength = bytes;
    if (target) v.target = target;
    const auto* p = static_cast<const unsigned char*>(data);
    buf.insert(buf.end(), p, p + bytes);
    m.bufferViews.push_back(v);
    return static_cast<int>(m.bufferViews.size()) - 1;
  }

  // The element count is data.size(), whatever the number of components in T. With minmax set, the
  // data is read as ncomp packed floats per element, so T must then consist of exactly that many
  // floats; vec3 positions pass 3, key times pass 1.
  template <class T>
  int accessor(const std::vector<T>& data, int comp, int type, int target, bool minmax = false, int ncomp = 1) {
    tinygltf::Accessor a;
    a.bufferView = view(data.data(), data.size() * sizeof(T), target);
    a.componentType = comp;
    a.type = type;
    a.count = data.size();
    // Empty data gets no bounds, so the 1e30 starting values are not written out for it.
    if (minmax && !data.empty()) {
      const float* f = reinterpret_cast<const float*>(data.data());
      const std::size_t n = data.size();
      a.minValues.assign(ncomp, 1e30);
      a.maxValues.assign(ncomp, -1e30);
      for (std::size_t i = 0; i < n; ++i)
        for (int c = 0; c < ncomp; ++c) {
          a.minValues[c] = std::min(a.minValues[c], static_cast<double>(f[i * ncomp + c]));
          a.maxValues[c] = std::max(a.maxValues[c], static_cast<double>(f[i * ncomp + c]));
        }
    }
    m.accessors.push_back(a);
    return static_cast<int>(m.accessors.size()) - 1;
  }

  // Root "Footballer" plus the bone nodes; returns the node index of each bone.
  std::vector<int> skeleton_nodes() {
    tinygltf::Node root;
    root.name = "Footballer";
    m.nodes.push_back(root);
    std::vector<int> node_of;
    const auto& bones = rig_bones();
    for (std::size_t i = 0; i < bones.size(); ++i) {
      tinygltf::Node n;
      n.name = bones[i].name;
      int parent = -1;
      // Only earlier bones are searched, so a parent has to precede its children in rig_bones(). A
      // bone without a match is attached to the root.
      for (std::size_t j = 0; j < i; ++j)
        if (bones[j].name == bones[i].parent) parent = static_cast<int>(j);
      // Bones have no rest rotation, so the local offset is the plain difference of heads: a child
      // at height 1.4 under a parent at 1.0 gets 0.4. A top bone keeps its full position.
      const glm::vec3 t = parent < 0 ? bones[i].head : bones[i].head - bones[parent].head;
      n.translation = {t.x, t.y, t.z};
      m.nodes.push_back(n);
      node_of.push_back(static_cast<int>(m.nodes.size()) - 1);
      if (parent < 0) m.nodes[0].children.push_back(node_of.back());
      else m.nodes[node_of[parent]].children.push_back(node_of.back());
    }
    tinygltf::Scene scene;
    scene.name = "Footballer";
    scene.nodes = {0};
    m.scenes.push_back(scene);
    m.defaultScene = 0;
    return node_of;
  }

  bool write(const std::string& path, std::string& err) {
    tinygltf::TinyGLTF w;
    // The flags in order: images not embedded, buffers embedded, no pretty printing, binary
    // container.
    if (!w.WriteGltfSceneToFile(&m, path, false, true, false, true)) {
      err = "cannot write " + path;
      return false;
    }
    return true;
  }
};

// Looks the name up before adding, so meshes that use the same material name share one entry.
int material(Builder& b, const std::string& name) {
  for (std::size_t i = 0; i < b.m.materials.size(); ++i)
    if (b.m.materials[i].name == name) return static_cast<int>(i);
  tinygltf::Material mat;
  mat.name = name;
  mat.pbrMetallicRoughness.metallicFactor = 0.0;
  mat.pbrMetallicRoughness.roughnessFactor = 0.8;
  b.m.materials.push_back(mat);
  return static_cast<int>(b.m.materials.size()) - 1;
}

}  // namespace

bool write_model(const std::string& path, const std::vector<SkinnedMesh>& meshes, std::string& err) {
  Builder b;
  const std::vector<int> node_of = b.skeleton_nodes();
  tinygltf::Skin skin;
  skin.name = "Footballer";
  skin.joints = node_of;
  // The first bone serves as the skeleton root, so the rig must not be empty and must start with
  // its topmost bone.
  skin.skeleton = node_of[0];
  std::vector<glm::mat4> ibm;
  // One matrix per joint, in joint order. Each moves its bone's rest head to the origin, undoing
  // the rest pose before the animated transform is applied.
  for (const RigBone& bone : rig_bones()) {
    glm::mat4 t(1.0f);
    t[3] = glm::vec4(-bone.head, 1.0f);  // rest rotations are the identity
    ibm.push_back(t);
  }
  skin.inverseBindMatrices = b.accessor(ibm, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_MAT4, 0);
  b.m.skins.push_back(skin);

  for (const SkinnedMesh& sm : meshes) {
    tinygltf::Primitive prim;
    prim.mode = TINYGLTF_MODE_TRIANGLES;
    const int vb = TINYGLTF_TARGET_ARRAY_BUFFER;
    // glTF demands min and max on POSITION, hence the bounds here and not on the other attributes.
    prim.attributes["POSITION"] = b.accessor(sm.positions, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, vb, true,
                                             3);
    prim.attributes["NORMAL"] = b.accessor(sm.normals, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, vb);
    prim.attributes["TEXCOORD_0"] = b.accessor(sm.uv, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, vb);
    std::vector<glm::u8vec4> joints(sm.joints.size());
    // Narrowed to bytes, so bone indices have to stay below 256.
    for (std::size_t i = 0; i < joints.size(); ++i) joints[i] = glm::u8vec4(sm.joints[i]);
    prim.attributes["JOINTS_0"] = b.accessor(joints, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC4, vb);
    prim.attributes["WEIGHTS_0"] = b.accessor(sm.weights, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, vb);
    // Six masks do not fit one attribute of at most four components, so they are split into two
    // triples. Without masks both attributes are omitted. The leading underscore marks
    // application-specific attributes in glTF.
    if (!sm.kit_masks.empty()) {
      std::vector<glm::vec3> ma(sm.kit_masks.size()), mb(sm.kit_masks.size());
      for (std::size_t i = 0; i < ma.size(); ++i) {
        ma[i] = {sm.kit_masks[i][0], sm.kit_masks[i][1], sm.kit_masks[i][2]};
        mb[i] = {sm.kit_masks[i][3], sm.kit_masks[i][4], sm.kit_masks[i][5]};
      }
      prim.attributes["_KITMASK_A"] = b.accessor(ma, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, vb);
      prim.attributes["_KITMASK_B"] = b.accessor(mb, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, vb);
    }
    // At most 65535 vertices take this branch, so the largest index is 65534. That keeps 65535 out
    // of the list, a value glTF reserves for primitive restart with 16-bit indices.
    if (sm.positions.size() < 65536) {
      std::vector<std::uint16_t> idx(sm.indices.begin(), sm.indices.end());
      prim.indices = b.accessor(idx, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR,
                                TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
    } else {
      prim.indices = b.accessor(sm.indices, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR,
                                TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
    }
    // rfind with position 0 is a prefix test: any name that begins with "Body" gets the body
    // material.
    prim.material = material(b, sm.name.rfind("Body", 0) == 0 ? "footballer_body"
                                : sm.name == "Eyes"           ? "footballer_eyes"
                                                              : "footballer_hair");
    tinygltf::Mesh mesh;
    mesh.name = sm.name;
    mesh.primitives.push_back(prim);
    b.m.meshes.push_back(mesh);
    tinygltf::Node node;
    node.name = sm.name;
    node.mesh = static_cast<int>(b.m.meshes.size()) - 1;
    // The single skin pushed above, shared by all mesh nodes.
    node.skin = 0;
    b.m.nodes.push_back(node);
    b.m.nodes[0].children.push_back(static_cast<int>(b.m.nodes.size()) - 1);
  }
  tinygltf::Value::Object extras;
  extras["kit_masks"] = tinygltf::Value(
      std::string("_KITMASK_A = (shirt, shirt_long, gloves), _KITMASK_B = (shorts, socks, boots), soft masks 0..1, 0.5 "
                  "on each boundary"));
  b.m.nodes[0].extras = tinygltf::Value(extras);
  return b.write(path, err);
}

bool write_anims(const std::string& path, const std::vector<eng::Clip>& clips, std::string& err) {
  Builder b;
  const std::vector<int> node_of = b.skeleton_nodes();
  auto node_for = [&](const std::string& bone) {
    const auto& bones = rig_bones();
    for (std::size_t i = 0; i < bones.size(); ++i)
      if (bones[i].name == bone) return node_of[i];
    return -1;
  };
  for (const eng::Clip& c : clips) {
    tinygltf::Animation anim;
    anim.name = c.name;
    tinygltf::Value::Object extras;
    extras["loop"] = tinygltf::Value(c.loop);
    anim.extras = tinygltf::Value(extras);
    // Adds one sampler and the channel that plays it. The caller has already stored the values and
    // passes their accessor as `out`; the key times are stored here with bounds, which glTF
    // requires on sampler inputs. Times and values must have equal length.
    auto add = [&](const std::string& bone, const std::vector<float>& times, int out, const char* path_name) {
      tinygltf::AnimationSampler s;
      s.input = b.accessor(times, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_SCALAR, 0, true, 1);
      s.output = out;
      s.interpolation = "LINEAR";
      anim.samplers.push_back(s);
      tinygltf::AnimationChannel ch;
      ch.sampler = static_cast<int>(anim.samplers.size()) - 1;
      ch.target_node = node_for(bone);
      ch.target_path = path_name;
      anim.channels.push_back(ch);
    };
    for (const eng::RotationTrack& t : c.rotations) {
      std::vector<glm::vec4> xyzw;
      // glTF wants x, y, z, w. Copying by member name avoids depending on how glm orders a
      // quaternion in memory.
      for (const glm::quat& q : t.values) xyzw.emplace_back(q.x, q.y, q.z, q.w);
      add(t.bone, t.times, b.accessor(xyzw, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, 0), "rotation");
    }
    for (const eng::PositionTrack& t : c.positions)
      add(t.bone, t.times, b.accessor(t.values, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, 0), "translation");
    b.m.animations.push_back(anim);
  }
  return b.write(path, err);
}

}  // namespace zp::footballer
