// The kick in the real program under a display server (zanto pitch=1 demo=...), each
// frame saved and checked for what a player must see there. The frames stay in
// build/screenshots/ to be looked at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include <unistd.h>

#include "pitch/play/pitch.hpp"
#include "support/png.hpp"
#include "support/zanto_run.hpp"

namespace zp {
namespace {

constexpr int W = 540, H = 960;

struct Shot : test::Png {
  int status = -1;
  // Pixels in [x0,x1) x [y0,y1) for which `is` holds.
  int count(int x0, int y0, int x1, int y1, const std::function<bool(const unsigned char*)>& is) const {
    return count_if(x0, y0, x1, y1, is);
  }
};

bool lime(const unsigned char* c) { return c[1] > 150 && c[0] > 90 && c[0] < c[1] && c[2] < 110 && c[1] > c[2] + 90; }
bool coral(const unsigned char* c) { return c[0] > 150 && c[0] > c[1] + 70 && c[0] > c[2] + 70; }
bool grass(const unsigned char* c) { return c[1] > c[0] + 20 && c[1] > c[2] + 20; }
bool white(const unsigned char* c) { return std::min({c[0], c[1], c[2]}) > 150; }

// One run of the program per set of arguments, shared by the tests.
const Shot& shot(const std::string& name, const std::string& args) {
  static std::map<std::string, Shot> done;
  if (auto it = done.find(name); it != done.end()) return it->second;
  const std::filesystem::path dir = ZP_SHOT_DIR;
  std::filesystem::create_directories(dir);
  // Each test runs in its own process, several at once: each writes its own file, then
  // leaves it under the shared name.
  const std::string keep = (dir / ("pitch3d_" + name + ".png")).string();
  const std::string png = (dir / ("pitch3d_" + name + "." + std::to_string(getpid()) + ".png")).string();
  Shot s;
  s.status = test::run_zanto("pitch=1 nofps size=540x960 " + args + " shot=" + png).rc;
  static_cast<test::Png&>(s) = test::load_png(png);
  std::error_code ec;
  std::filesystem::rename(png, keep, ec);
  return done[name] = std::move(s);
}

// Where the goal is on the screen in a role's view, from the pitch's own projection.
ScreenRect goal_rect(std::string_view role) {
  Pitch p;
  p.set_viewport(W, H);
  p.set_role_view(role, true);
  return p.goal_screen_rect();
}

void expect_drawn(const Shot& s) {
  ASSERT_EQ(s.status, 0);
  ASSERT_EQ(s.w, W);
  ASSERT_EQ(s.h, H);
  EXPECT_GT(s.count(0, H * 6 / 10, W, H, grass), W * H * 4 / 10 * 0.5) << "grass fills the lower part";
}

TEST(Pitch3DVisual, ShootersViewAtRest) {
  const Shot& s = shot("rest", "");
  expect_drawn(s);
  const ScreenRect g = goal_rect("shooter");
  EXPECT_GT(g.w, g.h);
  // Both white posts where the pitch says the goal mouth is, at half height.
  const int mid = int(g.y + g.h / 2);
  EXPECT_GT(s.count(int(g.x) - 4, mid - 2, int(g.x) + 5, mid + 3, white), 8) << "left post";
  EXPECT_GT(s.count(int(g.x + g.w) - 4, mid - 2, int(g.x + g.w) + 5, mid + 3, white), 8) << "right post";
  // The lime shooter below the goal, the coral keeper in its mouth.
  EXPECT_GT(s.count(0, int(g.y + g.h), W, H, lime), 2000);
  EXPECT_GT(s.count(int(g.x), int(g.y), int(g.x + g.w), int(g.y + g.h), coral), 100);
}

TEST(Pitch3DVisual, GoalMidFlightWithTheKeeperDiving) {
  const Shot& s = shot("goal_flight", "demo=goal@0.8");
  expect_drawn(s);
  const ScreenRect g = goal_rect("shooter");
  const int cx = int(g.x + g.w / 2);
  // The sample goal goes high to the keeper's left (screen right): he dives that way, off his line.
  const int right = s.count(cx, int(g.y), int(g.x + g.w), int(g.y + g.h), coral);
  const int left = s.count(int(g.x), int(g.y), cx, int(g.y + g.h), coral);
  EXPECT_GT(right, 100);
  EXPECT_GT(right, 4 * left);
}

TEST(Pitch3DVisual, KeepersView) {
  const Shot& s = shot("keeper", "view=keeper");
  expect_drawn(s);
  // From behind the goal: the crossbar across the view, no back net in the way, the coral
  // keeper in the middle of the mouth.
  Pitch p;
  p.set_viewport(W, H);
  p.set_role_view("keeper", true);
  const auto bar = p.project({0.0, Pitch::GOAL_H, 0.0});
  ASSERT_TRUE(bar);
  EXPECT_GT(s.count(0, int(bar->y) - 4, W, int(bar->y) + 5,
                    [](const unsigned char* c) {
                      return std::min({c[0], c[1], c[2]}) > 110;
                    }),
            W / 2)
      << "crossbar";
  EXPECT_GT(s.count(W / 3, int(bar->y), W * 2 / 3, H * 2 / 3, coral), 80);
}

TEST(Pitch3DVisual, GoalAfterTheArrivalCelebratesUnderConfetti) {
  const Shot& rest = shot("rest", "");
  const Shot& s = shot("goal_after", "demo=goal@1.6");
  expect_drawn(s);
  const ScreenRect g = goal_rect("shooter");
  auto above = [&](const Shot& x) { return x.count(int(g.x), int(g.y) - 250, int(g.x + g.w), int(g.y), lime); };
  EXPECT_GT(above(s), above(rest) + 150) << "lime confetti over the goal";
}

TEST(Pitch3DVisual, EconomicGoalHasNoConfetti) {
  const Shot& rest = shot("rest", "");
  const Shot& s = shot("goal_economic", "demo=goal@1.6 graphics=economic");
  expect_drawn(s);
  const ScreenRect g = goal_rect("shooter");
  auto above = [&](const Shot& x) { return x.count(int(g.x), int(g.y) - 250, int(g.x + g.w), int(g.y), lime); };
  EXPECT_LT(above(s), above(rest) + 60);
}

TEST(Pitch3DVisual, ACatchToTheKeepersRight) {
  const Shot& s = shot("save", "demo=save_catch@1.05 kit_keeper=#FF5A4E");
  expect_drawn(s);
  const ScreenRect g = goal_rect("shooter");
  const int cx = int(g.x + g.w / 2);
  const int left = s.count(int(g.x), int(g.y), cx, int(g.y + g.h), coral);
  const int right = s.count(cx, int(g.y), int(g.x + g.w), int(g.y + g.h), coral);
  EXPECT_GT(left, 100);
  EXPECT_GT(left, 3 * right);
}

TEST(Pitch3DVisual, ABadDemoArgumentIsRefused) {
  const Shot& s = shot("bad", "demo=header@0.5");
  EXPECT_NE(s.status, 0);
  EXPECT_TRUE(s.empty());
}

}  // namespace
}  // namespace zp
