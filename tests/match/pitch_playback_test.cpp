/*
 * Plays made-up shot results on a Pitch node and steps its SceneTree by hand, so time moves only
 * when a test calls frame(). Shot time and wall time are not the same: the hit stop and
 * playback_rate slow the shot, so durations are measured by counting frames of 1/60 s and compared
 * with a few frames of slack. Reports from shot_finished pile up in one list, which a test must
 * clear before it waits for a second shot. The camera tests leave shots out and compare whole
 * camera states or projected screen positions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scene/scene_tree.hpp"
#include "pitch/play/pitch.hpp"

namespace zp {
namespace {

// Only the outcome, flight time and ball target vary; speed and keeper position stay fixed. With
// the default flight of 0.5 s the whole shot lasts 0.45 + 0.5 + 0.8 = 1.75 s, the figure the frame
// counts below rest on.
ShotResult kick(Outcome o, double ft = 0.5, double x = 1.5, double y = 1.2) {
  ShotResult r;
  r.outcome = o;
  r.ballX = x;
  r.ballY = y;
  r.speed = 22;
  r.flightTime = ft;
  r.keeperX = -1;
  r.keeperY = 0.5;
  return r;
}

struct PitchPlayback : ::testing::Test {
  eng::SceneTree tree;
  // Borrowed: the tree owns the node after add_child, so this stays valid only while the node
  // lives there.
  Pitch* pitch = nullptr;
  std::vector<std::string> finished;
  void SetUp() override {
    auto p = std::make_unique<Pitch>();
    pitch = p.get();
    tree.root().add_child(std::move(p));
    pitch->set_viewport(540, 960);
    // The outcome arrives as a string_view, so it is stored as a std::string that does not depend
    // on the sender's buffer.
    pitch->shot_finished.connect([this](std::string_view o) { finished.emplace_back(o); });
  }
  // Frames of 1/60 s of wall time until the kick reports, at most `max`.
  int frames_to_finish(int max = 2000) {
    // The list is not cleared here, so a report left over from an earlier shot would end the wait
    // at frame 1.
    for (int i = 1; i <= max; ++i) {
      tree.frame(1.0 / 60);
      if (!finished.empty()) return i;
    }
    // Distinguishes "no report" from any real count, which starts at 1; the reset test expects
    // exactly this.
    return -1;
  }
};

TEST_F(PitchPlayback, ShotFinishedOnceAtTheTotalDurationAndNeverAfterAReset) {
  const ShotResult r = kick(Outcome::Goal, 0.5);
  EXPECT_DOUBLE_EQ(Pitch::total_duration(r), 0.45 + 0.5 + 0.8);
  pitch->play_shot(r);
  const int n = frames_to_finish();
  // 1.75 s of shot time plus the hit stop: 60 ms of wall time at a twentieth of the speed.
  EXPECT_NEAR(n / 60.0, 1.75 + 0.06 * (1 - Pitch::HIT_STOP_SCALE), 2.5 / 60);
  EXPECT_EQ(finished, std::vector<std::string>{"goal"});
  EXPECT_DOUBLE_EQ(tree.time_scale(), 1.0);
  for (int i = 0; i < 200; ++i) tree.frame(1.0 / 60);
  EXPECT_EQ(finished.size(), 1u);
  EXPECT_TRUE(pitch->shot_active());  // the players go on until the next reset

  finished.clear();
  pitch->play_shot(r);
  // Half a second of wall time is past the strike at 0.45 s but well before the end, so the reset
  // interrupts a shot in progress.
  for (int i = 0; i < 30; ++i) tree.frame(1.0 / 60);
  pitch->reset_for_kick();
  // 300 frames are 5 s, far more than the 1.75 s the abandoned shot would have needed to report.
  EXPECT_EQ(frames_to_finish(300), -1);
}

TEST_F(PitchPlayback, HitStopSlowsTheTreeAndEndsByTheWallClock) {
  pitch->play_shot(kick(Outcome::Miss));
  while (pitch->shot_time() < Pitch::RUNUP) tree.frame(1.0 / 60);
  EXPECT_TRUE(pitch->hit_stop_active());
  EXPECT_DOUBLE_EQ(tree.time_scale(), Pitch::HIT_STOP_SCALE);
  // Four frames are 67 ms of wall time, just over the 60 ms hit stop. Counted in slowed time, the
  // same stop would need 0.06 / 0.05 = 1.2 s and still be active here.
  for (int i = 0; i < 4; ++i) tree.frame(1.0 / 60);
  EXPECT_FALSE(pitch->hit_stop_active());
  EXPECT_DOUBLE_EQ(tree.time_scale(), 1.0);
  // Leaving the tree in the middle of a hit stop puts time back too.
  pitch->play_shot(kick(Outcome::Miss));
  while (!pitch->hit_stop_active()) tree.frame(1.0 / 60);
  // Holding the returned pointer keeps the pitch alive, so the restored time scale comes from
  // leaving the tree and not from destruction.
  auto gone = tree.root().remove_child(pitch);
  EXPECT_DOUBLE_EQ(tree.time_scale(), 1.0);
}

TEST(PitchCues, ByOutcome) {
  struct Case {
    Outcome o;
    std::string_view sound, crowd;
  } cases[] = {{Outcome::Goal, "net", "cheer"},
               {Outcome::Post, "post", "groan"},
               {Outcome::SaveCatch, "save_catch", "groan"},
               {Outcome::SaveParry, "save_parry", "groan"},
               {Outcome::Blocked, "save_parry", "groan"},
               {Outcome::Miss, "", "groan"}};
  for (const auto& c : cases) {
    const auto cues = Pitch::shot_cues(kick(c.o, 0.7));
    // Must be an ASSERT, because the lines below index both cues.
    ASSERT_EQ(cues.size(), 2u);
    EXPECT_EQ(cues[0], (ShotCue{0.45, "kick", ""}));
    // The second cue falls on the arrival: strike at 0.45 s plus a flight of 0.7 s gives 1.15 s.
    EXPECT_DOUBLE_EQ(cues[1].t, 0.45 + 0.7);
    EXPECT_EQ(cues[1].sound, c.sound);
    EXPECT_EQ(cues[1].crowd, c.crowd);
  }
}

TEST_F(PitchPlayback, OneBigFrameFiresKickThenOutcomeAndConfettiOnlyForAGoal) {
  pitch->play_shot(kick(Outcome::Goal, 0.5));
  tree.frame(1.2);  // past the strike and the arrival at once
  // A negative confetti time stands for no confetti, which is how the two later shots are checked.
  EXPECT_GE(pitch->confetti_time(), 0.0);
  EXPECT_TRUE(pitch->hit_stop_active());  // the kick cue came first and is still holding time
  pitch->play_shot(kick(Outcome::SaveParry, 0.5));
  tree.frame(1.2);
  EXPECT_LT(pitch->confetti_time(), 0.0);
  // The economic mode keeps the ripple and drops the confetti.
  pitch->economic = [] { return true; };
  pitch->play_shot(kick(Outcome::Goal, 0.5));
  tree.frame(1.0);
  tree.frame(0.1);
  EXPECT_LT(pitch->confetti_time(), 0.0);
  EXPECT_GE(pitch->ripple_age(), 0.0);
}

TEST_F(PitchPlayback, BallWaitsOnTheSpotUntilTheStrikeAndFreezeHolds) {
  const ShotResult r = kick(Outcome::Goal, 0.5);
  pitch->play_shot(r);
  tree.frame(0.4);
  EXPECT_EQ(pitch->ball_world(), ShotPlayer::SPOT);
  // 0.7 s is 0.25 s after the strike, halfway through the flight, so the ball must have left the
  // spot.
  pitch->freeze_at(0.7);
  const Vec3 at = pitch->ball_world();
  EXPECT_NE(at, ShotPlayer::SPOT);
  // 200 frames are 3.3 s, enough for a running shot to finish; the empty list shows that the
  // freeze also holds back the report.
  for (int i = 0; i < 200; ++i) tree.frame(1.0 / 60);
  EXPECT_EQ(pitch->ball_world(), at);
  EXPECT_DOUBLE_EQ(pitch->shot_time(), 0.7);
  EXPECT_TRUE(finished.empty());
}

TEST_F(PitchPlayback, SlowPlaybackLastsLongerByTheRate) {
  pitch->playback_rate = 0.35;
  pitch->play_shot(kick(Outcome::Miss, 0.5));
  const int n = frames_to_finish(4000);
  // Only the shot time is divided by the rate: 1.75 / 0.35 = 5 s. The hit stop runs on the wall
  // clock, so it still adds just 0.057 s.
  EXPECT_NEAR(n / 60.0, 1.75 / 0.35 + 0.06 * (1 - Pitch::HIT_STOP_SCALE), 3.0 / 60);
}

TEST_F(PitchPlayback, GoalRectInTheShooterViewIsWideAndAboveTheBall) {
  // No frame runs before the positions are read, so the view has to be in place at once; without
  // the second argument the camera glides, as the next test shows.
  pitch->set_role_view("shooter", true);
  const ScreenRect g = pitch->goal_screen_rect();
  const Point2 b = pitch->ball_screen_pos();
  EXPECT_GT(g.w, g.h);
  // Screen y grows downwards, so a smaller bottom edge means the goal lies above the ball.
  EXPECT_LT(g.y + g.h, b.y);
  EXPECT_GT(b.x, g.x);
  EXPECT_LT(b.x, g.x + g.w);
  EXPECT_GT(g.x, 0);
  EXPECT_LT(g.x + g.w, 540);
}

TEST_F(PitchPlayback, ViewGlidesAndCinematicFollowsItsPath) {
  pitch->set_role_view("keeper");
  EXPECT_FALSE(pitch->camera().net_drawn);  // at once, from the first frame of the glide
  tree.frame(0.3);
  EXPECT_NE(pitch->camera().position, CameraRig::KEEPER_VIEW.position);
  pitch->set_role_view("shooter");  // a new glide from where the camera is
  EXPECT_TRUE(pitch->camera().net_drawn);
  // 40 frames, about 0.67 s, must complete the glide and land exactly on the target state, with no
  // rounding left over.
  for (int i = 0; i < 40; ++i) tree.frame(1.0 / 60);
  EXPECT_EQ(pitch->camera(), CameraRig::SHOOTER_VIEW);
  const CameraState saved = pitch->save_camera();
  pitch->cinematic(0.0, {0, 1, 0});
  EXPECT_EQ(pitch->camera().position, CameraRig::CINE_FROM);
  pitch->cinematic(1.0, {0, 1, 0});
  EXPECT_EQ(pitch->camera().position, CameraRig::CINE_TO);
  pitch->restore_camera(saved);
  EXPECT_EQ(pitch->camera(), saved);
}

}  // namespace
}  // namespace zp
