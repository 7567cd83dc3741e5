/*
 * Builds a small rigged glTF model in memory, writes it out as binary glTF and loads it back
 * through load_glb_memory. Fixture collects buffers, accessors and nodes, and two_bone_model
 * assembles them into a skinned mesh with three clips. The model is awkward on purpose: its skin
 * lists a child before its parent, and a plain node sits between the two joints. The tests check
 * the resulting skeleton, mesh and clips, then damage the model or its bytes and expect an error
 * result.
 */
#include "engine/skel/gltf.hpp"

#include <cstring>
#include <sstream>

#include <gtest/gtest.h>
#include <tiny_gltf.h>

namespace zp::eng {
namespace {

// Builds small binary glTF files in memory.
struct Fixture {
  tinygltf::Model m;
  Fixture() {
    m.asset.version = "2.0";
    m.buffers.emplace_back();
  }
  template <class T>
  int accessor(const std::vector<T>& v, int comp, int type) {
    // All arrays share buffer 0, each with its own view and accessor. Padding first keeps every
    // view on a 4-byte boundary, which float data needs.
    auto& buf = m.buffers[0].data;
    while (buf.size() % 4) buf.push_back(0);
    tinygltf::BufferView bv;
    bv.buffer = 0;
    bv.byteOffset = buf.size();
    bv.byteLength = v.size() * sizeof(T);
    const auto* p = reinterpret_cast<const unsigned char*>(v.data());
    buf.insert(buf.end(), p, p + bv.byteLength);
    m.bufferViews.push_back(bv);
    tinygltf::Accessor a;
    a.bufferView = static_cast<int>(m.bufferViews.size()) - 1;
    a.componentType = comp;
    a.type = type;
    // Right for 4-byte components only; the next two branches redo it for shorts and bytes. Two
    // mat4 are 128 / (4 * 16) = 2. Scalar and mat4 need their own cases because their tinygltf
    // type constants, unlike those of the vectors, are not component counts.
    a.count = v.size() * sizeof(T) /
              (sizeof(float) * (type == TINYGLTF_TYPE_SCALAR ? 1
                                : type == TINYGLTF_TYPE_MAT4 ? 16
                                                             : type));
    if (comp == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT)
      a.count = v.size() * sizeof(T) / 2 / (type == TINYGLTF_TYPE_SCALAR ? 1 : type);
    if (comp == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE)
      a.count = v.size() * sizeof(T) / (type == TINYGLTF_TYPE_SCALAR ? 1 : type);
    // glTF requires bounds on positions and on animation times. These are loose limits rather than
    // computed ones, so test data has to stay within them.
    if (comp == TINYGLTF_COMPONENT_TYPE_FLOAT && type == TINYGLTF_TYPE_VEC3) {
      a.minValues = {-10, -10, -10};
      a.maxValues = {10, 10, 10};
    }
    if (comp == TINYGLTF_COMPONENT_TYPE_FLOAT && type == TINYGLTF_TYPE_SCALAR) {
      a.minValues = {0};
      a.maxValues = {10};
    }
    m.accessors.push_back(a);
    return static_cast<int>(m.accessors.size()) - 1;
  }
  // Returns the new node's index. Children are given by index, so they have to be added before
  // their parent.
  int node(const std::string& name, glm::vec3 t, std::vector<int> children = {}) {
    tinygltf::Node n;
    n.name = name;
    n.translation = {t.x, t.y, t.z};
    n.children = std::move(children);
    m.nodes.push_back(n);
    return static_cast<int>(m.nodes.size()) - 1;
  }
  std::vector<unsigned char> bytes() {
    std::stringstream s;
    tinygltf::TinyGLTF w;
    // The last two flags turn pretty-printing off and binary output on.
    w.WriteGltfSceneToStream(&m, s, false, true);
    const std::string str = s.str();
    return {str.begin(), str.end()};
  }
};

// Root (not a joint) -> hip (joint) -> mid (not a joint) -> tip (joint), skin lists tip first.
Fixture two_bone_model(std::uint16_t index_limit = 2) {
  Fixture f;
  const int tip = f.node("tip", {0, 0.5f, 0});
  const int mid = f.node("mid", {0, 0.5f, 0}, {tip});
  const int hip = f.node("hip", {0, 1, 0}, {mid});
  const int body = f.node("Body", {0, 0, 0});
  f.node("Root", {0, 0, 0}, {hip, body});
  tinygltf::Skin skin;
  // Skin joint 0 is tip and joint 1 is hip, the reverse of parent-first order, so the loader has
  // to renumber JOINTS_0.
  skin.joints = {tip, hip};
  glm::mat4 ib_tip(1.0f), ib_hip(1.0f);
  // The rest heights add up along the chain: hip at 1, mid at 1.5, tip at 2. Each inverse bind
  // undoes its joint's height.
  ib_tip[3] = glm::vec4(0, -2, 0, 1);
  ib_hip[3] = glm::vec4(0, -1, 0, 1);
  skin.inverseBindMatrices = f.accessor(std::vector<glm::mat4>{ib_tip, ib_hip}, TINYGLTF_COMPONENT_TYPE_FLOAT,
                                        TINYGLTF_TYPE_MAT4);
  f.m.skins.push_back(skin);
  tinygltf::Primitive prim;
  prim.mode = TINYGLTF_MODE_TRIANGLES;
  prim.attributes["POSITION"] = f.accessor(std::vector<glm::vec3>{{0, 1, 0}, {0, 2, 0}, {1, 2, 0}},
                                           TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3);
  prim.attributes["JOINTS_0"] = f.accessor(std::vector<glm::u8vec4>{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}},
                                           TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC4);
  prim.attributes["WEIGHTS_0"] = f.accessor(std::vector<glm::vec4>{{1, 0, 0, 0}, {0.5f, 0.5f, 0, 0}, {1, 0, 0, 0}},
                                            TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4);
  prim.attributes["_KITMASK_A"] = f.accessor(std::vector<glm::vec3>{{1, 1, 0}, {0, 1, 0}, {0, 0, 1}},
                                             TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3);
  prim.indices = f.accessor(std::vector<std::uint16_t>{0, 1, index_limit, 0}, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
                            TINYGLTF_TYPE_SCALAR);
  // Four shorts are stored but three declared, so the last 0 is no part of the triangle. An
  // index_limit of 7 points past the three vertices.
  f.m.accessors[prim.indices].count = 3;
  tinygltf::Mesh mesh;
  mesh.primitives.push_back(prim);
  f.m.meshes.push_back(mesh);
  f.m.nodes[body].mesh = 0;
  f.m.nodes[body].skin = 0;
  // Clips: the extras flag wins over the name.
  auto clip = [&](const std::string& name, const char* loop) {
    tinygltf::Animation a;
    a.name = name;
    // A null loop leaves the extras out altogether, which differs from a flag set to false.
    if (loop) {
      tinygltf::Value::Object o;
      o["loop"] = tinygltf::Value(std::string(loop) == "true");
      a.extras = tinygltf::Value(o);
    }
    tinygltf::AnimationSampler s;
    s.input = f.accessor(std::vector<float>{0.0f, 0.8f}, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_SCALAR);
    const glm::quat q = glm::angleAxis(0.5f, glm::vec3(0, 0, 1));
    // glTF stores quaternions as x, y, z, w, while glm's constructor takes w first, so the parts
    // are written out one by one.
    s.output = f.accessor(std::vector<glm::vec4>{{0, 0, 0, 1}, {q.x, q.y, q.z, q.w}}, TINYGLTF_COMPONENT_TYPE_FLOAT,
                          TINYGLTF_TYPE_VEC4);
    a.samplers.push_back(s);
    tinygltf::AnimationSampler p;
    // Both samplers share one accessor of key times, 0 and 0.8 s.
    p.input = s.input;
    p.output = f.accessor(std::vector<glm::vec3>{{0, 1, 0}, {0, 1.2f, 0}}, TINYGLTF_COMPONENT_TYPE_FLOAT,
                          TINYGLTF_TYPE_VEC3);
    a.samplers.push_back(p);
    tinygltf::AnimationChannel c;
    c.sampler = 0;
    c.target_node = hip;
    c.target_path = "rotation";
    a.channels.push_back(c);
    // push_back stored a copy, so c can be changed and reused for the second channel.
    c.sampler = 1;
    c.target_path = "translation";
    a.channels.push_back(c);
    f.m.animations.push_back(a);
  };
  clip("Idle_Loop", nullptr);
  clip("Wave", "true");
  clip("Run_Loop", "false");
  tinygltf::Scene sc;
  // Root was added fifth, after tip, mid, hip and Body, so its index is 4.
  sc.nodes = {4};
  f.m.scenes.push_back(sc);
  f.m.defaultScene = 0;
  return f;
}

TEST(Gltf, ReadsBonesParentsFirstWithFoldedRestsAndRemappedJoints) {
  GltfLoadResult r = load_glb_memory(two_bone_model().bytes());
  ASSERT_TRUE(r.ok) << r.error;
  const Skeleton& sk = r.scene.skeleton;
  ASSERT_EQ(sk.bone_count(), 2);
  EXPECT_EQ(sk.bone_name(0), "hip");
  EXPECT_EQ(sk.bone_name(1), "tip");
  EXPECT_EQ(sk.bone_parent(1), 0);
  // 1 + 0.5 + 0.5 = 2: the offset of mid, which is no bone, has to be folded into the rest of tip.
  EXPECT_EQ(glm::vec3(sk.bone_global_rest(1)[3]), glm::vec3(0, 2, 0));  // through "mid"
  EXPECT_EQ(glm::vec3(sk.inverse_bind(1)[3]), glm::vec3(0, -2, 0));
  const MeshData* body = r.scene.find_mesh("Body");
  ASSERT_NE(body, nullptr);
  EXPECT_TRUE(body->skinned);
  EXPECT_EQ(body->joints[0][0], 0);  // skin joint 1 (hip) is bone 0
  EXPECT_EQ(body->joints[1][0], 1);
  EXPECT_EQ(body->kit_mask_a[2], glm::vec3(0, 0, 1));
  // The model has only the _KITMASK_A attribute, and a missing one leaves its array empty.
  EXPECT_TRUE(body->kit_mask_b.empty());
  EXPECT_EQ(body->triangle_count(), 1u);
  const int root = r.scene.find_node("Root");
  EXPECT_EQ(r.scene.nodes[r.scene.find_node("Body")].parent, root);
  EXPECT_EQ(r.scene.nodes[r.scene.find_node("hip")].bone, 0);
  // The palette puts a rest vertex where it was.
  std::vector<glm::mat4> pal;
  sk.skinning_palette_into(pal);
  // The inverse bind takes y from 2 to 0 and the bone's global rest brings it back to 2.
  EXPECT_EQ(glm::vec3(pal[1] * glm::vec4(0, 2, 0, 1)), glm::vec3(0, 2, 0));
}

TEST(Gltf, ClipsLoopByExtrasElseByName) {
  GltfLoadResult r = load_glb_memory(two_bone_model().bytes());
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.scene.clips.size(), 3u);
  EXPECT_TRUE(r.scene.find_clip("Idle_Loop")->loop);
  EXPECT_TRUE(r.scene.find_clip("Wave")->loop);
  EXPECT_FALSE(r.scene.find_clip("Run_Loop")->loop);
  const Clip& c = *r.scene.find_clip("Wave");
  // The length is the time of the last key.
  EXPECT_FLOAT_EQ(c.length, 0.8f);
  ASSERT_EQ(c.rotation_track("hip"), 0);
  ASSERT_EQ(c.position_track("hip"), 0);
  EXPECT_NEAR(glm::angle(sample(c.rotations[0], 0.8f)), 0.5f, 1e-5f);
  // 0.4 is halfway to 0.8, so y is halfway from 1 to 1.2.
  EXPECT_NEAR(sample(c.positions[0], 0.4f).y, 1.1f, 1e-6f);
}

TEST(Gltf, BadFilesAreErrorsNotCrashes) {
  GltfLoadResult r = load_glb_memory(two_bone_model(7).bytes());  // index past the vertices
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("index outside"), std::string::npos) << r.error;

  Fixture lying = two_bone_model();
  // The buffer holds three positions, 36 bytes, but the accessor now claims 2^40 of them. Sizing
  // an array by that count would ask for 12 TiB, so the claim has to be rejected first.
  lying.m.accessors[lying.m.meshes[0].primitives[0].attributes["POSITION"]].count = std::size_t{1} << 40;
  r = load_glb_memory(lying.bytes());
  EXPECT_FALSE(r.ok);

  std::vector<unsigned char> good = two_bone_model().bytes();
  // Half the bytes: the header still states the full length, which no longer matches the data.
  std::vector<unsigned char> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  EXPECT_FALSE(load_glb_memory(cut).ok);
  EXPECT_FALSE(load_glb_memory({'g', 'a', 'r', 'b', 'a', 'g', 'e'}).ok);

  r = load_glb("no/such/footballer.glb");
  EXPECT_FALSE(r.ok);
  // The message has to name the path, so a missing asset can be traced.
  EXPECT_NE(r.error.find("no/such/footballer.glb"), std::string::npos) << r.error;
}

}  // namespace
}  // namespace zp::eng
