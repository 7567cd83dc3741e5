// The stage: its measured layout, the build, graphics modes, stages_done and the dummy.
#include "pitch/stage/stage.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/gfx/sdf_text.hpp"
#include "engine/scene/scene_tree.hpp"

using namespace zp;
using namespace zp::stage_layout;

namespace {

TEST(StageLayout, GoalMouthIsExactlyTheRulesGoal) {
  const auto f = goal_frame();
  ASSERT_EQ(f.size(), 3u);
  // Inner faces of the posts and the underside of the bar.
  EXPECT_FLOAT_EQ(f[0].center.x + f[0].size.x / 2, -3.66f);
  EXPECT_FLOAT_EQ(f[1].center.x - f[1].size.x / 2, 3.66f);
  EXPECT_FLOAT_EQ(f[2].center.y - f[2].size.y / 2, 2.44f);
  // 7.56 is the 7.32 mouth plus 0.12 at either end, so the bar covers the tops of both posts.
  EXPECT_FLOAT_EQ(f[2].size.x, 7.56f);
  EXPECT_FLOAT_EQ(f[0].size.y, 2.5f);
}

// The arc is the part of a 9.15 circle round the spot (0, 11) that shows outside the 16.5 line. A
// centre 53 degrees round from the z axis lies at 11 + 9.15 * cos 53, about 16.507, so a slightly
// wider span would fail the loop.
TEST(StageLayout, AllTwentyOneArcSegmentsLieBeyondThePenaltyArea) {
  const auto arc = arc_segments();
  ASSERT_EQ(arc.size(), 21u);
  for (const Box& b : arc) {
    EXPECT_GT(b.center.z, 16.5f) << b.name;
    EXPECT_NEAR(glm::distance(glm::vec2(b.center.x, b.center.z), glm::vec2(0, 11)), 9.15f, 1e-4f);
  }
  EXPECT_NEAR(arc.front().yaw_deg, -53.0f, 1e-4f);
  EXPECT_NEAR(arc.back().yaw_deg, 53.0f, 1e-4f);
}

TEST(StageLayout, BackAndRoofOfTheNetAreOnTheNetLayer) {
  // Comparing the two booleans works both ways: the back and the roof must have the flag, and a
  // side panel must not.
  for (const Panel& p : net_panels()) EXPECT_EQ(p.net_layer, p.name == "net_back" || p.name == "net_roof") << p.name;
}

// Shared set-up for the stage tests. The tree owns the stage once make() has run, and the raw
// pointer is kept for looking inside it; crumbs and done record what the stage reports.
struct StageFixture : ::testing::Test {
  eng::SceneTree tree;
  Stage* stage = nullptr;
  std::vector<std::string> crumbs;
  int done = 0;
  void make() {
    auto s = std::make_unique<Stage>();
    stage = s.get();
    // Both hooks are attached before change_scene, because the build runs inside that call and its
    // first crumbs would otherwise be lost.
    stage->crumb = [this](std::string_view c) { crumbs.emplace_back(c); };
    stage->stages_done.connect([this] { ++done; });
    tree.change_scene(std::move(s));
  }
};

TEST_F(StageFixture, BuildsTheGroupsInOrderWithTheLightsOn) {
  make();
  std::vector<std::string> names;
  for (const auto& c : stage->children()) names.push_back(c->name());
  const std::vector<std::string> want = {"ground", "goal_net", "stands_crowd", "floodlights_halo", "ball", "players"};
  // Compares the leading six children; whatever comes after them in the stage is not checked.
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(names[i], want[i]);
  EXPECT_TRUE(stage->sun->visible);
  EXPECT_TRUE(stage->fill->visible);
  EXPECT_EQ(stage->environment.background.to_hex(), "#0B1630");
  EXPECT_TRUE(stage->environment.glow);
  EXPECT_TRUE(stage->environment.fog);
  EXPECT_EQ(stage->ball->global_position(), SPOT);
  // A missing parameter must stop the test here, before its value is read as a float.
  ASSERT_NE(stage->net_material->get("impact_time"), nullptr);
  EXPECT_FLOAT_EQ(stage->net_material->get_float("impact_time"), -1.0f);
  ASSERT_GE(crumbs.size(), 2u);
  EXPECT_EQ(crumbs[0], "pitch:build");
  EXPECT_EQ(crumbs[1], "pitch:built");
  // The keeper's camera leaves out the back and roof of the net.
  auto* goal = stage->group("goal_net");
  auto* back = dynamic_cast<eng::MeshInstance3D*>(goal->find_child("net_back"));
  auto* side = dynamic_cast<eng::MeshInstance3D*>(goal->find_child("net_left"));
  ASSERT_TRUE(back && side);
  // Switching the view changes which layers the camera draws. The panels keep their own layers, so
  // the back drops out while the side stays.
  stage->show_view(CameraRig::KEEPER_VIEW);
  EXPECT_FALSE(stage->camera->draws(back->layers));
  EXPECT_TRUE(stage->camera->draws(side->layers));
}

// The signal is counted in frames. The first frame closes the build, the next two pass in silence,
// and the fourth emits stages_done. The ten extra frames show that it does not fire again.
TEST_F(StageFixture, StagesDoneOnceThreeFramesAfterTheBuild) {
  make();
  tree.frame(1.0 / 60);  // the build's frame ends: "stage:all"
  EXPECT_EQ(crumbs.back(), "stage:all");
  tree.frame(1.0 / 60);
  tree.frame(1.0 / 60);
  EXPECT_EQ(done, 0);
  tree.frame(1.0 / 60);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(crumbs.back(), "drawn:all");
  for (int i = 0; i < 10; ++i) tree.frame(1.0 / 60);
  EXPECT_EQ(done, 1);
}

// The stage is replaced after two frames, before the fourth on which the signal would come. Ten
// more frames carry the tree well past that moment, so a countdown that outlived the stage would
// raise done.
TEST_F(StageFixture, NoStagesDoneWhenThePitchLeavesFirst) {
  make();
  tree.frame(1.0 / 60);
  tree.frame(1.0 / 60);
  tree.change_scene(std::make_unique<eng::Node>("elsewhere"));
  for (int i = 0; i < 10; ++i) tree.frame(1.0 / 60);
  EXPECT_EQ(done, 0);
}

TEST_F(StageFixture, GraphicsModeSwitchesScaleGlowFogAndConfettiTogether) {
  make();
  stage->confetti->burst({1, 0, 0, 1});
  // One step with the burst under way before the mode changes; economic mode must then leave no
  // particle alive, not merely refuse new ones.
  tree.frame(0.1);
  stage->apply_graphics(true);
  EXPECT_FLOAT_EQ(stage->resolution_scale(), 0.75f);
  EXPECT_FALSE(stage->environment.glow);
  EXPECT_FALSE(stage->environment.fog);
  EXPECT_FALSE(stage->confetti->enabled());
  EXPECT_EQ(stage->confetti->system.alive_count(), 0);
  stage->apply_graphics(false);
  EXPECT_FLOAT_EQ(stage->resolution_scale(), 1.0f);
  EXPECT_TRUE(stage->environment.glow && stage->environment.fog && stage->confetti->enabled());
  // A fresh burst is needed, since the earlier particles were cleared. It shows that turning
  // confetti off is undone by the switch back.
  stage->confetti->burst({1, 0, 0, 1});
  tree.frame(0.1);
  EXPECT_GT(stage->confetti->system.alive_count(), 0) << "later goals show confetti again";
}

TEST_F(StageFixture, DummyIsBuiltOnceThenMovedAndHidden) {
  make();
  EXPECT_EQ(stage->dummy, nullptr);
  // Hiding a dummy that was never placed must not build one.
  stage->set_dummy(std::nullopt);
  EXPECT_EQ(stage->dummy, nullptr);
  stage->set_dummy(glm::vec3(0, 0, 4.5f));
  auto* d = stage->dummy;
  ASSERT_NE(d, nullptr);
  // The part count is kept so that the second placement can be told from a rebuild: same pointer,
  // same number of children, new position.
  const auto parts = d->child_count();
  stage->set_dummy(glm::vec3(1, 0, 5));
  EXPECT_EQ(stage->dummy, d);
  EXPECT_EQ(d->child_count(), parts);
  EXPECT_EQ(d->position, glm::vec3(1, 0, 5));
  stage->set_dummy(std::nullopt);
  // Taking the dummy away hides the node and keeps it, which is why its head can still be found
  // below.
  EXPECT_FALSE(d->visible);
  auto* head = dynamic_cast<eng::Node3D*>(d->find_child("head"));
  ASSERT_NE(head, nullptr);
  EXPECT_FLOAT_EQ(head->position.y, 1.84f);
}

TEST_F(StageFixture, BuildsScenerySoloLeavingTheFootballersToItsOwner) {
  int placed = 0;
  auto s = std::make_unique<Stage>();
  stage = s.get();
  // Set before change_scene because the build calls it once, during that call, with the group that
  // is to receive the footballers. By then the group already holds its two shadows.
  stage->place_players = [&](eng::Node3D& players) {
    ++placed;
    EXPECT_EQ(players.name(), "players");
    EXPECT_EQ(players.child_count(), 2) << "the two shadows come first";
  };
  tree.change_scene(std::move(s));
  EXPECT_EQ(placed, 1);
  auto* players = stage->group("players");
  ASSERT_NE(players, nullptr);
  EXPECT_EQ(players->child_count(), 2) << "no footballer of the stage's own";
}

}  // namespace
