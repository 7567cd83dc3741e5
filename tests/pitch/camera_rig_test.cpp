// CameraRig: views, glides, shake, cinematic path and saved state; and the
// pitch running its one rig on playback time.
#include "pitch/play/camera_rig.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/scene/scene_tree.hpp"
#include "pitch/play/pitch.hpp"

using namespace zp;

namespace {

// Drives a bare CameraRig by hand. set_view passes true as the third argument, so a change of view
// glides unless instant is set; the one test that passes false there gets an instant change.
struct RigFixture : ::testing::Test {
  CameraRig rig;
  void frames(int n, double dt = 1.0 / 60.0) {
    for (int i = 0; i < n; ++i) rig.advance(dt);
  }
  void set_view(std::string_view role, bool instant = false) { rig.set_view(role, instant, true); }
  const CameraState& cam() const { return rig.state(); }
  static void expect_near(Vec3 a, Vec3 b, double eps = 1e-9) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
  }
};

TEST_F(RigFixture, StartsInTheShooterViewDrawingAllLayers) {
  EXPECT_EQ(cam(), CameraRig::SHOOTER_VIEW);
  EXPECT_TRUE(cam().net_drawn);
  // And the pitch projects the view's look-at point to the middle of the window.
  Pitch pitch;
  // The expected point (270, 480) is the centre of a 540 by 960 window.
  const auto p = pitch.project(CameraRig::SHOOTER_VIEW.look_at);
  ASSERT_TRUE(p);
  EXPECT_NEAR(p->x, 270, 0.01);
  EXPECT_NEAR(p->y, 480, 0.01);
}

TEST_F(RigFixture, KeeperViewHidesTheNetLayerFromTheFirstFrameOfTheGlide) {
  set_view("keeper");
  EXPECT_FALSE(cam().net_drawn);
  EXPECT_TRUE(rig.transitioning());
  expect_near(cam().position, CameraRig::SHOOTER_VIEW.position);  // not moved yet
  frames(18);  // 0.3 s: half way in time, half way in the eased blend
  expect_near(cam().position, lerp(CameraRig::SHOOTER_VIEW.position, CameraRig::KEEPER_VIEW.position, 0.5), 1e-3);
  // 18 + 30 frames make 0.8 s, past the 0.6 s glide, so the end view must have been set exactly
  // for == to hold.
  frames(30);
  EXPECT_FALSE(rig.transitioning());
  EXPECT_EQ(cam(), CameraRig::KEEPER_VIEW) << "exactly the view, not a rounded blend";
  set_view("shooter");
  EXPECT_TRUE(cam().net_drawn) << "shown again at once";
}

TEST_F(RigFixture, TheGlideEasesInAndOut) {
  set_view("keeper");
  frames(3);  // 0.05 s of 0.6: a sine ease has barely moved
  const double k = length(cam().position - CameraRig::SHOOTER_VIEW.position) /
                   length(CameraRig::KEEPER_VIEW.position - CameraRig::SHOOTER_VIEW.position);
  // With 0.05 of 0.6 s gone the ease gives 0.5 - 0.5 * cos(15 degrees), about 0.017, where a
  // straight line would give 0.083.
  EXPECT_NEAR(k, 0.5 - 0.5 * std::cos(M_PI * 0.05 / 0.6), 1e-6);
}

TEST_F(RigFixture, ANewViewDuringAGlideStartsFromWhereTheCameraIs) {
  set_view("keeper");
  frames(10);
  const Vec3 here = cam().position;
  set_view("shooter");
  // The new glide starts at the camera's present place, so its first frame covers only about 0.2 %
  // of the way. Starting from the full keeper view would show as a jump.
  frames(1);
  EXPECT_LT(length(cam().position - here), 0.2) << "no jump";
  frames(60);
  EXPECT_EQ(cam(), CameraRig::SHOOTER_VIEW);
}

TEST(CameraRig, SetViewBeforeEnteringTheSceneIsInstant) {
  CameraRig rig;
  rig.set_view("keeper", false, false);
  EXPECT_FALSE(rig.transitioning());
  EXPECT_EQ(rig.state().position, CameraRig::KEEPER_VIEW.position);
  EXPECT_EQ(rig.state().look_at, CameraRig::KEEPER_VIEW.look_at);
}

TEST_F(RigFixture, CinematicPathEndsAndMiddle) {
  const Vec3 target{0, 1, 0};
  struct Case {
    double k;
    Vec3 want;
  } cases[] = {{0.0, CameraRig::CINE_FROM},
               {1.0, CameraRig::CINE_TO},
               {0.5, lerp(CameraRig::CINE_FROM, CameraRig::CINE_TO, 0.5)},
               {-3.0, CameraRig::CINE_FROM},
               {7.0, CameraRig::CINE_TO}};
  // The keeper view hides the net, so the first case also shows cinematic() turning it back on.
  set_view("keeper", true);
  // k is held to 0..1: -3 gives the start of the path and 7 its end.
  for (const Case& c : cases) {
    rig.cinematic(c.k, target);
    expect_near(cam().position, c.want);
    EXPECT_EQ(cam().fov_deg, CameraRig::CINE_FOV);
    EXPECT_TRUE(cam().net_drawn);
    EXPECT_EQ(cam().look_at, target);
    EXPECT_EQ(cam().offset, 0.0);
  }
}

TEST_F(RigFixture, RestoreAfterCinematicBringsBackTheExactView) {
  set_view("keeper", true);
  rig.shake(0.04);
  frames(2);
  const CameraState saved = rig.save_state();
  // Without an offset to lose, the equality after the restore would prove less.
  ASSERT_NE(saved.offset, 0.0);
  rig.cinematic(0.4, {1, 1, 1});
  rig.restore_state(saved);
  EXPECT_EQ(rig.save_state(), saved);
  EXPECT_FALSE(cam().net_drawn);
  EXPECT_FALSE(rig.shaking()) << "the restored offset stays";
}

TEST_F(RigFixture, ShakeStaysWithinTheAmountEasesAndSettlesBack) {
  rig.seed_shake(7);
  set_view("keeper", true);
  rig.shake(0.1, 0.6);  // six glides of 0.1 s
  // One millisecond is 1 % of a glide, where the ease is at about 0.00025. Dividing the offset by
  // that below gives the target this glide was heading for.
  frames(1, 0.001);
  const double first_to = cam().offset;
  rig.restore_state(CameraRig::KEEPER_VIEW);
  // The same seed and amount pick the same first target again, so this run can be measured against
  // the target worked out from the first.
  rig.seed_shake(7);
  rig.shake(0.1, 0.6);
  frames(1, 0.01);  // a tenth of the first glide
  // Sine easing: at 10 % of a glide the offset has gone 2.4 % of the way, a straight line would be at 10 %.
  const double to = first_to / (0.5 - 0.5 * std::cos(M_PI * 0.01));
  EXPECT_NEAR(cam().offset / to, 0.5 - 0.5 * std::cos(M_PI * 0.1), 1e-3);

  rig.restore_state(CameraRig::KEEPER_VIEW);
  const CameraState before = cam();
  rig.shake(0.06, 0.25);
  double widest = 0;
  for (int i = 0; i < 30; ++i) {
    frames(1, 0.01);
    widest = std::max(widest, std::abs(cam().offset));
    EXPECT_LE(std::abs(cam().offset), 0.06 + 1e-9);
  }
  EXPECT_GT(widest, 0.005) << "it did move";
  EXPECT_FALSE(rig.shaking());  // 0.25 + 0.05 s later
  EXPECT_EQ(cam(), before) << "only the sideways offset moved, and it is back";
}

TEST_F(RigFixture, AShakeGoesOnThroughAGlide) {
  rig.shake(0.06, 0.25);
  set_view("keeper");
  // At 0.1 s both are running: the shake lasts 0.25 s and the glide 0.6 s.
  frames(6);
  EXPECT_TRUE(rig.shaking());
  EXPECT_NE(cam().offset, 0.0);
  frames(60);
  EXPECT_EQ(cam(), CameraRig::KEEPER_VIEW);
}

TEST(CameraRig, ThePitchRunsItsRigOnPlaybackTime) {
  eng::SceneTree tree;
  auto owned = std::make_unique<Pitch>();
  Pitch& pitch = *owned;
  tree.change_scene(std::move(owned));
  // One frame with the pitch in the tree comes first, since a view set before entering the scene
  // would not glide.
  tree.frame(1.0 / 60.0);
  pitch.playback_rate = 0.5;
  pitch.set_role_view("keeper");
  for (int i = 0; i < 36; ++i) tree.frame(1.0 / 60.0);  // 0.6 s at half speed
  EXPECT_TRUE(pitch.camera_gliding());
  // 36 + 37 frames at half speed are 73 / 120 = 0.608 s of playback, just past the 0.6 s glide;
  // after the first 36 only 0.3 s had passed.
  for (int i = 0; i < 37; ++i) tree.frame(1.0 / 60.0);
  EXPECT_FALSE(pitch.camera_gliding());
  EXPECT_EQ(pitch.camera(), CameraRig::KEEPER_VIEW);
}

}  // namespace
