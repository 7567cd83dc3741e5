/*
 * Checks that a Replay borrows a Pitch, shows the last kick of a finished match in slow motion,
 * and hands the pitch back as it was. Both nodes live in one tree, and stepping that tree moves
 * the replay on. A replay can end by running out, by stop(), by a second start or by losing its
 * pitch, and the tests expect one finished report for each ending. The static tests cover which
 * match states may be replayed and which kits are worn.
 */
#include <gtest/gtest.h>

#include "engine/scene/scene_tree.hpp"
#include "match/scene/replay.hpp"
#include "pitch/play/pitch.hpp"

namespace zp {
namespace {

MatchState finished_state(std::string reason = "") {
  MatchState s;
  s.phase = MatchPhase::Finished;
  ShotResult r;
  r.outcome = Outcome::Goal;
  r.ballX = 2.0;
  r.ballY = 1.0;
  r.speed = 20;
  r.flightTime = 0.5;
  s.last_result = r;
  // The last entry decides who shoots in the replay; here it is Side::B, and one test appends a
  // Side::A kick to swap the roles.
  s.kicks = {{Side::A, true}, {Side::B, false}};
  s.reason = std::move(reason);
  return s;
}

struct ReplayTest : ::testing::Test {
  eng::SceneTree tree;
  Pitch* pitch = nullptr;
  Replay* replay = nullptr;
  int finished = 0;
  void SetUp() override {
    pitch = tree.root().add(std::make_unique<Pitch>());
    replay = tree.root().add(std::make_unique<Replay>());
    replay->finished.connect([this] { ++finished; });
  }
};

TEST(ReplayStatic, AvailableOnlyAfterANormalEnd) {
  EXPECT_TRUE(Replay::available(finished_state("")));
  EXPECT_TRUE(Replay::available(finished_state("normal")));
  for (const char* r : {"forfeit", "aborted", "lost", "replaced"}) EXPECT_FALSE(Replay::available(finished_state(r)));
  // Each negative case starts from a valid state and spoils one condition, so a failure points to
  // the phase or to the empty kick list.
  MatchState playing = finished_state();
  playing.phase = MatchPhase::React;
  EXPECT_FALSE(Replay::available(playing));
  MatchState no_kicks = finished_state();
  no_kicks.kicks.clear();
  EXPECT_FALSE(Replay::available(no_kicks));
}

TEST(ReplayStatic, KitsForTheLastShooter) {
  MatchState s = finished_state();  // the robot shot last
  auto plain = Replay::kits_for(s);
  // Without kits passed in, the fixed colours are used; index 0 is the shooter and index 1 the
  // keeper.
  EXPECT_EQ(plain[0].shirt, std::string(Pitch::CORAL));
  EXPECT_EQ(plain[1].shirt, std::string(Pitch::LIME));
  // Now Side::A shot last, so its own kit moves to the shooter's slot.
  s.kicks.push_back({Side::A, true});
  Kit own = PlayerKit::default_kit(), opp = PlayerKit::robot_kit();
  auto kits = Replay::kits_for(s, own, opp);
  EXPECT_EQ(kits[0], own);
}

TEST_F(ReplayTest, StoppedHalfwayPutsThePitchBackExactly) {
  pitch->set_role_view("keeper", true);
  pitch->set_kits(PlayerKit::default_kit(), PlayerKit::robot_kit());
  // Camera and kits are read before the start because the replay overwrites them; the checks after
  // stop() compare with these copies.
  const CameraState cam = pitch->save_camera();
  const Kit sk = pitch->shooter_kit_data(), kk = pitch->keeper_kit_data();
  ASSERT_TRUE(replay->start_from_state(pitch, finished_state()));
  EXPECT_DOUBLE_EQ(pitch->playback_rate, Replay::SPEED);
  EXPECT_DOUBLE_EQ(pitch->cue_db, Replay::CUE_DB);
  EXPECT_EQ(pitch->shooter_kit_data().shirt, std::string(Pitch::CORAL));
  while (!pitch->hit_stop_active()) tree.frame(1.0 / 60);
  EXPECT_EQ(pitch->camera().fov_deg, CameraRig::CINE_FOV);
  // The tree is slowed at this moment, so stopping has to restore the time scale as well as the
  // pitch's own settings.
  replay->stop();  // in the middle of the hit stop
  EXPECT_EQ(finished, 1);
  EXPECT_FALSE(replay->is_playing());
  EXPECT_EQ(pitch->camera(), cam);
  EXPECT_EQ(pitch->shooter_kit_data(), sk);
  EXPECT_EQ(pitch->keeper_kit_data(), kk);
  EXPECT_DOUBLE_EQ(pitch->playback_rate, 1.0);
  EXPECT_DOUBLE_EQ(pitch->cue_db, 0.0);
  EXPECT_DOUBLE_EQ(tree.time_scale(), 1.0);
  EXPECT_FALSE(pitch->shot_active());
}

TEST_F(ReplayTest, StartingAgainEndsTheFirstOnce) {
  ASSERT_TRUE(replay->start_from_state(pitch, finished_state()));
  // The running replay is ended first, which accounts for the single finished report while the new
  // one is already playing.
  ASSERT_TRUE(replay->start_from_state(pitch, finished_state()));
  EXPECT_EQ(finished, 1);
  EXPECT_TRUE(replay->is_playing());
  // A refused start returns false, here for a forfeited match and below for a null pitch.
  EXPECT_FALSE(replay->start_from_state(pitch, finished_state("forfeit")));
  EXPECT_FALSE(replay->start(nullptr, finished_state().last_result, {}, {}));
}

TEST_F(ReplayTest, LastsSixSecondsForAHalfSecondFlight) {
  ASSERT_TRUE(replay->start_from_state(pitch, finished_state()));
  int frames = 0;
  // The cap of 2000 frames, about 33 s, turns a replay that never ends into a failed check instead
  // of a hang.
  while (replay->is_playing() && frames < 2000) {
    tree.frame(1.0 / 60);
    ++frames;
  }
  // (0.45 + 0.5 + 0.8 + 0.35) / 0.35 = 6 s, plus the hit stop.
  EXPECT_NEAR(frames / 60.0, 6.0 + 0.06, 3.0 / 60);
  EXPECT_EQ(finished, 1);
}

TEST_F(ReplayTest, PitchGoneEndsTheReplay) {
  ASSERT_TRUE(replay->start_from_state(pitch, finished_state()));
  auto gone = tree.root().remove_child(pitch);
  // The pitch is destroyed before the next frame, so the replay has to notice the loss without
  // using its old pointer.
  gone.reset();
  tree.frame(1.0 / 60);
  EXPECT_FALSE(replay->is_playing());
  EXPECT_EQ(finished, 1);
}

}  // namespace
}  // namespace zp
