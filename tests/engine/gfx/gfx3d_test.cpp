// The renderer's pure parts: camera projection, node transforms, primitives,
// particles and the shader text preparation.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "engine/gfx/mesh.hpp"
#include "engine/gfx/node3d.hpp"
#include "engine/gfx/particles.hpp"
#include "engine/gfx/renderer3d.hpp"
#include "engine/gfx/texture.hpp"

using namespace zp::eng;

namespace {

// The position is set before look_at, so the turn is worked out from the new place.
void aim(Camera3D& c, glm::vec3 pos, glm::vec3 look, float fov) {
  c.position = pos;
  c.look_at(look);
  c.fov_deg = fov;
}

}  // namespace

TEST(Camera3D, ProjectsTheLookAtPointToTheCentre) {
  Camera3D c;
  aim(c, {0.35f, 2.4f, 17.5f}, {0, 1.1f, 0}, 31);
  // The point looked at lands at half of 540 by 960. For a point behind the camera project()
  // returns nothing, so callers must test the result before using it.
  auto p = c.project({0, 1.1f, 0}, 540, 960);
  ASSERT_TRUE(p);
  EXPECT_NEAR(p->x, 270, 0.01);
  EXPECT_NEAR(p->y, 480, 0.01);
  EXPECT_FALSE(c.project({0, 2, 30}, 540, 960)) << "behind the camera";
}

TEST(Camera3D, HorizontalFieldOfViewIsKeptForTheWidth) {
  Camera3D c;
  aim(c, {0, 0, 0}, {0, 0, -1}, 60);
  // A point on the edge of the horizontal angle lands on the right edge for any shape.
  const glm::vec3 edge(std::tan(glm::radians(30.0f)) * 10.0f, 0, -10);
  // The point is 30 degrees off axis, half of the 60 degree angle: x = 5.77 at depth 10. It must
  // hit x = width in portrait and landscape alike, since the angle is tied to the width.
  struct Case {
    int w, h;
  } cases[] = {{540, 960}, {960, 540}, {1080, 2400}};
  for (auto [w, h] : cases) {
    auto p = c.project(edge, w, h);
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->x, float(w), 0.05f) << w << "x" << h;
  }
  // Taller screens see more above and below.
  EXPECT_GT(c.vertical_fov_rad(540.0f / 1200.0f), c.vertical_fov_rad(540.0f / 960.0f));
  // The argument is width over height. In a square view both angles are equal; at 540 / 1200 the
  // vertical one is wider than at 540 / 960.
  EXPECT_NEAR(c.vertical_fov_rad(1.0f), glm::radians(60.0f), 1e-5);
}

TEST(Camera3D, SidewaysOffsetMovesWithoutTurning) {
  Camera3D c;
  aim(c, {0, 1, 10}, {0, 1, 0}, 40);
  const auto before = c.project({0, 1, 0}, 400, 400);
  // The offset shifts the eye along the camera's right and leaves its direction alone, so only x
  // changes on screen.
  c.h_offset = 0.5f;
  EXPECT_NEAR(c.eye().x, 0.5f, 1e-5);
  const auto after = c.project({0, 1, 0}, 400, 400);
  ASSERT_TRUE(before && after);
  EXPECT_LT(after->x, before->x) << "the camera moved right, so the point moves left";
  EXPECT_NEAR(after->y, before->y, 1e-3);
}

TEST(Node3D, LookAtTurnsMinusZTowardsTheTargetUnderATurnedParent) {
  Node3D parent;
  parent.position = {5, 0, 0};
  parent.set_rotation_deg({0, 90, 0});
  auto* child = parent.make_child<Node3D>();
  child->position = {0, 2, 0};
  const glm::vec3 target(0, 0, 8);
  // The target is in world space, while the child's own rotation is relative to a parent turned by
  // 90 degrees; look_at has to take that turn out. The child's offset lies on the turning axis, so
  // it stands at (5, 2, 0) in the world.
  child->look_at(target);
  const glm::mat4 g = child->global_matrix();
  // Column 2 of the matrix is the node's z axis in the world and column 3 its place. A dot product
  // above 0.9999 means less than one degree off.
  const glm::vec3 fwd = -glm::normalize(glm::vec3(g[2]));
  const glm::vec3 want = glm::normalize(target - glm::vec3(g[3]));
  EXPECT_GT(glm::dot(fwd, want), 0.9999f);
  EXPECT_NEAR(glm::vec3(g[3]).x, 5, 1e-5);
  EXPECT_NEAR(glm::vec3(g[3]).y, 2, 1e-5);
}

TEST(Node3D, HiddenAncestorHidesTheSubtree) {
  Node3D a;
  auto* b = a.make_child<Node3D>();
  auto* c = b->make_child<MeshInstance3D>();
  EXPECT_TRUE(c->visible_in_tree());
  // Only the middle node is switched off; the leaf's own flag is untouched, so visibility has to
  // be asked up the whole chain.
  b->visible = false;
  EXPECT_FALSE(c->visible_in_tree());
}

TEST(Node3D, EulerAnglesTurnYawThenPitch) {
  // A light turned (-90, 0, 0) shines straight down; (-55, -30, 0) shines down and away from +z.
  DirectionalLight3D l;
  l.set_rotation_deg({-90, 0, 0});
  EXPECT_NEAR(l.direction().y, -1, 1e-5);
  l.set_rotation_deg({-55, -30, 0});
  const glm::vec3 d = l.direction();
  // Pitch acts first on (0, 0, -1) and yaw then turns the result about y, which keeps y at -sin 55
  // = -0.82. In the opposite order y would be -0.71.
  EXPECT_NEAR(d.y, -std::sin(glm::radians(55.0f)), 1e-5);
  EXPECT_LT(d.z, 0);
  EXPECT_GT(d.x, 0);
}

// Each shape is checked for size, centring on the origin, valid indices, unit normals and winding.
// The capsule's 1.15 is its full height with both caps, and a cylinder is as wide as its larger
// radius.
TEST(Primitives, SizesNormalsAndWindingAgree) {
  struct Case {
    const char* name;
    MeshPtr mesh;
    glm::vec3 size;
  } cases[] = {
      {"quad", prim::quad(2, 1, 4, 3), {2, 1, 0}},
      {"plane", prim::plane(3, 2), {3, 0, 2}},
      {"box", prim::box(1, 2, 3), {1, 2, 3}},
      {"cylinder", prim::cylinder(0.4f, 0.25f, 15), {0.8f, 15, 0.8f}},
      {"cone", prim::cylinder(0.5f, 0.0f, 1), {1, 1, 1}},
      {"capsule", prim::capsule(0.27f, 1.15f), {0.54f, 1.15f, 0.54f}},
      {"sphere", prim::sphere(0.11f), {0.22f, 0.22f, 0.22f}},
      {"disc", prim::disc(0.12f), {0.24f, 0, 0.24f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Mesh& m = *c.mesh;
    ASSERT_FALSE(m.indices.empty());
    ASSERT_EQ(m.normals.size(), m.positions.size());
    ASSERT_EQ(m.uvs.size(), m.positions.size());
    glm::vec3 lo, hi;
    m.bounds(lo, hi);
    for (int k = 0; k < 3; ++k) {
      // Size and centre both come from the bounds: hi - lo is the extent, and hi + lo is zero when
      // the shape is centred. Flat shapes have extent 0 on one axis.
      EXPECT_NEAR(hi[k] - lo[k], c.size[k], 2e-3f) << "axis " << k;
      EXPECT_NEAR(hi[k] + lo[k], 0.0f, 2e-3f) << "centred, axis " << k;
    }
    for (std::uint32_t i : m.indices) ASSERT_LT(i, m.positions.size());
    // Counter-clockwise seen from outside: each face's normal agrees with its vertices'.
    int disagree = 0;
    for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
      const glm::vec3 a = m.positions[m.indices[t]], b = m.positions[m.indices[t + 1]],
                      d = m.positions[m.indices[t + 2]];
      const glm::vec3 fn = glm::cross(b - a, d - a);
      // A triangle without area has no direction to compare, so it is left out of the winding
      // check.
      if (glm::length(fn) < 1e-9f) continue;  // a pole's sliver
      // The summed vertex normals point roughly out of the face. A triangle wound the wrong way
      // has its cross product pointing against them.
      const glm::vec3 vn = m.normals[m.indices[t]] + m.normals[m.indices[t + 1]] + m.normals[m.indices[t + 2]];
      if (glm::dot(fn, vn) <= 0) ++disagree;
    }
    EXPECT_EQ(disagree, 0);
    for (const glm::vec3& n : m.normals) EXPECT_NEAR(glm::length(n), 1.0f, 1e-4f);
  }
}

TEST(Particles, EmitsEvenlyWithinTheWindowThenDies) {
  ParticleSystem s;
  s.params.amount = 100;
  s.params.lifetime = 1.0;
  s.params.explosiveness = 0.8f;  // emission over the first 0.2 s
  s.params.gravity = {0, 0, 0};
  s.params.speed_min = s.params.speed_max = 2.0f;
  s.params.spread_deg = 0;
  s.restart(glm::mat4(1));
  s.set_emitting(true);
  // 100 pieces over 0.2 s are one every 2 ms, so about 50 exist after 0.1 s. After 0.21 s all are
  // out, and none is old enough to die.
  s.advance(0.1, glm::mat4(1));
  EXPECT_NEAR(s.alive_count(), 50, 1);
  s.advance(0.11, glm::mat4(1));
  EXPECT_EQ(s.alive_count(), 100);
  // The first piece flew straight up at 2 m/s for ~0.21 s.
  EXPECT_NEAR(s.particles()[0].position.y, 0.42f, 0.02f);
  // At 1.21 s even the last piece, born by 0.2 s, has outlived its 1 s.
  s.advance(1.0, glm::mat4(1));
  EXPECT_EQ(s.alive_count(), 0);
  EXPECT_TRUE(s.finished());
}

// Minimum and maximum are set equal throughout, so nothing is left to chance and the single piece
// can be worked out by hand.
TEST(Particles, GravityDampingAndShrinkShapeAPiece) {
  ParticleSystem s;
  s.params.amount = 1;
  s.params.lifetime = 2.0;
  s.params.explosiveness = 1.0f;
  s.params.direction = {1, 0, 0};
  s.params.spread_deg = 0;
  s.params.speed_min = s.params.speed_max = 3.0f;
  s.params.gravity = {0, 0, 0};
  s.params.damping_min = s.params.damping_max = 1.0f;
  s.params.scale_min = s.params.scale_max = 1.0f;
  s.params.shrink_from = 0.75f;
  glm::mat4 at(1);
  at[3] = glm::vec4(1, 2, 3, 1);
  s.restart(at);
  s.set_emitting(true);
  s.advance(1.0, at);
  const Particle& p = s.particles()[0];
  EXPECT_NEAR(glm::length(p.velocity), 2.0f, 0.02f) << "loses 1 m/s each second";
  // Speed falls evenly from 3 to 2 m/s, 2.5 on average, so after 1 s the piece is 2.5 m from its
  // start at x = 1.
  EXPECT_NEAR(p.position.x, 1 + 2.5f, 0.03f) << "starts at the emitter, travels 3 -> 2 m/s";
  EXPECT_NEAR(p.position.y, 2, 1e-4);
  EXPECT_FLOAT_EQ(p.size(s.params), 1.0f);
  // The shrink starts at 0.75 of the life, 1.5 s, and ends at 2 s. At 1.75 s half the size is
  // left.
  s.advance(0.75, at);  // age 1.75 of its 2 s: half way through the shrink
  EXPECT_NEAR(s.particles()[0].size(s.params), 0.5f, 0.02f);
}

// Each colour holds from its own offset up to the next one, with no blending: 0.349 is still the
// first colour, 0.35 already the second.
TEST(ColorRamp, PicksTheStepAtTheOffset) {
  ColorRamp r;
  r.offsets = {0.0f, 0.35f, 0.5f, 0.75f};
  r.colors = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};
  EXPECT_EQ(r.pick(0.0f), r.colors[0]);
  EXPECT_EQ(r.pick(0.349f), r.colors[0]);
  EXPECT_EQ(r.pick(0.35f), r.colors[1]);
  EXPECT_EQ(r.pick(0.6f), r.colors[2]);
  EXPECT_EQ(r.pick(0.99f), r.colors[3]);
}

TEST(Texture, MipChainHalvesToOnePixelAndAveragesColourAsLight) {
  Texture t;
  t.width = 8;
  t.height = 2;
  t.rgba.resize(8 * 2 * 4);
  // The width is even, so i % 2 gives whole columns, and each 2 by 2 block holds two black and two
  // white pixels.
  for (int i = 0; i < 16; ++i) {  // black and white columns; alpha 0 and 255 likewise
    const std::uint8_t v = (i % 2) ? 255 : 0;
    for (int c = 0; c < 4; ++c) t.rgba[std::size_t(i) * 4 + std::size_t(c)] = v;
  }
  t.make_mip_chain();
  // The levels are 4x1, 2x1 and 1x1. The full-size picture is not in the chain, and the height
  // stays at 1 once it gets there.
  ASSERT_EQ(t.mip_chain.size(), 3u);
  EXPECT_EQ(t.mip_chain[0].width, 4);
  EXPECT_EQ(t.mip_chain[0].height, 1);
  EXPECT_EQ(t.mip_chain[2].width, 1);
  EXPECT_EQ(t.mip_chain[2].height, 1);
  // Half the light is sRGB 188, not 128; alpha is no colour and averages plainly.
  EXPECT_NEAR(t.mip_chain[0].rgba[0], 188, 1);
  EXPECT_NEAR(t.mip_chain[0].rgba[3], 128, 1);
  t.srgb = false;
  // Made again from the full picture. Without the sRGB flag colour is averaged as plain numbers,
  // (0 + 255) / 2, as alpha was before.
  t.make_mip_chain();
  EXPECT_NEAR(t.mip_chain[2].rgba[0], 128, 1);
}

TEST(PrepareGlsl, SetsTheVersionAndPullsInIncludesOnce) {
  const auto dir = std::filesystem::temp_directory_path() / "zp_glsl_test";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "lib.glsl") << "float lib() { return 1.0; }\n";
  const std::string src =
      "#version 330 core\n#include \"lib.glsl\"\n#include \"lib.glsl\"\n#include \"../x\"\nvoid main() {}\n";
  const std::string core = prepare_glsl(src, false, dir.string());
  // rfind with position 0 matches only at the very start. The later search from index 1 shows that
  // the source's own version line was not left in as well.
  EXPECT_EQ(core.rfind("#version 330 core\n", 0), 0u);
  EXPECT_EQ(core.find("#version", 1), std::string::npos);
  const auto first = core.find("float lib()");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(core.find("float lib()", first + 1), std::string::npos) << "included once";
  // The line is dropped from the text, so a shader cannot name a file above its folder.
  EXPECT_EQ(core.find("../x"), std::string::npos) << "no include from outside the folder";
  const std::string es = prepare_glsl("void main() {}\n", true, dir.string());
  EXPECT_EQ(es.rfind("#version 300 es\nprecision highp float;", 0), 0u);
  // A missing include becomes an #error line, so the failure shows up when the shader is compiled.
  EXPECT_NE(prepare_glsl("#include \"nope.glsl\"\n", false, dir.string()).find("#error"), std::string::npos);
  // A variant's defines follow the version line, before any of the source.
  const std::string v = prepare_glsl("#version 330 core\nvoid main() {}\n", true, dir.string(), {"GLOW", "TAPS 5"});
  EXPECT_EQ(v.find("#version", 1), std::string::npos);
  EXPECT_LT(v.find("#define GLOW\n"), v.find("void main"));
  EXPECT_NE(v.find("#define TAPS 5\n"), std::string::npos);
}
