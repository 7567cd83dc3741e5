/*
 * Checks the tutorial's rules without a screen: which gesture passes which task, how verdicts move
 * the task on, and which ball flights and hint strokes go with them. TutorialSteps holds the
 * current task and the attempts left; submit judges one gesture and moves on after a pass or a
 * third failure. The done flag goes out through the store given to the constructor, when the match
 * is finished or the tutorial is skipped. The curve demo and hint cases compare against numbers
 * worked out by hand from the table and rectangles given here.
 */
#include "tutorial/tutorial_steps.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/resolve.hpp"
#include "input/swipe_interpreter.hpp"
#include "pitch/math/shot_player.hpp"

namespace zp {
namespace {

using json = nlohmann::json;

// Keeps every write in order, so a test can tell a single write from none or from repeated ones.
// TutorialSteps gets a pointer to it, so the store is declared first and outlives it.
struct RecordingStore : TutorialDoneStore {
  std::vector<bool> writes;
  void set_tutorial_done(bool done) override { writes.push_back(done); }
};

// The speeds give round numbers: power 0.5 is 14 + 0.5 × 16 = 22, which covers the 11 m to the
// goal in exactly 0.5 s.
BalanceTable table() {
  BalanceTable b;
  b.speedMin = 14.0;
  b.speedMax = 30.0;
  b.keeperYStay = 1.0;
  return b;
}

Gesture shot(double aimX, double aimY, double power, double curve) {
  return Gesture::of(ShotChoice{aimX, aimY, power, curve});
}
Gesture keeper(const char* zone, double intensity = 0.5) { return Gesture::of(KeeperChoice{zone, intensity}); }
// Goes through the JSON conversion, which can leave fields out; the helpers above always fill them
// all.
Gesture partial(const char* text) { return json::parse(text).get<Gesture>(); }

TEST(TutorialSteps, PassRules) {
  struct Case {
    const char* task;
    Gesture g;
    bool pass;
  };
  // Values on both sides pin each limit. A side aim of 2.5 still passes, power of exactly 0.35 or
  // 0.65 fails, and a curve of -0.35 passes while 0.349 does not, so only its size counts. A dive
  // to the centre fails because the task wants a side.
  const Case cases[] = {
      {"straight", shot(2.5, 2.43, 0.5, 0), true},
      {"straight", shot(-2.5, 0.0, 0.5, 0), true},
      {"straight", shot(-2.51, 1.0, 0.5, 0), false},
      {"straight", shot(0.0, 2.44, 0.5, 0), false},
      {"straight", partial(R"({"aimX":0.0})"), false},  // no aimY: fails
      {"power_slow", shot(0, 1, 0.349, 0), true},
      {"power_slow", shot(0, 1, 0.35, 0), false},
      {"power_fast", shot(0, 1, 0.651, 0), true},
      {"power_fast", shot(0, 1, 0.65, 0), false},
      {"curve", shot(0, 1, 0.5, -0.35), true},
      {"curve", shot(0, 1, 0.5, 0.349), false},
      {"curve", shot(0, 1, 0.5, 1.0), true},
      {"keeper_dive", keeper("center_high"), false},
      {"keeper_dive", keeper("left_low"), true},
      {"keeper_dive", keeper("right_high"), true},
      {"keeper_dive", keeper("stay"), false},
      {"keeper_stay", keeper("stay", 0.0), true},
      {"keeper_stay", keeper("stay", 0.93), true},
      {"keeper_stay", keeper("left_low"), false},
      {"keeper_stay", shot(0, 1, 0.5, 0), false},
      {"gata", Gesture::gata_press(), true},
      {"gata", Gesture::timed_out(), false},
      {"gata", shot(0, 1, 0.5, 0), false},
      {"match", shot(0, 1, 0.5, 0), false},
      {"penalty", Gesture::gata_press(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(TutorialSteps::passes(c.task, c.g), c.pass) << c.task;
  // The empty gesture fails every task.
  for (auto task : TutorialSteps::TASKS) EXPECT_FALSE(TutorialSteps::passes(task, Gesture{})) << task;
  // A choice with nothing in it is treated like the empty gesture.
  EXPECT_FALSE(TutorialSteps::passes("straight", Gesture::of(Choice{})));
}

TEST(TutorialSteps, ThreeFailuresRetryRetryAdvance) {
  TutorialSteps steps;
  EXPECT_EQ(steps.task(), "straight");
  EXPECT_EQ(steps.attempts_left(), 3);
  EXPECT_EQ(steps.submit(shot(0, 3.0, 0.5, 0)), Verdict::Retry);
  EXPECT_EQ(steps.attempts_left(), 2);
  EXPECT_EQ(steps.submit(Gesture{}), Verdict::Retry);
  EXPECT_EQ(steps.attempts_left(), 1);
  // The third failure moves on and gives the next task its own three attempts.
  EXPECT_EQ(steps.submit(shot(-4.0, 1.0, 0.5, 0)), Verdict::Advance);
  EXPECT_EQ(steps.task(), "power_slow");
  EXPECT_EQ(steps.attempts_left(), 3);
}

TEST(TutorialSteps, JudgesRealStrokes) {
  // Strokes as the screen gets them, through the swipe interpreter.
  const ScreenRect goal{240, 300, 600, 200};
  const Point2 ball{540, 1500};
  std::vector<Point2> pts;
  std::vector<double> times;
  // Eleven points, 100 px and 25 ms apart, run from y 1500 up to 500, the goal's lower edge. x
  // stays at 540, the goal's centre (240 + 600 / 2), so the shot has neither side aim nor curve.
  for (int i = 0; i <= 10; ++i) {
    pts.push_back({540, 1500 - 100.0 * i});
    times.push_back(25.0 * i);
  }
  const auto straight = SwipeInterpreter::shot_from_swipe(pts, times, ball, goal, 1920);
  ASSERT_TRUE(straight);
  TutorialSteps steps;
  EXPECT_EQ(steps.submit(Gesture::of(straight)), Verdict::Pass);
  // A tiny stroke makes no shot: the empty gesture, a failed attempt.
  const std::vector<Point2> tiny = {{540, 1500}, {541, 1499}};
  const std::vector<double> tiny_t = {0, 10};
  const auto none = SwipeInterpreter::shot_from_swipe(tiny, tiny_t, ball, goal, 1920);
  EXPECT_FALSE(none);
  EXPECT_EQ(Gesture::of(none), Gesture{});
  // The first stroke has already passed "straight", so this failure counts against "power_slow".
  EXPECT_EQ(steps.submit(Gesture::of(none)), Verdict::Retry);
}

TEST(TutorialSteps, PassAfterFailuresResetsCount) {
  TutorialSteps steps(nullptr, "curve");
  EXPECT_EQ(steps.step(), 3);
  EXPECT_EQ(steps.role(), "shooter");
  EXPECT_EQ(steps.submit(shot(0, 1, 0.5, 0.1)), Verdict::Retry);
  EXPECT_EQ(steps.submit(shot(0, 1, 0.5, 0.2)), Verdict::Retry);
  // Passes on the last attempt. The next task must start with three again and not with the one
  // that was left.
  EXPECT_EQ(steps.submit(shot(0, 1, 0.5, 0.5)), Verdict::Pass);
  EXPECT_EQ(steps.task(), "keeper_dive");
  EXPECT_EQ(steps.role(), "keeper");
  EXPECT_EQ(steps.step(), 4);
  EXPECT_EQ(steps.attempts_left(), 3);
}

TEST(TutorialSteps, WalksAllTasksToTheMatch) {
  RecordingStore store;
  TutorialSteps steps(&store);
  // One passing gesture per task, in the order of TASKS; the loop below relies on the two lists
  // lining up.
  const Gesture good[] = {shot(0, 1, 0.5, 0),  shot(0, 1, 0.2, 0), shot(0, 1, 0.9, 0),   shot(0, 1, 0.5, -0.6),
                          keeper("right_low"), keeper("stay"),     Gesture::gata_press()};
  const int steps_seen[] = {1, 2, 2, 3, 4, 4, 5};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(steps.task(), TutorialSteps::TASKS[i]);
    EXPECT_EQ(steps.step(), steps_seen[i]);
    EXPECT_EQ(steps.submit(good[i]), Verdict::Pass);
  }
  EXPECT_EQ(steps.task(), "match");
  EXPECT_EQ(steps.role(), "match");
  EXPECT_EQ(steps.step(), 6);
  // The mini-match is not judged here and counts no attempt.
  EXPECT_EQ(steps.submit(Gesture{}), Verdict::None);
  EXPECT_EQ(steps.submit(Gesture{}), Verdict::None);
  EXPECT_EQ(steps.submit(Gesture{}), Verdict::None);
  EXPECT_EQ(steps.attempts_left(), 3);
  EXPECT_EQ(steps.task(), "match");
  // Passing every judged task writes nothing; only the end of the match does.
  EXPECT_TRUE(store.writes.empty());
  steps.finish_match();
  EXPECT_TRUE(steps.is_done());
  EXPECT_EQ(store.writes, std::vector<bool>{true});
  // Once done, the object answers with empty names and step 0, and submit gives no verdict.
  EXPECT_EQ(steps.task(), "");
  EXPECT_EQ(steps.role(), "");
  EXPECT_EQ(steps.step(), 0);
  EXPECT_EQ(steps.submit(Gesture::gata_press()), Verdict::None);
}

TEST(TutorialSteps, SkipAndStarts) {
  RecordingStore store;
  TutorialSteps steps(&store);
  steps.skip();
  EXPECT_TRUE(steps.is_done());
  EXPECT_EQ(steps.task(), "");
  EXPECT_EQ(store.writes, std::vector<bool>{true});
  EXPECT_EQ(steps.submit(shot(0, 1, 0.5, 0)), Verdict::None);

  TutorialSteps no_store(nullptr, "gata");
  EXPECT_EQ(no_store.task(), "gata");
  no_store.skip();  // nothing to write to: still ends
  EXPECT_TRUE(no_store.is_done());
  // An unknown or empty start name falls back to the first task.
  EXPECT_EQ(TutorialSteps(nullptr, "nonsense").task(), "straight");
  EXPECT_EQ(TutorialSteps(nullptr, "").task(), "straight");
  EXPECT_EQ(to_string(Verdict::Advance), "advance");
  EXPECT_EQ(to_string(Verdict::None), "");
}

TEST(TutorialSteps, VerdictIgnoresTheKicksOutcome) {
  // Real kicks: a shot within the limits that the resolution sends onto the
  // woodwork still passes "straight"; a dive that concedes still passes "keeper_dive".
  const BalanceTable bal = Balance::load_default();
  // 2.5 is the widest aim that "straight" accepts, so a small deviation can carry the ball onto
  // the post.
  const ShotChoice aimed{2.5, 1.0, 0.6, 1.0};
  bool hit_post = false;
  // Looks for the first seed that gives a post, so the test does not hang on one particular seed.
  // The assertion below catches the case where none of the 499 does.
  for (std::int64_t seed = 1; seed < 500 && !hit_post; ++seed)
    hit_post = Resolve::resolve_shot(aimed, KeeperChoice{"stay", 0.0}, seed, bal).outcome == Outcome::Post;
  ASSERT_TRUE(hit_post);
  TutorialSteps steps;
  EXPECT_EQ(steps.submit(Gesture::of(aimed)), Verdict::Pass);

  const KeeperChoice dive{"left_low", 0.5};
  // Confirms the premise that this dive concedes. If the default balance changes the outcome, the
  // test stops here and not at the verdict.
  ASSERT_EQ(Resolve::resolve_shot(ShotChoice{2.0, 1.8, 0.5, 0.0}, dive, 7, bal).outcome, Outcome::Goal);
  TutorialSteps keeper_steps(nullptr, "keeper_dive");
  EXPECT_EQ(keeper_steps.submit(Gesture::of(dive)), Verdict::Pass);
}

TEST(TutorialSteps, NoKeeperTurnsSavesIntoGoals) {
  ShotResult r;
  r.ballX = 1.2;
  for (auto [in, out] : {std::pair{Outcome::SaveCatch, Outcome::Goal}, std::pair{Outcome::SaveParry, Outcome::Goal},
                         std::pair{Outcome::Post, Outcome::Post}, std::pair{Outcome::Miss, Outcome::Miss},
                         std::pair{Outcome::Goal, Outcome::Goal}}) {
    r.outcome = in;
    // Only the two kinds of save turn into goals; a post or a miss does not depend on a keeper.
    // The other fields must come through unchanged, which ballX stands for.
    ShotResult got = TutorialSteps::no_keeper(r);
    EXPECT_EQ(got.outcome, out);
    EXPECT_EQ(got.ballX, 1.2);
  }
}

TEST(TutorialSteps, CurveDemoBlockedByDummy) {
  const BalanceTable bal = table();
  ShotResult r = TutorialSteps::curve_demo(ShotChoice{0.0, 1.0, 0.5, 0.0}, bal);
  EXPECT_EQ(r.outcome, Outcome::Blocked);
  ASSERT_TRUE(r.endZ);
  // The flight stops 4.8 m from the goal line, so the ball covers 11 − 4.8 = 6.2 m, and at speed
  // 22 that gives the flight time below.
  EXPECT_NEAR(*r.endZ, 4.8, 1e-12);
  EXPECT_NEAR(r.ballX, 0.0, 1e-12);
  EXPECT_EQ(r.curve, 0.0);
  EXPECT_NEAR(r.speed, 22.0, 1e-12);
  EXPECT_NEAR(r.flightTime, 6.2 / 22.0, 1e-12);
  EXPECT_NEAR(r.keeperY, 1.0, 1e-12);
  // Its height at the dummy's front follows the flight curve.
  const double tb = 1.0 - 4.8 / 11.0;
  const double cy = (0.11 + 1.0) / 2 + 0.3 + 0.3;
  EXPECT_NEAR(r.ballY, (1 - tb) * (1 - tb) * 0.11 + 2 * (1 - tb) * tb * cy + tb * tb * 1.0, 1e-12);
  // The flight ends on the dummy's front at flightTime.
  const Vec3 end = ShotPlayer::ball_position(r, r.flightTime);
  EXPECT_NEAR(end.z, 4.8, 1e-12);
  // A little aim beside the dummy is still blocked, held within 0.1 m of its centre.
  r = TutorialSteps::curve_demo(ShotChoice{0.8, 1.0, 0.5, 0.0}, bal);
  EXPECT_EQ(r.outcome, Outcome::Blocked);
  // Unblocked, the ball would pass the dummy about 0.47 m out (0.8 × 6.5 / 11); the blocked result
  // pulls it in to 0.1.
  EXPECT_NEAR(r.ballX, 0.1, 1e-12);
  // Power outside 0..1 never gives a ball without speed.
  r = TutorialSteps::curve_demo(ShotChoice{2.5, 1.0, -3.0, 0.0}, bal);
  // Power -3 is held at 0. Used as it is, it would give 14 − 48 = -34, and a negative flight time
  // with it.
  EXPECT_NEAR(r.speed, 14.0, 1e-12);
  EXPECT_GT(r.flightTime, 0.0);
  // Missing fields: power 0.5, aim (0, 1), no curve.
  EXPECT_EQ(TutorialSteps::curve_demo(Gesture{}, bal), TutorialSteps::curve_demo(ShotChoice{0.0, 1.0, 0.5, 0.0}, bal));
}

TEST(TutorialSteps, CurveDemoGoesPastTheDummy) {
  const BalanceTable bal = table();
  // Straight but wide enough: passes 1.48 m to the side.
  ShotResult r = TutorialSteps::curve_demo(ShotChoice{2.5, 1.0, 0.5, 0.0}, bal);
  EXPECT_EQ(r.outcome, Outcome::Goal);
  // No end depth means that the ball flies all the way to the goal.
  EXPECT_FALSE(r.endZ);
  EXPECT_NEAR(r.ballX, 2.5, 1e-12);
  EXPECT_NEAR(r.flightTime, 0.5, 1e-12);
  // A passing curve pulls the aim to its side and bends enough to clear.
  r = TutorialSteps::curve_demo(ShotChoice{-1.0, 1.0, 0.5, 0.4}, bal);
  EXPECT_EQ(r.outcome, Outcome::Goal);
  // The aim of -1 lies on the side away from the positive curve, so it is moved to the centre.
  EXPECT_NEAR(r.ballX, 0.0, 1e-12);
  // Doubling 0.4 would give only 0.8, so the larger curve needed to get round the dummy is used.
  EXPECT_NEAR(r.curve, 0.862, 1e-3);
  // The doubled curve when it is the larger; clamped to 2.
  r = TutorialSteps::curve_demo(ShotChoice{1.0, 1.0, 0.5, 0.7}, bal);
  EXPECT_NEAR(r.curve, 1.4, 1e-12);
  r = TutorialSteps::curve_demo(ShotChoice{-1.0, 3.0, 1.0, -1.0}, bal);
  EXPECT_NEAR(r.curve, -2.0, 1e-12);
  // Here aim and curve point to the same side, so the aim stays; the height of 3.0 is lowered to
  // 2.0.
  EXPECT_NEAR(r.ballX, -1.0, 1e-12);
  EXPECT_NEAR(r.ballY, 2.0, 1e-12);
  EXPECT_NEAR(r.speed, 30.0, 1e-12);
  // Every passing curve clears the dummy by at least 0.5 m when the ball passes it.
  for (double aim : {-2.5, -1.0, 0.0, 1.0, 2.5})
    for (double c : {-1.0, -0.6, -0.35, 0.35, 0.6, 1.0}) {
      r = TutorialSteps::curve_demo(ShotChoice{aim, 1.0, 0.5, c}, bal);
      // The ball is level with the dummy's centre after 6.5 of 11 m. Depth changes evenly with
      // time, so the same share of flightTime gives z = 4.5.
      const double t = 1.0 - 4.5 / 11.0;
      const Vec3 at = ShotPlayer::ball_position(r, r.flightTime * t);
      EXPECT_NEAR(at.z, 4.5, 1e-9);
      EXPECT_GE(std::abs(at.x), 0.5 - 1e-9) << aim << " " << c;
    }
}

TEST(TutorialSteps, GataTapPoint) {
  Point2 p = TutorialSteps::gata_tap_point({100, 1500, 400, 120});
  // The point lies 340 across and 68 down from the corner, to the right of and a little below the
  // button's centre at (300, 1560), but still on the button.
  EXPECT_NEAR(p.x, 440.0, 1e-12);
  EXPECT_NEAR(p.y, 1568.0, 1e-12);
}

TEST(TutorialSteps, HintStrokes) {
  const Point2 screen{1080, 1920};
  const ScreenRect goal{240, 300, 600, 200};
  const Point2 ball{540, 1500};
  HintSwipe stay = TutorialSteps::hint_swipe("keeper_stay", ball, goal, screen);
  // A single point with no duration means press and hold, with no movement.
  ASSERT_EQ(stay.points.size(), 1u);
  EXPECT_NEAR(stay.points[0].x, 540, 1e-9);
  EXPECT_NEAR(stay.points[0].y, 0.58 * 1920, 1e-9);
  EXPECT_EQ(stay.ms, 0);

  HintSwipe dive = TutorialSteps::hint_swipe("keeper_dive", ball, goal, screen);
  ASSERT_EQ(dive.points.size(), 16u);
  EXPECT_EQ(dive.ms, 260);
  EXPECT_NEAR(dive.points.front().x, 0.62 * 1080, 1e-9);
  // The stroke runs left from 669.6 to 247.2 and sinks by 67.2, which draws a low dive to the
  // left. Its length comes from the screen's height and not its width.
  EXPECT_NEAR(dive.points.back().x, 0.62 * 1080 - 0.22 * 1920, 1e-9);
  EXPECT_NEAR(dive.points.back().y, 0.56 * 1920 + 0.035 * 1920, 1e-9);

  // Straight shots run on the line from the ball to 45 % down the goal.
  HintSwipe straight = TutorialSteps::hint_swipe("straight", ball, goal, screen);
  ASSERT_EQ(straight.points.size(), 16u);
  EXPECT_EQ(straight.ms, 320);
  EXPECT_NEAR(straight.points.front().y, 1500, 1e-9);
  EXPECT_NEAR(straight.points.back().x, 540, 1e-9);
  // 300 + 0.45 × 200 = 390.
  EXPECT_NEAR(straight.points.back().y, 390, 1e-9);
  for (const Point2& p : straight.points) EXPECT_NEAR(p.x, 540, 1e-9);

  // The curve hint bulges to the stroke's right-hand normal: for an upward
  // stroke (d.y < 0) that is +x. Mid point: 0.5 × 2 × 0.2 × |d| out.
  HintSwipe curve = TutorialSteps::hint_swipe("curve", ball, goal, screen);
  EXPECT_EQ(curve.ms, 400);
  EXPECT_NEAR(curve.points.back().y, 390, 1e-9);
  const double len = 1110;
  double max_x = 0;
  for (const Point2& p : curve.points) max_x = std::max(max_x, p.x);
  // The full bulge is 0.2 × 1110 = 222. The sampled points need not hit the exact middle, so
  // anything above 0.19 of the length is accepted.
  EXPECT_GT(max_x, 540 + 0.19 * len);
  EXPECT_LE(max_x, 540 + 0.2 * len + 1e-9);

  // Slow and fast differ by the stroke's duration; tasks without a time of their own share the 320
  // ms of a straight shot.
  EXPECT_EQ(TutorialSteps::hint_swipe("power_slow", ball, goal, screen).ms, 850);
  EXPECT_EQ(TutorialSteps::hint_swipe("power_fast", ball, goal, screen).ms, 190);
  EXPECT_EQ(TutorialSteps::hint_swipe("gata", ball, goal, screen).ms, 320);
  EXPECT_EQ(TutorialSteps::hint_swipe("match", ball, goal, screen).ms, 320);
}

TEST(Gesture, FromJson) {
  EXPECT_EQ(partial("{}"), Gesture{});
  EXPECT_EQ(partial(R"({"gata":true})"), Gesture::gata_press());
  EXPECT_EQ(partial(R"({"timeout":true})"), Gesture::timed_out());
  EXPECT_EQ(partial(R"({"aimX":1,"aimY":2,"power":0.5,"curve":-0.2})"), shot(1, 2, 0.5, -0.2));
  EXPECT_EQ(partial(R"({"zone":"stay","intensity":0})"), keeper("stay", 0.0));
  // All of these are valid JSON, so the exception comes from the conversion: a wrong field type,
  // or a value that is not an object.
  for (const char* bad : {R"({"aimX":"1"})", R"({"zone":3})", R"({"gata":1})", "[1]", "3"})
    EXPECT_THROW(partial(bad), std::invalid_argument) << bad;
  // Only the shot's own four fields are written, with no keys for the other kinds of gesture.
  EXPECT_EQ(json(shot(1, 2, 0.5, -0.2)), json::parse(R"({"aimX":1.0,"aimY":2.0,"power":0.5,"curve":-0.2})"));
}

}  // namespace
}  // namespace zp
