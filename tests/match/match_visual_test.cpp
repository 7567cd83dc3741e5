// The match screen in the real program: zanto screen=match puts it into a
// state and saves a PNG; the colours must be where the state puts them. The
// shots stay in build/screenshots/ for people to look at.
#include <map>
#include <string>
#include <vector>

#include "support/zanto_shot.hpp"

namespace {

using zp::test::Png;

Png shoot_match(const std::string& name, const std::string& args, int frames) {
  return zp::test::zanto_shot(
      ZP_ZANTO_BIN, ZP_XVFB_RUN, "screen=match seed=20261230 " + args + " shot_frames=" + std::to_string(frames),
      std::string(ZP_SHOT_DIR) + "/match-" + name + ".png", std::string(ZP_SHOT_DIR) + "/user-match-" + name);
}

// The match screen comes up this many frames into a launch; the shots below
// were timed from the launch.
constexpr int ROUTE_START = 4;

// One launch through several states of the match screen (see zanto_tour),
// each shot `frames` frames into the launch or into its own opening.
std::map<std::string, Png> tour(const std::string& name, const std::vector<zp::test::Stop>& stops) {
  std::vector<zp::test::Stop> from_route;
  for (const auto& s : stops) from_route.emplace_back(s.name, s.args, s.frames - ROUTE_START);
  return zp::test::zanto_tour(ZP_ZANTO_BIN, ZP_XVFB_RUN, "screen=match seed=20261230",
                              std::string(ZP_SHOT_DIR) + "/match-" + name + ".png",
                              std::string(ZP_SHOT_DIR) + "/user-match-" + name, "route: match", from_route);
}

using zp::test::CORAL;
using zp::test::LIME;

TEST(MatchVisual, ShooterMidChoiceShowsBannerRingTrailAndBall) {
  const Png img = shoot_match("choose", "shooter=1 skip_to=choose ghost=1", 60);
  ASSERT_GT(img.w, 0);
  EXPECT_GT(img.count(LIME, 0.0, 0.32), 2000);     // banner and countdown ring
  EXPECT_GT(img.count_white(170, 0.7, 0.85), 60);  // the ball on the spot
  EXPECT_GT(img.count_white(200, 0.4, 0.6), 300);  // posts and crossbar
}

TEST(MatchVisual, ResultFlashAfterTheFirstKick) {
  // The first kick on the clock's default shot, then its reaction.
  const Png img = shoot_match("react", "shooter=1 skip_to=anim", 140);
  ASSERT_GT(img.w, 0);
  EXPECT_GT(img.count(LIME, 0.36, 0.5) + img.count(CORAL, 0.36, 0.5), 5000);  // the big word
}

TEST(MatchVisual, FinalCardAndReplay) {
  auto v = tour("final", {{"final", "shooter=1 skip_to=finished", 40}, {"replay", "skip_to= replay=0.7", 40}});
  const Png& fin = v["final"];
  ASSERT_GT(fin.w, 0);
  EXPECT_GT(fin.count(LIME, 0.25, 0.36) + fin.count(CORAL, 0.25, 0.36) + fin.count(0xFFFFFF, 0.25, 0.36), 1500);
  const Png& rep = v["replay"];
  ASSERT_GT(rep.w, 0);
  EXPECT_GT(rep.count(LIME, 0.82, 0.95), 1000);                           // the replay tag
  EXPECT_LT(rep.count(LIME, 0.5, 0.62), fin.count(LIME, 0.5, 0.62) + 1);  // the final card is gone
}

}  // namespace

namespace {

// The online states from recorded server messages (net_demo=), against a
// named human in a blue kit.
TEST(MatchVisual, OnlineStates) {
  auto v = tour("online", {{"choose", "net_demo=choose me=zanto_pellar", 60},
                           {"away", "net_demo=away", 60},
                           {"chat", "net_demo=chat", 60},
                           {"final", "net_demo=final", 60}});
  const Png& choose = v["choose"];
  const Png& away = v["away"];
  const Png& chat = v["chat"];
  const Png& fin = v["final"];
  ASSERT_GT(choose.w, 0);
  ASSERT_GT(away.w, 0);
  ASSERT_GT(chat.w, 0);
  ASSERT_GT(fin.w, 0);
  EXPECT_GT(choose.count(CORAL, 0.07, 0.11), 150);  // the opponent's name in their row
  // The away line: a band of white text under the hint.
  EXPECT_GT(away.count_white(235, 0.31, 0.37), choose.count_white(235, 0.31, 0.37) + 400);
  // Both bubbles beside the names: lime and coral borders in the scoreboard.
  EXPECT_GT(chat.count(LIME, 0.02, 0.12) + chat.count(CORAL, 0.02, 0.12),
            choose.count(LIME, 0.02, 0.12) + choose.count(CORAL, 0.02, 0.12) + 300);
  EXPECT_GT(fin.count(LIME, 0.47, 0.51), 150);  // the rating line, a gain
}

}  // namespace
