#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/zanto_shot.hpp"

namespace {

using zp::test::Png;

using zp::test::CORAL;
using zp::test::LIME;
constexpr unsigned SKIN = 0xFFF8EC, DUMMY = 0xFFD23F;
// The dummy as the floodlights light it in the drawn stadium.
constexpr unsigned DUMMY_LIT = 0xC39332;

// The tutorial comes up this many frames into a launch: the shots below were
// first timed from the launch, and now count from the screen's coming up.
constexpr int START = 2;
constexpr int AT_40 = 40 - START, AT_50 = 50 - START, AT_60 = 60 - START, AT_95 = 95 - START;

// One launch of the tutorial through several states (see zanto_tour).
std::map<std::string, Png> shoot(const std::string& launch, const std::vector<zp::test::Stop>& stops) {
  const std::string dir = ZP_SHOT_DIR;
  const std::string png = dir + "/tutorial-" + launch + ".png";
  // The screenshot's shot= first: the program takes the first, the tutorial
  // the first that reads as a shot.
  return zp::test::zanto_tour(ZP_ZANTO_BIN, ZP_XVFB_RUN, "shot=" + png + " tutorial=1 lang=en", png,
                              dir + "/user-tutorial-" + launch, "route: tutorial", stops);
}

// The hand mid-stroke (or mid-press) in every task: skin below the card.
TEST(TutorialVisual, HandHintInEveryTask) {
  struct Case {
    const char* task;
    const char* at;
  };
  const Case cases[] = {{"straight", "0.51"},    {"power_slow", "0.77"},  {"power_fast", "0.45"}, {"curve", "0.55"},
                        {"keeper_dive", "0.48"}, {"keeper_stay", "0.45"}, {"gata", "0.5"}};
  std::vector<zp::test::Stop> states;
  for (const Case& c : cases)
    states.push_back({std::string("hint-") + c.task, std::string("step=") + c.task + " hint_at=" + c.at, AT_40});
  auto shots = shoot("hints", states);
  for (const Case& c : cases) {
    const Png& img = shots[std::string("hint-") + c.task];
    ASSERT_EQ(img.w, 540) << c.task;
    EXPECT_GT(img.count_near(SKIN, 0, 300, 540, 960, 10), 400) << c.task;
    EXPECT_GT(img.count_near(LIME, 0, 0, 540, 80), 20) << c.task << ": the step dots";
  }
}

TEST(TutorialVisual, FailedAttemptShowsItsReason) {
  const Png img = shoot("failed", {{"failed", "step=power_slow feedback=1", AT_50}})["failed"];
  EXPECT_GT(img.count_near(CORAL, 0, 60, 540, 220), 150);
}

TEST(TutorialVisual, CurveBlockedAndBending) {
  auto shots = shoot("curve", {{"curve-blocked", "step=curve shot=0.3,1.0,0.6,0.1", AT_95},
                               {"curve-bent", "shot=1.8,1.0,0.6,0.8", AT_95}});
  const Png& blocked = shots["curve-blocked"];
  const Png& bent = shots["curve-bent"];
  EXPECT_GT(blocked.count_near(DUMMY, 0, 300, 540, 960) + blocked.count_near(DUMMY_LIT, 0, 300, 540, 960), 1000);
  EXPECT_GT(blocked.count_near(CORAL, 0, 60, 540, 220), 150);  // not enough curve
  EXPECT_GT(bent.count_near(LIME, 0, 60, 540, 220), 150);      // well done
}

TEST(TutorialVisual, SkipQuestionAndFinalCard) {
  auto shots = shoot("skip-final", {{"skip-question", "confirm=1", AT_40}, {"final", "confirm= final=1", AT_60}});
  EXPECT_GT(shots["skip-question"].count_near(LIME, 0, 300, 540, 700), 3000);  // "Keep going"
  EXPECT_GT(shots["final"].count_near(LIME, 0, 300, 540, 700), 3000);          // title and "To the menu"
}

}  // namespace
