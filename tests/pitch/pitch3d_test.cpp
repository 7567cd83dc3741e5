// The kick played on the stage, without GL: what the footballers, the ball, the
// shadows, the net and the confetti do frame by frame.
#include <gtest/gtest.h>

#include <glm/glm.hpp>

#include "engine/scene/scene_tree.hpp"
#include "pitch/players/footballer.hpp"
#include "pitch/pitch3d/pitch3d.hpp"
#include "pitch/stage/stage.hpp"
#include "settings/settings.hpp"

namespace zp {
namespace {

ShotResult kick(Outcome o, double x, double y, double kx, double ky) {
  ShotResult r;
  r.outcome = o;
  r.ballX = x;
  r.ballY = y;
  r.curve = 0.4;
  r.flightTime = 0.5;
  r.speed = 22.0;
  r.keeperX = kx;
  r.keeperY = ky;
  return r;
}

const ShotResult GOAL = kick(Outcome::Goal, 2.2, 1.6, -1.0, 1.0);
const ShotResult CATCH = kick(Outcome::SaveCatch, -1.4, 1.1, -1.3, 1.1);
const ShotResult PARRY = kick(Outcome::SaveParry, -2.0, 0.8, -1.8, 0.8);

class Pitch3DTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto p = std::make_unique<Pitch3D>();
    pitch = p.get();
    tree.change_scene(std::move(p));
    pitch->set_economic(false);
    run(3);
    ASSERT_NE(pitch->shooter(), nullptr) << "the footballer model is part of the game data";
  }
  void run(int frames, double dt = 1.0 / 60) {
    for (int i = 0; i < frames; ++i) tree.frame(dt);
  }
  // Plays on until the shot time passes t (the hit stop slows the first frames after the strike).
  void play_until(double t) {
    for (int i = 0; i < 2000 && pitch->shot_time() < t; ++i) tree.frame(1.0 / 60);
  }
  float impact_time() const { return stage().net_material->get_float("impact_time", -5.0f); }
  Stage& stage() const { return pitch->stage(); }
  glm::vec3 ball() const { return stage().ball->position; }

  eng::SceneTree tree;
  Pitch3D* pitch = nullptr;
};

TEST_F(Pitch3DTest, IdlePlayersStandAtTheirMarksFacingEachOther) {
  const glm::vec3 s = pitch->shooter()->position, k = pitch->keeper()->position;
  EXPECT_NEAR(s.z, PlayerMotion::SHOOTER_START.z, 1e-4);
  EXPECT_NEAR(k.z, PlayerMotion::KEEPER_START.z, 1e-4);
  // The keeper's forward (-z unturned) points towards the spot; the shooter's a little to +x.
  const glm::vec3 kf = pitch->keeper()->rotation * glm::vec3(0, 0, -1);
  EXPECT_GT(kf.z, 0.99f);
  const glm::vec3 sf = pitch->shooter()->rotation * glm::vec3(0, 0, -1);
  EXPECT_LT(sf.z, -0.9f);
  EXPECT_GT(sf.x, 0.2f);
  EXPECT_DOUBLE_EQ(pitch->keeper()->body.stance, 1.0);
  EXPECT_DOUBLE_EQ(pitch->shooter()->kick.phase, -10.0);
  EXPECT_NEAR(glm::distance(ball(), glm::vec3(0, 0.11f, 11)), 0.0f, 1e-5);
}

TEST_F(Pitch3DTest, BallWaitsForTheStrikeThenFliesAndSpins) {
  pitch->play_shot(GOAL);
  play_until(0.4);
  EXPECT_NEAR(glm::distance(ball(), glm::vec3(0, 0.11f, 11)), 0.0f, 1e-5);
  EXPECT_DOUBLE_EQ(pitch->ball_spin(), 0.0);
  play_until(0.7);
  const Vec3 want = ShotPlayer::ball_position(GOAL, pitch->shot_time() - Pitch::RUNUP);
  EXPECT_NEAR(ball().x, want.x, 1e-4);
  EXPECT_NEAR(ball().z, want.z, 1e-4);
  EXPECT_LT(ball().z, 10.0f);
  EXPECT_LT(pitch->ball_spin(), -0.1) << "a struck ball turns over forwards";
  // Its shadow follows on the ground, narrower the higher it flies.
  const eng::Node3D& sh = *stage().ball_shadow;
  EXPECT_NEAR(sh.position.x, ball().x, 1e-4);
  EXPECT_FLOAT_EQ(sh.position.y, 0.012f);
  EXPECT_NEAR(sh.scale.x, std::clamp(1.0f - 0.2f * ball().y, 0.4f, 1.0f), 1e-5);
}

TEST_F(Pitch3DTest, TheKeeperDivesTowardsTheBallAndHisShadowFollows) {
  pitch->play_shot(PARRY);
  play_until(Pitch::RUNUP + 0.45);
  const Footballer& k = *pitch->keeper();
  EXPECT_GT(k.body.reach, 0.3);
  const glm::vec3 pelvis = k.bone_world(Footballer::Tracked::Pelvis);
  const glm::vec3 hand = k.bone_world(Footballer::Tracked::HandL), hand_r = k.bone_world(Footballer::Tracked::HandR);
  EXPECT_LT(std::min(hand.x, hand_r.x), -1.0f) << "diving to the left post";
  EXPECT_NEAR(stage().keeper_shadow->position.x, pelvis.x, 1e-4);
  EXPECT_FLOAT_EQ(stage().keeper_shadow->position.y, 0.011f);
}

TEST_F(Pitch3DTest, ACaughtBallStaysBetweenTheKeepersHands) {
  pitch->play_shot(CATCH);
  for (double t : {Pitch::RUNUP + 0.5 + 0.02, 1.3, 2.0}) {
    play_until(t);
    run(1);  // the held point uses the last finished pose
    const Footballer& k = *pitch->keeper();
    const glm::vec3 mid = 0.5f * (k.bone_world(Footballer::Tracked::HandL) + k.bone_world(Footballer::Tracked::HandR));
    EXPECT_LT(glm::distance(ball(), mid), 0.25f) << "at shot time " << pitch->shot_time();
    EXPECT_NEAR(pitch->ball_world().x, ball().x, 1e-5);
  }
}

TEST_F(Pitch3DTest, AGoalRipplesTheNetAtItsImpactAndBurstsConfetti) {
  EXPECT_FLOAT_EQ(impact_time(), -1.0f);
  pitch->play_shot(GOAL);
  const auto* pos = std::get_if<glm::vec3>(stage().net_material->get("impact_pos"));
  ASSERT_NE(pos, nullptr);
  const Vec3 want = Pitch::impact_pos_of(GOAL);
  EXPECT_NEAR(pos->x, want.x, 1e-5);
  EXPECT_NEAR(pos->z, -1.8, 1e-5);
  // The panels are single flat quads at rest and the fine grid of cords while it ripples.
  auto* back = dynamic_cast<eng::MeshInstance3D*>(stage().group("goal_net")->find_child("net_back"));
  ASSERT_NE(back, nullptr);
  play_until(Pitch::impact_time_of(GOAL) - 0.02);
  EXPECT_FLOAT_EQ(impact_time(), -1.0f);
  EXPECT_EQ(back->mesh->triangle_count(), 2u);
  play_until(Pitch::impact_time_of(GOAL) + 0.3);
  EXPECT_NEAR(impact_time(), pitch->shot_time() - Pitch::impact_time_of(GOAL), 1e-4);
  EXPECT_TRUE(stage().net_moving());
  EXPECT_EQ(back->mesh->triangle_count(), 40u * 14u * 2u);
  EXPECT_TRUE(stage().confetti->system.emitting());
  EXPECT_GT(stage().confetti->system.alive_count(), 0);
  // Celebrating: the default celebration throws the shooter's arms up.
  play_until(2.0);
  EXPECT_GT(pitch->shooter()->body.arms_v, 0.5);
  play_until(Pitch::impact_time_of(GOAL) + Pitch::RIPPLE_LEN + 0.05);
  EXPECT_FLOAT_EQ(impact_time(), -1.0f);
  EXPECT_FALSE(stage().net_moving());
  EXPECT_EQ(back->mesh->triangle_count(), 2u);
  // The next kick starts clean: no ripple, no pieces, no celebration.
  pitch->reset_for_kick();
  EXPECT_FLOAT_EQ(impact_time(), -1.0f);
  EXPECT_EQ(stage().confetti->system.alive_count(), 0);
  EXPECT_FALSE(stage().confetti->system.emitting());
  EXPECT_DOUBLE_EQ(pitch->shooter()->celebration.weight, 0.0);
}

TEST_F(Pitch3DTest, OnlyAGoalRipplesAndEconomicGraphicsShowNoConfetti) {
  pitch->play_shot(PARRY);
  play_until(Pitch::impact_time_of(PARRY) + 0.3);
  EXPECT_FLOAT_EQ(impact_time(), -1.0f);
  EXPECT_EQ(stage().confetti->system.alive_count(), 0);

  pitch->set_economic(true);
  pitch->play_shot(GOAL);
  play_until(Pitch::impact_time_of(GOAL) + 0.3);
  EXPECT_GT(impact_time(), 0.0f) << "the economic mode still ripples the net";
  EXPECT_EQ(stage().confetti->system.alive_count(), 0);
  EXPECT_FALSE(stage().confetti->visible);
}

TEST_F(Pitch3DTest, FrozenAfterAGoalHoldsTheBurstAndThePose) {
  pitch->play_shot(GOAL);
  pitch->freeze_at(1.6);
  run(3);
  EXPECT_DOUBLE_EQ(pitch->shot_time(), 1.6);
  EXPECT_TRUE(stage().confetti->frozen);
  EXPECT_GT(stage().confetti->system.alive_count(), 0);
  const glm::vec3 b = ball();
  run(10);
  EXPECT_EQ(ball(), b);
  EXPECT_FALSE(pitch->playing());
  // Held again before the arrival: the burst has not happened yet.
  pitch->freeze_at(0.8);
  run(2);
  EXPECT_EQ(stage().confetti->system.alive_count(), 0);
}

TEST_F(Pitch3DTest, KitsDressTheFootballersFromKitsOrBareColours) {
  pitch->set_kits(*Color::parse("#2255CC"), *Color::parse("#FFAA00"));
  EXPECT_EQ(pitch->shooter()->shirt_color().to_hex(), "#2255CC");
  EXPECT_EQ(pitch->keeper()->shirt_color().to_hex(), "#FFAA00");
  Kit k;
  k.shirt = "#101010";
  k.celebration = "airplane";
  k.name = "ZED";
  pitch->set_kits(k, PlayerKit::from_color(*Color::parse("#FF5A4E")));
  EXPECT_EQ(pitch->shooter()->kit(), k);
  EXPECT_EQ(pitch->shooter_kit().to_hex(), "#101010");
  EXPECT_EQ(pitch->shooter()->celebration.id, Celebration::Airplane);
}

TEST_F(Pitch3DTest, KeeperCanBeHiddenAndTheDummyPlaced) {
  pitch->set_keeper_visible(false);
  EXPECT_FALSE(pitch->keeper()->visible);
  EXPECT_FALSE(stage().keeper_shadow->visible);
  pitch->set_keeper_visible(true);
  EXPECT_TRUE(pitch->keeper()->visible && stage().keeper_shadow->visible);
  EXPECT_EQ(stage().dummy, nullptr);
  pitch->set_dummy(Vec3{1.0, 0.0, 4.0});
  ASSERT_NE(stage().dummy, nullptr);
  EXPECT_TRUE(stage().dummy->visible);
  EXPECT_FLOAT_EQ(stage().dummy->position.z, 4.0f);
  pitch->set_dummy(std::nullopt);
  EXPECT_FALSE(stage().dummy->visible);
}

TEST_F(Pitch3DTest, TheStrikeSlowsTheWholeSceneFor60Milliseconds) {
  pitch->play_shot(GOAL);
  play_until(Pitch::RUNUP);
  EXPECT_TRUE(pitch->hit_stop_active());
  EXPECT_DOUBLE_EQ(tree.time_scale(), Pitch::HIT_STOP_SCALE);
  run(5);  // 83 ms of wall clock
  EXPECT_FALSE(pitch->hit_stop_active());
  EXPECT_DOUBLE_EQ(tree.time_scale(), 1.0);
  // Leaving the scene mid-stop puts the time scale back too.
  pitch->play_shot(GOAL);
  play_until(Pitch::RUNUP);
  ASSERT_DOUBLE_EQ(tree.time_scale(), Pitch::HIT_STOP_SCALE);
  tree.change_scene(std::make_unique<eng::Node>("other"));
  EXPECT_DOUBLE_EQ(tree.time_scale(), 1.0);
}

TEST_F(Pitch3DTest, TheCameraFollowsThePitchViewIntoTheRig) {
  pitch->set_role_view("keeper", true);
  run(1);
  const eng::Camera3D& cam = *stage().camera;
  EXPECT_NEAR(cam.position.z, CameraRig::KEEPER_VIEW.position.z, 1e-4);
  EXPECT_FLOAT_EQ(cam.fov_deg, float(CameraRig::KEEPER_VIEW.fov_deg));
  EXPECT_FALSE(cam.draws(eng::layer_bit(CameraRig::NET_LAYER)));
  // The rig's projection and the pitch's agree on where the spot is.
  const Point2 p = pitch->ball_screen_pos();
  const auto q = cam.project(glm::vec3(0, 0.11f, 11), 540, 960);
  ASSERT_TRUE(q);
  EXPECT_NEAR(q->x, p.x, 1.0);
  EXPECT_NEAR(q->y, p.y, 1.0);
  pitch->set_role_view("shooter", true);
  run(1);
  EXPECT_TRUE(stage().camera->draws(eng::layer_bit(CameraRig::NET_LAYER)));
}

}  // namespace
}  // namespace zp

namespace zp {
namespace {

// The drawn pitch's stages_done comes from its stage: its deferred step at the end of the
// entering frame, then three frames; the marks go through the pitch's crumb hook in order.
TEST(Pitch3DStages, DoneThreeFramesAfterTheDeferredBuildWithTheFourMarks) {
  eng::SceneTree tree;
  auto p = std::make_unique<Pitch3D>();
  Pitch3D* pitch = p.get();
  std::vector<std::string> marks;
  int done = 0, done_frame = -1, frame = 0;
  pitch->crumb = [&](std::string_view w) { marks.emplace_back(w); };
  pitch->stages_done.connect([&] {
    ++done;
    done_frame = frame;
  });
  tree.change_scene(std::move(p));
  for (frame = 1; frame <= 10; ++frame) tree.frame(1.0 / 60);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(done_frame, 4) << "the deferred step ends frame 1; three frames after it";
  EXPECT_EQ(marks, (std::vector<std::string>{"pitch:build", "pitch:built", "stage:all", "drawn:all"}));
}

// The footballers stand under the stage's "players" group, in their places, with the
// shadows under their pelvises and the default number on the back.
TEST(Pitch3DPlayers, UnderThePlayersGroupWithShadowsAndTheirNumbers) {
  eng::SceneTree tree;
  auto p = std::make_unique<Pitch3D>();
  Pitch3D* pitch = p.get();
  EXPECT_EQ(pitch->shooter(), nullptr) << "made with the stage, in the scene";
  tree.change_scene(std::move(p));
  for (int i = 0; i < 3; ++i) tree.frame(1.0 / 60);
  ASSERT_NE(pitch->shooter(), nullptr) << "the footballer model is part of the game data";
  ASSERT_NE(pitch->keeper(), nullptr);
  eng::Node3D* players = pitch->stage().group("players");
  ASSERT_NE(players, nullptr);
  EXPECT_EQ(pitch->shooter()->parent(), players);
  EXPECT_EQ(pitch->keeper()->parent(), players);
  const glm::vec3 pelvis = pitch->keeper()->bone_world(Footballer::Tracked::Pelvis);
  EXPECT_GT(pelvis.y, 0.7f);
  EXPECT_NEAR(pitch->stage().keeper_shadow->position.x, pelvis.x, 1e-4);
  EXPECT_NEAR(pitch->stage().keeper_shadow->position.z, pelvis.z, 1e-4);
  const glm::vec3 sp = pitch->shooter()->bone_world(Footballer::Tracked::Pelvis);
  EXPECT_NEAR(pitch->stage().shooter_shadow->position.z, sp.z, 1e-4);
  ASSERT_NE(pitch->shooter()->back_print(), nullptr);
  EXPECT_EQ(pitch->shooter()->back_print()->number_label->text(), "10");
}

// Switching the setting during a match changes the mode at once, both ways; a pitch that
// left the scene no longer listens.
TEST(Pitch3DGraphics, FollowsTheSettingLive) {
  Settings settings{"en_US", ""};  // no file: nothing written
  Settings::set_instance(&settings);
  struct Restore {
    ~Restore() { Settings::set_instance(nullptr); }
  } restore;
  eng::SceneTree tree;
  auto p = std::make_unique<Pitch3D>();
  Pitch3D* pitch = p.get();
  tree.change_scene(std::move(p));
  tree.frame(1.0 / 60);
  ASSERT_FALSE(pitch->is_economic());
  settings.set_value("graphics", std::string("economic"));
  EXPECT_TRUE(pitch->is_economic());
  EXPECT_FLOAT_EQ(pitch->stage().resolution_scale(), stage_layout::ECONOMIC_SCALE);
  EXPECT_FALSE(pitch->stage().environment.glow);
  EXPECT_FALSE(pitch->stage().environment.fog);
  EXPECT_FALSE(pitch->stage().confetti->enabled());
  settings.set_value("graphics", std::string("auto"));
  EXPECT_FALSE(pitch->is_economic());
  EXPECT_TRUE(pitch->stage().environment.glow);
  EXPECT_TRUE(pitch->stage().confetti->enabled());
  tree.change_scene(std::make_unique<eng::Node>("elsewhere"));
  tree.frame(1.0 / 60);
  settings.set_value("graphics", std::string("economic"));  // the pitch is gone: nothing to reach
  settings.set_value("graphics", std::string("auto"));
}

TEST(Pitch3DStages, NotRaisedWhenThePitchLeavesFirst) {
  eng::SceneTree tree;
  auto p = std::make_unique<Pitch3D>();
  int done = 0;
  p->stages_done.connect([&] { ++done; });
  tree.change_scene(std::move(p));
  tree.frame(1.0 / 60);
  tree.change_scene(std::make_unique<eng::Node>("elsewhere"));
  for (int i = 0; i < 10; ++i) tree.frame(1.0 / 60);
  EXPECT_EQ(done, 0);
}

}  // namespace
}  // namespace zp
