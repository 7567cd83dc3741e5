// The 3-D pass on a real GL context (offscreen SDL, Mesa): what it draws where.
#include <gtest/gtest.h>

#include <cstdlib>

#include <epoxy/gl.h>

#include <glm/gtc/matrix_transform.hpp>

#include "common/data_path.hpp"
#include "engine/gfx/particles.hpp"
#include "engine/gfx/renderer3d.hpp"
#include "engine/gfx/texture.hpp"
#include "engine/gfx/sdf_text.hpp"
#include "engine/sdl/sdl_backend.hpp"

using namespace zp::eng;

namespace {

// Gives each test a hidden 160x120 window with a GL context, an empty scene, a camera at z = 5
// looking at the origin, and a blue background. Tests add nodes to root, call frame() and look at
// pixels or at the renderer's counters. With 50 degrees across, the view at z = 0 reaches about
// 2.33 m to each side and 1.75 m up and down, which is what decides where the tests place things.
class Renderer3DTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The last argument 0 keeps a driver already chosen in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    SdlBackendOptions o;
    o.width = 160;
    o.height = 120;
    o.hidden = true;
    o.vsync = false;
    // frame() reads the pixels after end_frame, so the finished picture has to be kept.
    o.keep_last_frame = true;
    std::string err;
    backend = SdlBackend::create(o, &err);
    // A fatal failure in SetUp makes the test framework skip the test body, so no test runs with a
    // null backend.
    ASSERT_NE(backend, nullptr) << err;
    // Created after the backend, which supplies the GL context.
    renderer = std::make_unique<Renderer3D>();
    cam = root.make_child<Camera3D>();
    cam->position = {0, 0, 5};
    cam->look_at({0, 0, 0});
    cam->fov_deg = 50;
    env.background = {0, 0, 1, 1};
    // The linear curve keeps plain colours such as full red close to 255, so the tests can use
    // tight limits.
    env.tonemap = ToneMap::Linear;
  }

  Image frame() {
    backend->begin_frame();
    renderer->render(root, *cam, env, backend->width(), backend->height());
    backend->end_frame();
    Image img;
    // EXPECT and not ASSERT, as ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(backend->read_pixels(img));
    return img;
  }
  // Points at the four RGBA bytes of a pixel, with y counted down from the top row as in
  // Camera3D::project. The pointer lives only as long as img, and x and y are not checked against
  // its size.
  static const std::uint8_t* px(const Image& img, int x, int y) {
    return &img.rgba[(std::size_t(y) * std::size_t(img.width) + std::size_t(x)) * 4];
  }

  // Members are destroyed from last to first, so the scene and the renderer go while the backend
  // and its context still exist.
  std::unique_ptr<SdlBackend> backend;
  std::unique_ptr<Renderer3D> renderer;
  Node root;
  Camera3D* cam = nullptr;
  Environment env;
};

TEST_F(Renderer3DTest, UnlitBoxInTheMiddleOverTheBackground) {
  root.make_child<MeshInstance3D>("box", prim::box(1, 1, 1), Material::unlit({1, 0, 0, 1}));
  const Image img = frame();
  ASSERT_GT(img.width, 0);
  // The box covers roughly 38 pixels around the centre, while the corner at (2, 2) is far outside
  // it and shows the blue background.
  const auto* c = px(img, img.width / 2, img.height / 2);
  EXPECT_GT(c[0], 240);
  EXPECT_LT(c[2], 20);
  const auto* corner = px(img, 2, 2);
  EXPECT_LT(corner[0], 20);
  EXPECT_GT(corner[2], 240);
  EXPECT_EQ(renderer->error(), "");
  EXPECT_GE(renderer->stats().draw_calls, 2);  // the box and the final pass
  EXPECT_EQ(renderer->stats().meshes, 1);
}

TEST_F(Renderer3DTest, CameraMaskSkipsMeshesOnOtherLayers) {
  auto* box = root.make_child<MeshInstance3D>("box", prim::box(1, 1, 1), Material::unlit({1, 0, 0, 1}));
  box->layers = layer_bit(2);
  // Every layer but the box's own. The mesh is then left out before drawing, so the counter reads
  // 0 and the centre shows the background.
  cam->cull_mask = ALL_LAYERS & ~layer_bit(2);
  Image img = frame();
  EXPECT_LT(px(img, img.width / 2, img.height / 2)[0], 20);
  EXPECT_EQ(renderer->stats().meshes, 0);
  cam->cull_mask = ALL_LAYERS;
  img = frame();
  EXPECT_GT(px(img, img.width / 2, img.height / 2)[0], 240);
}

TEST_F(Renderer3DTest, ResolutionScaleRendersSmallerAndFillsTheWindow) {
  root.make_child<MeshInstance3D>("box", prim::box(1, 1, 1), Material::unlit({1, 0, 0, 1}));
  renderer->settings.resolution_scale = 0.5f;
  const Image img = frame();
  // Half of 160x120 is an 80x60 target. The counters give the size of that inner picture; the
  // image read back still has the window's size.
  EXPECT_EQ(renderer->stats().target_width, backend->width() / 2);
  EXPECT_EQ(renderer->stats().target_height, backend->height() / 2);
  EXPECT_GT(px(img, img.width / 2, img.height / 2)[0], 240);
  EXPECT_GT(px(img, img.width - 2, img.height - 2)[2], 240) << "the upscaled picture reaches the corner";
}

TEST_F(Renderer3DTest, SkinningPaletteMovesTheVertices) {
  auto mesh = prim::box(0.6f, 0.6f, 0.6f);
  // The joint numbers are held as floats, and all the weight is on the first slot, which names
  // joint 1. Joint 0 is the identity: if it were used by mistake the box would stay in the middle.
  mesh->joints.assign(mesh->positions.size(), glm::vec4(1, 0, 0, 0));
  mesh->weights.assign(mesh->positions.size(), glm::vec4(1, 0, 0, 0));
  std::vector<glm::mat4> palette = {glm::mat4(1), glm::translate(glm::mat4(1), glm::vec3(1.2f, 0, 0))};
  auto* mi = root.make_child<MeshInstance3D>("skinned", mesh, Material::unlit({1, 0, 0, 1}));
  // The node keeps a pointer to the palette, which has to outlive the frames drawn with it.
  mi->palette = &palette;
  const Image img = frame();
  const auto right = cam->project({1.2f, 0, 0}, img.width, img.height);
  ASSERT_TRUE(right);
  EXPECT_GT(px(img, int(right->x), int(right->y))[0], 240) << "drawn where joint 1 put it";
  EXPECT_LT(px(img, img.width / 2, img.height / 2)[0], 20) << "not at its rest place";
}

TEST_F(Renderer3DTest, MeshesOutsideTheViewAreSkippedOncePlacedOnTheGpu) {
  auto* front = root.make_child<MeshInstance3D>("front", prim::box(1, 1, 1), Material::unlit({1, 0, 0, 1}));
  auto* behind = root.make_child<MeshInstance3D>("behind", prim::box(1, 1, 1), Material::unlit({0, 1, 0, 1}));
  behind->position = {0, 0, 9};  // behind the camera at z = 5
  // Its centre is out of view but a corner reaches in: still drawn.
  auto* edge = root.make_child<MeshInstance3D>("edge", prim::box(1, 1, 1), Material::unlit({0, 1, 0, 1}));
  // The box runs from x = 2 to 5 with its centre at 3.5, outside the view. At its back, z = -1.5
  // and 6.5 m from the camera, the view reaches 3.03 m to the side, so part of the box's left side
  // is seen.
  edge->scale = glm::vec3(3.0f);
  edge->position = {3.5f, 0, 0};
  frame();  // uploads all three
  // The first frame draws what is not yet on the GPU, so the count means something only from the
  // second frame on.
  const Image img = frame();
  EXPECT_EQ(renderer->stats().meshes, 2);
  EXPECT_GT(px(img, img.width - 2, img.height / 2)[1], 240) << "the box at the edge";
  behind->position = {0, 0, -2};
  frame();
  // Now it stands hidden behind the front box. The counter is about meshes sent to be drawn, not
  // about those that end up visible.
  EXPECT_EQ(renderer->stats().meshes, 3) << "back in view, drawn again";
  (void)front;
}

TEST_F(Renderer3DTest, SkinnedMeshMovedOffItsRestPlaceStaysDrawn) {
  // At rest out of view to the right; its palette brings it to the middle.
  auto mesh = prim::box(0.6f, 0.6f, 0.6f);
  // The rest shape spans x = 4.2 to 4.8, past the view's 2.33 m. Skipping by the rest bounds would
  // lose a mesh that its palette puts in the centre.
  for (glm::vec3& p : mesh->positions) p.x += 4.5f;
  mesh->joints.assign(mesh->positions.size(), glm::vec4(0));
  mesh->weights.assign(mesh->positions.size(), glm::vec4(1, 0, 0, 0));
  std::vector<glm::mat4> palette = {glm::translate(glm::mat4(1), glm::vec3(-4.5f, 0, 0))};
  auto* mi = root.make_child<MeshInstance3D>("skinned", mesh, Material::unlit({1, 0, 0, 1}));
  mi->palette = &palette;
  frame();
  // The second frame is the one that counts, since the first draws the mesh anyway to upload it.
  const Image img = frame();
  EXPECT_EQ(renderer->stats().meshes, 1);
  EXPECT_GT(px(img, img.width / 2, img.height / 2)[0], 240);
}

TEST_F(Renderer3DTest, FarMeshIsDrawnWhereTheMeshIsSmallOnScreen) {
  // A fine sphere with a coarse one for far away.
  auto* mi = root.make_child<MeshInstance3D>("ball", prim::sphere(0.5f, 32, 16), Material::unlit({1, 0, 0, 1}));
  mi->far_mesh = prim::sphere(0.5f, 8, 4);
  mi->far_below_px = 30.0f;  // the sphere spans about 36 px at 5 m on this 120 px high view
  const int fine = int(mi->mesh->indices.size() / 3), coarse = int(mi->far_mesh->indices.size() / 3);
  struct Case {
    float z;  // the sphere's place; the camera stands at z = 5
    // At 8 m the ball is about 21 pixels wide and at 35 m about 5, both under the limit of 30; at
    // 3 m it is about 57. The last case goes back to the fine mesh, so the choice is made anew
    // each frame.
    int triangles;
  } cases[] = {{0.0f, fine}, {-3.0f, coarse}, {-30.0f, coarse}, {2.0f, fine}};
  frame();  // uploads it: a mesh not yet on the GPU is drawn in full
  for (const Case& c : cases) {
    mi->position.z = c.z;
    frame();
    EXPECT_EQ(renderer->stats().meshes, 1) << c.z;
    // The triangle count tells which of the two meshes was drawn, as their outlines are much
    // alike.
    EXPECT_EQ(renderer->stats().triangles, c.triangles) << c.z;
  }
  mi->far_below_px = 0.0f;  // never
  frame();
  EXPECT_EQ(renderer->stats().triangles, fine);
}

TEST_F(Renderer3DTest, WarmUpUploadsTheFarMeshToo) {
  auto* mi = root.make_child<MeshInstance3D>("ball", prim::sphere(0.5f, 32, 16), Material::unlit({1, 0, 0, 1}));
  mi->far_mesh = prim::sphere(0.5f, 8, 4);
  mi->far_below_px = 30.0f;
  bool done = false;
  // warm_up works in pieces and returns true once nothing is left; the limit of 100 calls keeps a
  // warm-up that never ends from hanging the test.
  for (int i = 0; i < 100 && !done; ++i) {
    backend->begin_frame();
    done = renderer->warm_up(root, *cam, env, backend->width(), backend->height(), 50.0);
    backend->end_frame();
  }
  EXPECT_TRUE(done);
  // No frame has been rendered yet, so both uploads can only have come from warm_up, though the
  // ball at 5 m would not use its far mesh.
  EXPECT_TRUE(mi->mesh->gpu);
  EXPECT_TRUE(mi->far_mesh->gpu) << "a later frame that needs it meets nothing new";
}

TEST_F(Renderer3DTest, EdgeSmoothingOffAtAReducedSizeStillFillsTheWindow) {
  // The economic path: tone map at the reduced size, then a plain copy scaled up.
  root.make_child<MeshInstance3D>("box", prim::box(1, 1, 1), Material::unlit({1, 0, 0, 1}));
  env.glow = true;
  // Both settings draw into a 120x90 target that has to be scaled to the window. The lower corner
  // would keep old or empty pixels if the last copy covered only the smaller size.
  for (bool fxaa : {false, true}) {
    renderer->settings.fxaa = fxaa;
    renderer->settings.resolution_scale = 0.75f;
    const Image img = frame();
    EXPECT_EQ(renderer->error(), "");
    EXPECT_GT(px(img, img.width / 2, img.height / 2)[0], 240) << fxaa;
    EXPECT_GT(px(img, 2, img.height - 2)[2], 240) << fxaa;
  }
}

TEST_F(Renderer3DTest, WarmUpGoesAPieceAtATimeThenTheFrameDrawsAsUsual) {
  for (int i = 0; i < 12; ++i) {
    auto* b = root.make_child<MeshInstance3D>("box" + std::to_string(i), prim::box(0.2f, 0.2f, 0.2f),
                                              Material::lit({1, 0, 0, 1}, 0.5f));
    // The twelve boxes run from x = -1.5 to 1.47, all inside the view, so that every one counts as
    // drawn later on.
    b->position = {-1.5f + 0.27f * float(i), 0, 0};
  }
  auto tex = std::make_shared<Texture>();
  tex->width = tex->height = 64;
  tex->rgba.assign(64 * 64 * 4, 255);
  auto textured = Material::unlit({1, 1, 1, 1});
  textured->texture = tex;
  root.make_child<MeshInstance3D>("textured", prim::box(0.3f, 0.3f, 0.3f), textured)->position = {0, 1, 0};
  env.glow = true;
  int calls = 0;
  bool done = false;
  while (!done && calls < 100) {
    backend->begin_frame();
    done = renderer->warm_up(root, *cam, env, backend->width(), backend->height(), 0.0);
    backend->end_frame();
    ++calls;
  }
  EXPECT_TRUE(done);
  // A zero budget takes one piece a call: each mesh, the particles, each of the five glow
  // passes (bright, two blurs, tone map, edge smoothing) and the plain tone map.
  EXPECT_GE(calls, 13 + 1 + 5 + 1);
  EXPECT_TRUE(tex->gpu) << "uploaded on the way";
  EXPECT_FALSE(tex->mip_chain.empty()) << "its levels made on the CPU";
  // Once done, another call on the same scene has nothing to do and answers true at once.
  EXPECT_TRUE(renderer->warm_up(root, *cam, env, backend->width(), backend->height(), 0.0)) << "stays done";
  const Image img = frame();
  EXPECT_EQ(renderer->error(), "");
  EXPECT_EQ(renderer->stats().meshes, 13);
  const auto p = cam->project({0, 1, 0}, img.width, img.height);
  // Green is the channel to look at: neither the red boxes nor the blue background has any.
  EXPECT_GT(px(img, int(p->x), int(p->y))[1], 200) << "the white box is drawn";
}

TEST_F(Renderer3DTest, ParticlesAreDrawnUnlitInTheirOwnColour) {
  // Pieces at every angle of their tumble: white stays white, whatever the spin.
  auto* p = root.make_child<Particles3D>("confetti");
  ParticleParams& pp = p->system.params;
  pp.amount = 40;
  // All forty pieces start together, and with no speed or gravity they stay within 2 cm of the
  // origin. Quads 2 m wide then keep the centre pixel covered at any angle.
  pp.explosiveness = 1.0f;
  pp.lifetime = 10.0;
  pp.speed_min = pp.speed_max = 0.0f;
  pp.gravity = glm::vec3(0.0f);
  pp.box_extents = glm::vec3(0.02f);
  pp.angle_min_deg = 0.0f;
  pp.angle_max_deg = 360.0f;
  pp.quad_size = {2.0f, 2.0f};
  // On black, a white pixel can only come from the pieces.
  env.background = {0, 0, 0, 1};
  p->restart();
  p->system.set_emitting(true);
  // Moves the particles half a second on before the first frame, so that they are already out when
  // it is drawn.
  p->prerun(0.5);
  const Image img = frame();
  const auto* c = px(img, img.width / 2, img.height / 2);
  for (int ch = 0; ch < 3; ++ch) EXPECT_GE(c[ch], 250) << "channel " << ch;
}

TEST_F(Renderer3DTest, FootballersTakeTheStadiumsFog) {
  // The footballer's own shaders, far off in thick fog: they fade into its colour as the rest does.
  auto white = std::make_shared<Texture>();
  white->width = white->height = 1;
  white->rgba = {255, 255, 255, 255};
  auto flat = std::make_shared<Texture>();
  flat->width = flat->height = 1;
  // A normal map pixel that points straight out of the surface. It holds directions and not
  // colours, so the sRGB flag is off.
  flat->rgba = {128, 128, 255, 255};
  flat->srgb = false;
  auto body = Material::custom("footballer");
  body->textures = {{"skin_tex", white}, {"normal_tex", flat}};
  body->set("kit_color", glm::vec3(1, 0, 0));
  body->set("skin_tint", glm::vec3(1, 0, 0));
  auto hair = Material::custom("footballer_hair");
  hair->textures = {{"tex", white}};
  hair->set("tint", glm::vec3(1, 0, 0));
  auto* a = root.make_child<MeshInstance3D>("body", prim::box(1, 1, 1), body);
  auto* b = root.make_child<MeshInstance3D>("hair", prim::box(1, 1, 1), hair);
  a->position = {-0.7f, 0, 0};
  b->position = {0.7f, 0, 0};
  const std::vector<glm::mat4> palette = {glm::mat4(1.0f)};  // the shaders always skin
  a->palette = b->palette = &palette;
  auto* sun = root.make_child<DirectionalLight3D>("sun");
  sun->energy = 1.0f;
  env.fog_color = {0, 1, 0, 1};
  env.fog_density = 3.0f;
  // The same scene is drawn without and with fog. The plain frame shows that both shaders draw
  // red, so the green of the second can only be the fog.
  for (bool fog : {false, true}) {
    env.fog = fog;
    const Image img = frame();
    EXPECT_EQ(renderer->error(), "");
    for (float x : {-0.7f, 0.7f}) {
      // The middle of each box's front face, half a metre ahead of its centre.
      const auto at = cam->project({x, 0, 0.5f}, img.width, img.height);
      const auto* c = px(img, int(at->x), int(at->y));
      if (fog) {
        EXPECT_GT(c[1], 200) << x << ": the fog's green";
        EXPECT_LT(c[0], 40) << x;
      } else {
        EXPECT_GT(c[0], 60) << x << ": the red kit is drawn";
        EXPECT_LT(c[1], c[0]) << x << ": unfogged, red over green";
      }
    }
  }
}

TEST_F(Renderer3DTest, GlowSpreadsLightPastABrightObject) {
  auto mat = Material::unlit({1, 1, 1, 1});
  mat->emission = {1, 1, 1, 1};
  mat->emission_energy = 6.0f;
  root.make_child<MeshInstance3D>("lamp", prim::sphere(0.3f), mat);
  env.background = {0, 0, 0, 1};
  // The lamp's radius is 0.3, so this point lies beside it on the black background. It is in front
  // of the camera, so the result can be used without a test.
  const glm::vec2 near = *cam->project({0.55f, 0, 0}, 160, 120);
  Image img = frame();
  // The level without glow is the reference; the glowing frame must be at least 21 steps brighter
  // at the same pixel.
  const int dark = px(img, int(near.x), int(near.y))[0];
  env.glow = true;
  env.glow_intensity = 1.0f;
  // The lamp gives off six times full white, far above this threshold, so it feeds the glow.
  env.glow_hdr_threshold = 0.9f;
  img = frame();
  EXPECT_GT(px(img, int(near.x), int(near.y))[0], dark + 20);
}

TEST_F(Renderer3DTest, TonemappedByTheSceneShadersAsByTheTonemapPass) {
  // A window frame is tone-mapped by the scene shaders into an 8-bit target; a multisampled
  // one still goes through the half-float picture and the tone-map pass. Away from edges the
  // two agree: lit and unlit pieces, a bright one with its glow, the sky. A blended piece mixes
  // after the curve there, which its alpha makes up for only roughly: within an eighth.
  auto lamp = Material::unlit({1, 1, 1, 1});
  lamp->emission = {1, 0.9f, 0.7f, 1};
  lamp->emission_energy = 4.0f;
  root.make_child<MeshInstance3D>("lamp", prim::sphere(0.3f), lamp)->position = {-1.2f, 0.6f, 0};
  root.make_child<MeshInstance3D>("lit", prim::box(1, 1, 1), Material::lit({0.8f, 0.3f, 0.2f, 1}, 0.5f))->position = {
      0.8f, 0, 0};
  auto paint = Material::unlit({1, 1, 1, 0.5f});
  paint->blend = BlendMode::Alpha;
  root.make_child<MeshInstance3D>("paint", prim::box(0.6f, 0.6f, 0.1f), paint)->position = {-0.8f, -0.7f, 0.6f};
  root.make_child<DirectionalLight3D>("sun")->energy = 1.2f;
  env.background = {0.05f, 0.09f, 0.2f, 1};
  env.ambient = {0.3f, 0.35f, 0.5f, 1};
  // Points on the front of the lit box and of the lamp, in the glow beside the lamp, in the open
  // sky, and on the blended pane. The pane's tolerance of 32 is an eighth of the 256 steps.
  struct Point {
    glm::vec3 p;
    int within;
  } const at[] = {{{0.8f, 0, 0.5f}, 4},
                  {{-1.2f, 0.6f, 0.3f}, 4},
                  {{-0.55f, 0.6f, 0}, 4},
                  {{0, 1.6f, 0}, 4},
                  {{-0.8f, -0.7f, 0.65f}, 32}};
  struct Case {
    bool glow;
    ToneMap curve;
  } cases[] = {{true, ToneMap::Filmic}, {false, ToneMap::Filmic}, {true, ToneMap::Linear}, {false, ToneMap::Linear}};
  for (const Case& c : cases) {
    env.glow = c.glow;
    env.glow_intensity = 0.9f;
    env.glow_bloom = 0.15f;
    env.glow_hdr_threshold = 0.9f;
    env.tonemap = c.curve;
    // The sample count picks the path: 0 for tone mapping in the scene shaders, 2 for the
    // half-float picture and its own pass. All else stays the same between the two frames.
    renderer->settings.msaa = 0;
    const Image direct = frame();
    renderer->settings.msaa = 2;
    const Image hdr = frame();
    EXPECT_EQ(renderer->error(), "");
    for (const Point& pt : at) {
      // Both pictures have the same size, so one projected position serves for both.
      const auto q = *cam->project(pt.p, direct.width, direct.height);
      for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(px(direct, int(q.x), int(q.y))[ch], px(hdr, int(q.x), int(q.y))[ch], pt.within)
            << "glow " << c.glow << " filmic " << (c.curve == ToneMap::Filmic) << " at " << pt.p.x << "," << pt.p.y
            << " channel " << ch;
    }
  }
}

TEST_F(Renderer3DTest, MissingShaderIsReportedAndTheRestStillDraws) {
  root.make_child<MeshInstance3D>("ghost", prim::box(1, 1, 1), Material::custom("no_such_shader"));
  auto* ok = root.make_child<MeshInstance3D>("box", prim::box(0.5f, 0.5f, 0.5f), Material::unlit({1, 0, 0, 1}));
  ok->position = {1.2f, 0, 0};
  const Image img = frame();
  // The error names the shader, so a broken material can be found. The frame is not given up: the
  // second box, drawn with a working shader, still appears.
  EXPECT_NE(renderer->error().find("no_such_shader"), std::string::npos);
  const auto p = cam->project({1.2f, 0, 0}, img.width, img.height);
  EXPECT_GT(px(img, int(p->x), int(p->y))[0], 240);
}

TEST_F(Renderer3DTest, DistanceFieldTextDrawsItsLettersOnly) {
  auto font = SdfFont::load(zp::data_path("fonts/Anton-Regular.ttf"));
  ASSERT_TRUE(font);
  auto* label = root.make_child<Label3D>("print");
  label->set_font(font);
  label->set_cap_height(1.2f);
  // A capital height of 1.2 centred on the origin puts the digits between y = -0.6 and 0.6, the
  // corners projected below.
  label->set_centred_vertically(true);
  label->set_text("10");
  label->set_color({1, 0, 0, 1});
  root.make_child<DirectionalLight3D>("light");  // shines along -z, onto the text's face
  const Image img = frame();
  EXPECT_EQ(renderer->error(), "");
  // Red only inside the text's box, and a fair share of it.
  const auto lo = *cam->project({-label->width() / 2, -0.6f, 0}, img.width, img.height);
  const auto hi = *cam->project({label->width() / 2, 0.6f, 0}, img.width, img.height);
  int inside = 0, outside = 0, box = 0;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      // lo is the lower left corner of the text and hi the upper right. Screen y grows downwards,
      // so hi.y is the smaller one. Two pixels of margin take in the soft edges.
      const bool in = x >= lo.x - 2 && x <= hi.x + 2 && y >= hi.y - 2 && y <= lo.y + 2;
      // The background is full blue, so a pixel counts as text only if it has gained red and lost
      // blue.
      const bool red = px(img, x, y)[0] > 60 && px(img, x, y)[2] < 200;
      box += in;
      (in ? inside : outside) += red;
    }
  EXPECT_EQ(outside, 0);
  // Between a fifth and nine tenths of the box may be red. A solid rectangle in place of the
  // letters would go over the upper limit.
  EXPECT_GT(inside, box / 5);
  EXPECT_LT(inside, box * 9 / 10) << "the counters between strokes stay open";
}

}  // namespace

// A 3-D view inside the 2-D pass: drawn into its own texture, the background see-through,
// a half-transparent piece keeping its colour, the picture stored top row first.
TEST_F(Renderer3DTest, OffscreenTargetKeepsCoverageInAlphaAndStoresTheTopRowFirst) {
  const int w = 160, h = 120;
  GLuint tex = 0, fbo = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  // The window's framebuffer is bound again, so the renderer must bind the target itself from its
  // settings.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);

  auto* box = root.make_child<MeshInstance3D>("box", prim::box(0.8f, 0.8f, 0.8f), Material::unlit({1, 0, 0, 1}));
  box->position = {-1.0f, 0.9f, 0};  // upper left of the picture
  auto glass = Material::unlit({0, 1, 0, 0.5f});
  glass->blend = BlendMode::Alpha;
  // The pane is tested against depth but leaves none behind, as is usual for see-through surfaces.
  glass->depth_write = false;
  auto* pane = root.make_child<MeshInstance3D>("pane", prim::quad(0.8f, 0.8f), glass);
  pane->position = {1.0f, -0.9f, 0};  // lower right
  env.background = {0, 0, 1, 1};      // must not show
  renderer->settings.target = fbo;
  renderer->settings.transparent = true;
  renderer->settings.top_row_first = true;
  renderer->render(root, *cam, env, w, h);
  EXPECT_EQ(renderer->error(), "");
  GLint bound = -1;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  // Leaving the target bound would send all later drawing into the texture.
  EXPECT_EQ(bound, 0);  // the window's again, for the 2-D pass

  std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4);
  // glReadPixels reads from the bound framebuffer, so the target is bound once more for the copy
  // and released before it is deleted.
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &tex);
  // Stored row r holds the picture's row r counted from the top.
  auto at = [&](glm::vec3 world) {
    // Row 0 of the data is the top of the picture here, whereas GL usually stores the bottom row
    // first. That lets the projected y be used as the row number without turning it round.
    const glm::vec2 p = *cam->project(world, w, h);  // y down from the top
    return &rgba[(std::size_t(p.y) * w + std::size_t(p.x)) * 4];
  };
  const std::uint8_t* red = at(box->position);
  EXPECT_GT(red[0], 240);
  EXPECT_LT(red[2], 20);
  EXPECT_EQ(red[3], 255);
  const std::uint8_t* green = at(pane->position);
  // If the colour had been multiplied by its alpha of 0.5, green would read about 128. The stored
  // alpha is 0.5 * 255, about 128.
  EXPECT_GT(green[1], 240);  // straight colour, not darkened by its coverage
  EXPECT_LT(green[2], 20);
  EXPECT_NEAR(green[3], 128, 6);
  // The two empty corners mirror the pieces: a picture stored upside down would put the box or the
  // pane exactly there. Alpha 0 also shows that the blue background was not drawn.
  const std::uint8_t* empty = at({1.0f, 0.9f, 0});
  EXPECT_EQ(empty[3], 0);
  const std::uint8_t* also_empty = at({-1.0f, -0.9f, 0});
  EXPECT_EQ(also_empty[3], 0);
}
