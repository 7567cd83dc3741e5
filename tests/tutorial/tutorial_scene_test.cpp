/*
 * Drives a mounted TutorialScene through its tasks, its mini-match and its final card. Gestures go
 * in through submit_gesture, or as pointer events where the input path itself is under test, and
 * frames are then stepped until the scene reaches the state the next assertion needs. A judged
 * kick takes the scene from Input through Playing and Wait back to Input, so a case waits for
 * Input before it submits again. Both fixtures set the scene's public fields before mounting it
 * and share the settings object and temporary directory of the HUD fixture.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../ui/hud/hud_fixture.hpp"
#include "match/model/match_controller.hpp"
#include "tutorial/hand_hint.hpp"
#include "pitch/play/pitch.hpp"
#include "tutorial/tutorial_scene.hpp"
#include "ui/hud/hud.hpp"
#include "engine/ui/containers.hpp"
#include "engine/ui/widgets.hpp"
#include "ui/kit/ui_kit.hpp"

using namespace zp;
using State = TutorialScene::State;

namespace {

Gesture shot(double x, double y, double power, double curve = 0) { return Gesture::of(ShotChoice{x, y, power, curve}); }
Gesture keeper(std::string zone, double intensity = 0.8) {
  return Gesture::of(KeeperChoice{std::move(zone), intensity});
}

// A passing attempt for each task before the mini-match.
Gesture passing(std::string_view task) {
  // The values sit well inside the pass limits: slow needs power below 0.35, fast needs more than
  // 0.65, and a curve needs a size of at least 0.35.
  if (task == "power_slow") return shot(0, 1, 0.2);
  if (task == "power_fast") return shot(0, 1, 0.9);
  if (task == "curve") return shot(1.5, 1, 0.6, 0.8);
  if (task == "keeper_dive") return keeper("left_low");
  if (task == "keeper_stay") return keeper("stay", 0);
  // Serves "straight". The ready task cannot be passed by a shot alone, so pass_until handles it
  // apart.
  return shot(0.5, 1.2, 0.5);
}

class TutorialSceneTest : public test::HudFixture {
 protected:
  void SetUp() override {
    HudFixture::SetUp();
    // return_to is static, so a value left by one case would otherwise carry over into the next
    // one in the same process.
    TutorialScene::return_to = "menu";
    auto s = std::make_unique<TutorialScene>();
    // With navigation off, the cases read the chosen destination from routed_to.
    s->navigate = false;
    s->settings = settings.get();
    s->crumbs_path = (dir / "crumbs.txt").string();
    s->seed = 12345;
    s->set_preset(eng::Preset::FullRect);
    // The mount takes ownership and leaves s empty, so every field has to be set above this line.
    scene = mount(std::move(s));
  }

  // Runs frames until the scene is in one of the states, within a bound.
  bool run_until(State want, double max_s = 12) {
    // The state is checked before each step, so a scene already in the wanted state runs no frame
    // at all.
    for (double t = 0; t < max_s; t += STEP) {
      if (scene->state() == want) return true;
      app.step();
    }
    // The loop ends after a step, so a state reached in the very last frame is only seen here.
    return scene->state() == want;
  }
  // Passes tasks until the given one is current.
  void pass_until(std::string_view task) {
    // The task must be the current one or a later one. If it has already gone by, the walk reaches
    // the mini-match and the assertion on Input stops it. A failed ASSERT leaves only this helper,
    // and the calling test goes on.
    while (scene->task() != task) {
      ASSERT_EQ(scene->state(), State::Input) << scene->task();
      // This task takes two actions: the shot is held first, and only the button press gets it
      // judged.
      if (scene->task() == "gata") {
        scene->submit_gesture(passing("straight"));
        scene->press_gata();
      } else {
        scene->submit_gesture(passing(scene->task()));
      }
      // After the last judged task the scene goes to Match and not to Input, so run_until uses up
      // its whole 12 s bound before the second condition is tried. The mini-match has therefore
      // already been running for a while when this helper returns.
      ASSERT_TRUE(run_until(State::Input) || scene->state() == State::Match);
    }
  }
  // Expected texts come from the translation table too, so the assertions do not depend on the
  // wording.
  std::string text(std::string_view key, const TrArgs& a = {}) { return Tr::instance().t(key, a); }

  // Owned by the tree it was mounted in.
  TutorialScene* scene = nullptr;
};

TEST_F(TutorialSceneTest, StartsOnTheFirstTaskWithItsCardAndAQuickHint) {
  EXPECT_EQ(scene->task(), "straight");
  EXPECT_EQ(scene->state(), State::Input);
  EXPECT_EQ(scene->view_role(), "shooter");
  EXPECT_EQ(scene->parts().title->text(), text("tutorial.straight_title"));
  // There are eight tasks but six step numbers, because the two power tasks share step 2 and the
  // two keeper tasks share step 4.
  EXPECT_EQ(scene->parts().step_text->text(), text("tutorial.step", {{"n", 1}, {"total", 6}}));
  EXPECT_FALSE(scene->parts().feedback->visible());
  EXPECT_FALSE(scene->pitch().keeper_visible());
  EXPECT_LE(scene->hint_delay(), TutorialScene::HINT_SOON);
  // The lower bound shows that the hint does not appear at once; the 0.06 s of frames below then
  // use the delay up.
  EXPECT_GT(scene->hint_delay(), 0.02);
  run_for(0.06);
  EXPECT_EQ(scene->hint().mode_name(), "swipe");
  EXPECT_TRUE(scene->hint().visible());
}

TEST_F(TutorialSceneTest, ThreeFailuresShowWhatIsLeftThenMoveOn) {
  // Wide shots: each plays a kick, then the pause, then the same task again.
  scene->submit_gesture(shot(3.5, 1, 0.5));
  EXPECT_EQ(scene->state(), State::Playing);
  EXPECT_EQ(scene->last_verdict(), Verdict::Retry);
  // One of three attempts is gone, so the plural text with 2 is used. With a single attempt left
  // the scene switches to a text of its own, checked below.
  EXPECT_EQ(scene->feedback(), text("tutorial.fb_wide") + "\n" + text("tutorial.left_many", {{"n", 2}}));
  EXPECT_EQ(scene->feedback_color(), UiKit::CORAL);
  ASSERT_TRUE(run_until(State::Wait));
  ASSERT_TRUE(run_until(State::Input));
  EXPECT_EQ(scene->task(), "straight");
  EXPECT_EQ(scene->hint().mode_name(), "swipe");  // shown at once after a retry
  // An empty gesture is a failed attempt that plays no kick.
  scene->submit_gesture(Gesture{});
  EXPECT_EQ(scene->state(), State::Wait);
  EXPECT_EQ(scene->feedback(), text("tutorial.fb_invalid") + "\n" + text("tutorial.left_1"));
  ASSERT_TRUE(run_until(State::Input));
  // A height of 3.0 is over the limit of just under 2.44 and gets the same text as a shot that is
  // too wide. As the third failure it moves on to the next task without a pass.
  scene->submit_gesture(shot(0, 3.0, 0.5));
  EXPECT_EQ(scene->last_verdict(), Verdict::Advance);
  EXPECT_EQ(scene->feedback(), text("tutorial.fb_wide") + "\n" + text("tutorial.moving_on"));
  ASSERT_TRUE(run_until(State::Input));
  EXPECT_EQ(scene->task(), "power_slow");
  EXPECT_EQ(scene->parts().step_text->text(), text("tutorial.step", {{"n", 2}, {"total", 6}}));
}

TEST_F(TutorialSceneTest, PowerFeedbackNamesThePower) {
  pass_until("power_slow");
  scene->submit_gesture(shot(0, 1, 0.5));
  // Power 0.5 is shown as 50 and is above the 0.35 limit, hence "too hard". A failure adds a
  // second line about the attempts left; the pass below has none.
  EXPECT_EQ(scene->feedback(), text("tutorial.fb_power", {{"p", 50}}) + " " + text("tutorial.fb_too_hard") + "\n" +
                                   text("tutorial.left_many", {{"n", 2}}));
  ASSERT_TRUE(run_until(State::Input));
  scene->submit_gesture(shot(0, 1, 0.2));
  EXPECT_EQ(scene->feedback(), text("tutorial.fb_power", {{"p", 20}}) + " " + text("tutorial.good"));
  EXPECT_EQ(scene->feedback_color(), UiKit::LIME);
}

TEST_F(TutorialSceneTest, CurveTaskHasTheDummyAndKeeperTasksWaitForTheCamera) {
  pass_until("curve");
  ASSERT_TRUE(scene->pitch().dummy().has_value());
  EXPECT_DOUBLE_EQ(scene->pitch().dummy()->z, 4.5);
  // Too little curve: blocked by the dummy.
  scene->submit_gesture(shot(0, 1, 0.6, 0.1));
  // The result can be read right after the submit, while the kick has yet to be played.
  ASSERT_TRUE(scene->pitch().current_result().has_value());
  EXPECT_EQ(scene->pitch().current_result()->outcome, Outcome::Blocked);
  ASSERT_TRUE(run_until(State::Input));
  scene->submit_gesture(passing("curve"));
  EXPECT_EQ(scene->pitch().current_result()->outcome, Outcome::Goal);
  ASSERT_TRUE(run_until(State::Input));
  EXPECT_EQ(scene->task(), "keeper_dive");
  // The dummy belongs to the curve task alone and has to be gone once the keeper task starts.
  EXPECT_FALSE(scene->pitch().dummy().has_value());
  EXPECT_TRUE(scene->pitch().keeper_visible());
  EXPECT_EQ(scene->view_role(), "keeper");
  EXPECT_EQ(scene->parts().title->text(), text("tutorial.keeper_title"));
  // No hint may show 0.5 s into the keeper task, but one must be up by 0.7 s, so the wait ends
  // somewhere between the two.
  run_for(0.5);
  EXPECT_EQ(scene->hint().mode_name(), "");
  run_for(0.2);
  EXPECT_EQ(scene->hint().mode_name(), "swipe");
}

TEST_F(TutorialSceneTest, ReadyTaskSwipeThenPress) {
  pass_until("gata");
  // No touch: the clock does not start, however long one waits.
  run_for(7);
  EXPECT_EQ(scene->state(), State::Input);
  EXPECT_DOUBLE_EQ(scene->ready_clock(), 6.0);
  EXPECT_TRUE(scene->hud().timer_visible());
  scene->submit_gesture(Gesture{});  // ignored
  EXPECT_FALSE(scene->hud().gata_visible());
  // Unlike in the other tasks, an empty gesture costs no attempt here, so all three are left.
  EXPECT_EQ(scene->steps().attempts_left(), 3);
  scene->submit_gesture(shot(0.5, 1, 0.5));
  EXPECT_TRUE(scene->hud().gata_visible());
  EXPECT_EQ(scene->feedback(), text("tutorial.gata_now"));
  run_for(0.05);
  EXPECT_EQ(scene->hint().mode_name(), "tap");  // the hint points at the button
  scene->submit_gesture(shot(-1, 1, 0.5));      // replaces the first
  scene->press_gata();
  EXPECT_EQ(scene->last_verdict(), Verdict::Pass);
  EXPECT_EQ(scene->feedback(), text("tutorial.good"));
  // This is the last judged task, so the pause after it leads into the mini-match.
  ASSERT_TRUE(run_until(State::Match));
}

TEST_F(TutorialSceneTest, ReadyClockRunsFromTheFirstPressAndRunsOut) {
  pass_until("gata");
  // Starts the clock without choosing a shot, as a first touch would: 6 s less 3 s of frames
  // leaves 3.
  scene->start_clock();
  run_for(3);
  EXPECT_NEAR(scene->ready_clock(), 3.0, 0.05);
  // The skip question stops the clock.
  ASSERT_TRUE(scene->ask_skip());
  run_for(2);
  EXPECT_NEAR(scene->ready_clock(), 3.0, 0.05);
  scene->submit_gesture(shot(0, 1, 0.5));  // still judged by the screen's state, not by input
  ASSERT_TRUE(scene->close_confirm());
  // With 3.0 s left, 3.2 s of frames run the clock past zero.
  run_for(3.2);
  EXPECT_EQ(scene->state(), State::Playing);
  // The attempt fails although a shot was submitted, because only the button press passes this
  // task.
  EXPECT_EQ(scene->last_verdict(), Verdict::Retry);
  EXPECT_EQ(scene->feedback(), text("tutorial.fb_gata") + "\n" + text("tutorial.left_many", {{"n", 2}}));
  ASSERT_TRUE(run_until(State::Input));
  // A retry begins from scratch: full clock, not running, and no shot held over from the failed
  // attempt.
  EXPECT_DOUBLE_EQ(scene->ready_clock(), 6.0);
  EXPECT_FALSE(scene->clock_running());
  EXPECT_FALSE(scene->has_gata_shot());
}

TEST_F(TutorialSceneTest, SkipQuestionAndBackKey) {
  // The back key toggles the question: the first press opens it, the second closes it without
  // leaving. Only the button inside the question routes away.
  scene->go_back();
  EXPECT_TRUE(scene->skip_question_open());
  ASSERT_NE(scene->parts().question, nullptr);
  scene->go_back();
  EXPECT_FALSE(scene->skip_question_open());
  EXPECT_TRUE(scene->routed_to.empty());
  scene->go_back();
  app.step();
  ASSERT_TRUE(tap(*scene->parts().skip_now));
  EXPECT_EQ(scene->routed_to, "menu");
  EXPECT_TRUE(settings->tutorial_done());
}

TEST_F(TutorialSceneTest, SkippingFromTheSettingsReturnsThere) {
  TutorialScene::return_to = "settings";
  // The skip button leaves in one tap, whereas the back key asks first.
  ASSERT_TRUE(tap(*scene->parts().skip));
  EXPECT_EQ(scene->routed_to, "settings");
  // The destination is used once and then falls back to the menu, so a later visit does not return
  // to the settings by mistake.
  EXPECT_EQ(TutorialScene::return_to, "menu");
  EXPECT_TRUE(settings->tutorial_done());
}

TEST_F(TutorialSceneTest, MiniMatchOfThreeKicksEndsOnTheFinalCard) {
  TutorialScene::return_to = "settings";
  pass_until("match");
  ASSERT_EQ(scene->state(), State::Match);
  ASSERT_NE(scene->controller(), nullptr);
  EXPECT_FALSE(scene->parts().card->visible());
  // Reaching the mini-match does not count as finishing; the flag is set once the match has been
  // played or the tutorial skipped.
  EXPECT_FALSE(settings->tutorial_done());
  // The skip question holds the match.
  run_for(0.5);
  const double before = scene->controller()->state().time_left;
  scene->ask_skip();
  run_for(1.0);
  // Exact equality is right here, since a held match must not subtract even one frame's time.
  EXPECT_DOUBLE_EQ(scene->controller()->state().time_left, before);
  scene->close_confirm();
  // Let the clock run out each kick: defaults play, three kicks in all.
  ASSERT_TRUE(run_until(State::Final, 40));
  const MatchState ms = scene->controller()->state();
  EXPECT_EQ(ms.kicks.size(), 3u);
  EXPECT_EQ(ms.phase, MatchPhase::Finished);
  EXPECT_TRUE(settings->tutorial_done());
  // Reads the file back to prove that the flag was saved and not just set in memory.
  std::ifstream f(dir / "settings.cfg");
  std::stringstream ss;
  ss << f.rdbuf();
  EXPECT_NE(ss.str().find("tutorial_done"), std::string::npos);
  EXPECT_TRUE(scene->final_visible());
  EXPECT_FALSE(scene->parts().skip->visible());
  EXPECT_EQ(scene->parts().final_score->text(),
            text("tutorial.final_score", {{"you", ms.score.A}, {"robot", ms.score.B}}));
  run_for(0.4);
  ASSERT_TRUE(tap(*scene->parts().to_menu));
  // The final card's button goes to the menu even though return_to was set to "settings" above.
  EXPECT_EQ(scene->routed_to, "menu");
}

TEST_F(TutorialSceneTest, RealStrokesThroughThePointer) {
  // A swipe from the ball straight up to the goal's middle, in window pixels.
  const Point2 ball = scene->pitch().ball_screen_pos();
  const ScreenRect goal = scene->pitch().goal_screen_rect();
  // Steps one frame per event, so the stroke is spread over time as a real one would be. The last
  // move has i equal to frames and lands exactly on the target, and the release reuses that
  // position.
  auto swipe = [&](Point2 from, Point2 to, int frames) {
    eng::InputEvent e;
    e.is_touch = true;
    e.type = eng::EventType::PointerDown;
    e.x = static_cast<float>(from.x);
    e.y = static_cast<float>(from.y);
    backend.push(e);
    app.step();
    for (int i = 1; i <= frames; ++i) {
      e.type = eng::EventType::PointerMove;
      e.x = static_cast<float>(from.x + (to.x - from.x) * i / frames);
      e.y = static_cast<float>(from.y + (to.y - from.y) * i / frames);
      backend.push(e);
      app.step();
      // Half way along, at frame 10 of 20, the hint must have given way and the drawn trail must
      // have begun.
      if (i == frames / 2) {
        EXPECT_FALSE(scene->hint().visible());
        EXPECT_GT(scene->hud().ghost_points(), 1u);
      }
    }
    e.type = eng::EventType::PointerUp;
    backend.push(e);
    app.step();
  };
  swipe(ball, {goal.x + goal.w / 2, goal.y + goal.h * 0.5}, 20);
  // The verdict is there in the same frame as the release.
  EXPECT_EQ(scene->last_verdict(), Verdict::Pass);
  EXPECT_EQ(scene->state(), State::Playing);
}

TEST_F(TutorialSceneTest, APressOnTheReadyButtonStartsNoStroke) {
  pass_until("gata");
  scene->submit_gesture(shot(0.5, 1, 0.5));
  run_for(0.05);
  ASSERT_TRUE(scene->hud().gata_visible());
  // Through the real input path: the button takes the press and passes the task.
  ASSERT_TRUE(tap(*scene->hud().parts().gata));
  EXPECT_EQ(scene->last_verdict(), Verdict::Pass);
  // No trail points means that the screen did not also take the press as the start of a swipe.
  EXPECT_EQ(scene->hud().ghost_points(), 0u);
}

TEST_F(TutorialSceneTest, ScreenReadsNoInputOutsideItsTasks) {
  scene->submit_gesture(Gesture{});  // to the pause
  ASSERT_EQ(scene->state(), State::Wait);
  InputEvent down;
  down.device = InputEvent::Device::Touch;
  down.action = InputEvent::Action::Press;
  down.pos = scene->pitch().ball_screen_pos();
  // Calls the handler directly, so it is the scene's own state check that has to turn the stroke
  // away.
  scene->handle_input(down);
  InputEvent up = down;
  up.action = InputEvent::Action::Release;
  up.pos.y -= 300;
  scene->handle_input(up);
  // Only the empty gesture was counted: 3 − 1 = 2.
  EXPECT_EQ(scene->steps().attempts_left(), 2);
  EXPECT_EQ(scene->hud().ghost_points(), 0u);
}

TEST_F(TutorialSceneTest, BreadcrumbsCloseAfterTheStadiumIsUp) {
  EXPECT_TRUE(scene->crumbs_open());
  run_for(1.2);
  EXPECT_FALSE(scene->crumbs_open());
  std::ifstream f(dir / "crumbs.txt");
  std::stringstream ss;
  ss << f.rdbuf();
  EXPECT_NE(ss.str().find("tutorial:ready"), std::string::npos);
  EXPECT_NE(ss.str().find("#done"), std::string::npos);
}

// The developer hooks put a fresh screen into a state.
class TutorialDevTest : public test::HudFixture {
 protected:
  // The hooks are set before the mount, and one frame is stepped so that the caller sees the state
  // they lead to. The returned pointer is not an owner.
  TutorialScene* open(TutorialScene::DevArgs d) {
    auto s = std::make_unique<TutorialScene>();
    s->navigate = false;
    s->settings = settings.get();
    s->crumbs_path = (dir / "crumbs.txt").string();
    s->seed = 7;
    s->dev = std::move(d);
    s->set_preset(eng::Preset::FullRect);
    auto* raw = mount(std::move(s));
    app.step();
    return raw;
  }
};

TEST_F(TutorialDevTest, HoldAndAGivenShotKeepTheFeedbackUp) {
  TutorialScene::DevArgs d;
  d.step = "curve";
  d.hold = true;
  // The curve of 0.1 is below the 0.35 needed and the aim is close to the middle, so the dummy
  // blocks the kick. The scene plays this shot without a submit_gesture call.
  d.shot = ShotChoice{0.3, 1.0, 0.6, 0.1};
  auto* s = open(d);
  EXPECT_EQ(s->task(), "curve");
  ASSERT_TRUE(s->pitch().current_result().has_value());
  EXPECT_EQ(s->pitch().current_result()->outcome, Outcome::Blocked);
  run_for(6);  // the pause never runs out
  EXPECT_EQ(s->state(), TutorialScene::State::Wait);
  EXPECT_EQ(s->last_verdict(), Verdict::Retry);
}

TEST_F(TutorialDevTest, SkipToTheMiniMatchChoiceAndTheFinalCard) {
  TutorialScene::DevArgs d;
  d.skip_to = true;
  auto* s = open(d);
  ASSERT_NE(s->controller(), nullptr);
  EXPECT_EQ(s->controller()->state().phase, MatchPhase::Choose);
  TutorialScene::DevArgs f;
  f.final_card = true;
  // The first screen leaves the tree before the second is mounted, so the two never run side by
  // side.
  app.tree().root().remove_child(s);
  auto* s2 = open(f);
  EXPECT_TRUE(s2->final_visible());
  EXPECT_TRUE(settings->tutorial_done());
}

}  // namespace
