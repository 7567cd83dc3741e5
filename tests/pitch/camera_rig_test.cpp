// CameraRig: views, glides, shake, cinematic path and saved state, on a real scene tree.
#include "pitch/camera_rig.hpp"

#include <gtest/gtest.h>

#include "engine/scene/scene_tree.hpp"

using namespace zp;

namespace {

constexpr std::uint32_t kNet = zp::eng::layer_bit(CameraRig::NET_LAYER);

struct RigFixture : ::testing::Test {
  eng::SceneTree tree;
  CameraRig* rig = nullptr;
  void SetUp() override {
    auto r = std::make_unique<CameraRig>();
    rig = r.get();
    tree.change_scene(std::move(r));
  }
  void frames(int n, double dt = 1.0 / 60.0) {
    for (int i = 0; i < n; ++i) tree.frame(dt);
  }
  void expect_near(glm::vec3 a, glm::vec3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
  }
};

TEST_F(RigFixture, StartsInTheShooterViewDrawingAllLayers) {
  expect_near(rig->camera->position, CameraRig::SHOOTER_VIEW.position);
  EXPECT_FLOAT_EQ(rig->camera->fov_deg, 31.0f);
  EXPECT_EQ(rig->camera->cull_mask, eng::kAllLayers);
  const auto p = rig->camera->project({0, 1.1f, 0}, 540, 960);
  ASSERT_TRUE(p);
  EXPECT_NEAR(p->x, 270, 0.01);
}

TEST_F(RigFixture, KeeperViewHidesTheNetLayerFromTheFirstFrameOfTheGlide) {
  rig->set_view("keeper");
  EXPECT_EQ(rig->camera->cull_mask & kNet, 0u);
  EXPECT_TRUE(rig->transitioning());
  expect_near(rig->camera->position, CameraRig::SHOOTER_VIEW.position);  // not moved yet
  frames(18);  // 0.3 s: half way in time, half way in the eased blend
  const glm::vec3 mid = (CameraRig::SHOOTER_VIEW.position + CameraRig::KEEPER_VIEW.position) * 0.5f;
  expect_near(rig->camera->position, mid, 1e-3f);
  frames(30);
  EXPECT_FALSE(rig->transitioning());
  expect_near(rig->camera->position, CameraRig::KEEPER_VIEW.position);
  EXPECT_FLOAT_EQ(rig->camera->fov_deg, 72.0f);
  rig->set_view("shooter");
  EXPECT_NE(rig->camera->cull_mask & kNet, 0u) << "shown again at once";
}

TEST_F(RigFixture, ANewViewDuringAGlideStartsFromWhereTheCameraIs) {
  rig->set_view("keeper");
  frames(10);
  const glm::vec3 here = rig->camera->position;
  rig->set_view("shooter");
  frames(1);
  EXPECT_LT(glm::distance(rig->camera->position, here), 0.2f) << "no jump";
  frames(60);
  expect_near(rig->camera->position, CameraRig::SHOOTER_VIEW.position);
}

TEST(CameraRig, SetViewBeforeEnteringTheSceneIsInstant) {
  CameraRig rig;
  rig.set_view("keeper");
  EXPECT_FALSE(rig.transitioning());
  EXPECT_EQ(rig.camera->position, CameraRig::KEEPER_VIEW.position);
  EXPECT_EQ(rig.look_target(), CameraRig::KEEPER_VIEW.look_at);
}

TEST_F(RigFixture, CinematicPathEndsAndMiddle) {
  const glm::vec3 target(0, 1, 0);
  struct Case { float k; glm::vec3 want; } cases[] = {
      {0.0f, CameraRig::CINE_FROM}, {1.0f, CameraRig::CINE_TO},
      {0.5f, (CameraRig::CINE_FROM + CameraRig::CINE_TO) * 0.5f},
      {-3.0f, CameraRig::CINE_FROM}, {7.0f, CameraRig::CINE_TO}};
  rig->set_view("keeper", true);
  for (const Case& c : cases) {
    rig->cinematic(c.k, target);
    expect_near(rig->camera->position, c.want);
    EXPECT_FLOAT_EQ(rig->camera->fov_deg, CameraRig::CINE_FOV);
    EXPECT_NE(rig->camera->cull_mask & kNet, 0u);
    EXPECT_EQ(rig->look_target(), target);
  }
}

TEST_F(RigFixture, RestoreAfterCinematicBringsBackTheExactView) {
  rig->set_view("keeper", true);
  rig->camera->h_offset = 0.02f;
  const CameraState saved = rig->save_state();
  rig->cinematic(0.4f, {1, 1, 1});
  rig->restore_state(saved);
  EXPECT_EQ(rig->save_state(), saved);
  EXPECT_EQ(rig->camera->cull_mask & kNet, 0u);
}

TEST_F(RigFixture, ShakeStaysWithinTheAmountAndSettlesBack) {
  rig->seed_shake(7);
  rig->camera->h_offset = 0.1f;
  const glm::vec3 before = rig->camera->position;
  const glm::quat turned = rig->camera->rotation;
  rig->shake(0.06f, 0.25f);
  float widest = 0;
  for (int i = 0; i < 30; ++i) {
    frames(1, 0.01);
    widest = std::max(widest, std::abs(rig->camera->h_offset - 0.1f));
    EXPECT_LE(std::abs(rig->camera->h_offset - 0.1f), 0.06f + 1e-5f);
  }
  EXPECT_GT(widest, 0.005f) << "it did move";
  EXPECT_FALSE(rig->shaking());  // 0.25 + 0.05 s later
  EXPECT_FLOAT_EQ(rig->camera->h_offset, 0.1f);
  EXPECT_EQ(rig->camera->position, before) << "only the sideways offset moves";
  EXPECT_EQ(rig->camera->rotation, turned);
}

}  // namespace
