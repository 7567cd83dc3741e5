#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/zanto_run.hpp"
#include "settings/settings.hpp"
#include "ui/nav/router.hpp"

namespace {

// Scripted input at 60 frames a second in a 540x960 window: strokes from the
// ball's spot towards the goal, dives, the ready button, the final card's button.
struct Script {
  std::ostringstream out;
  int f = 90;

  void wait(int frames) { f += frames; }
  // A stroke of one point per frame from a to b, bowed sideways by bow pixels.
  void stroke(double ax, double ay, double bx, double by, int frames, double bow = 0) {
    for (int i = 0; i <= frames; ++i) {
      const double t = static_cast<double>(i) / frames;
      const int x = static_cast<int>(ax + (bx - ax) * t + bow * 4 * t * (1 - t));
      const int y = static_cast<int>(ay + (by - ay) * t);
      out << f << (i == 0 ? " down " : " move ") << x << ' ' << y << '\n';
      if (i < frames) ++f;
      if (i == frames) out << f << " up " << x << ' ' << y << '\n';
    }
  }
  void tap(int x, int y) {
    out << f << " down " << x << ' ' << y << '\n';
    f += 2;
    out << f << " up " << x << ' ' << y << '\n';
  }
};

constexpr int KICK = 330;                        // a kick's playback and the pause after it, with room
constexpr double BX = 238, BY = 744, TOP = 495;  // the shooter camera's spot, and above it the goal

std::string slurp(const std::filesystem::path& p) {
  std::ifstream f(p);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::vector<std::string> trace_lines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);)
    if (l.rfind("tutorial: ", 0) == 0 && l.rfind("tutorial: view ", 0) != 0) lines.push_back(l.substr(10));
  return lines;
}

TEST(TutorialEndToEnd, PlayedThroughByAScriptedPlayer) {
  Script s;
  s.stroke(BX, BY, BX, TOP, 10);  // straight
  s.wait(KICK);
  s.stroke(BX, BY, BX, TOP, 24);  // soft
  s.wait(KICK);
  s.stroke(BX, BY, BX, TOP, 6);  // hard
  s.wait(KICK);
  s.stroke(BX, BY, BX + 60, TOP, 16, 70);  // bent around the dummy
  s.wait(KICK);
  s.stroke(270, 600, 90, 650, 12);  // a dive
  s.wait(KICK);
  for (int i = 0; i < 3; ++i) {  // a dive where staying is asked, three times
    s.stroke(270, 600, 450, 650, 12);
    s.wait(KICK);
  }
  s.stroke(BX, BY, BX, TOP, 10);  // the ready task: a shot, then the button
  s.wait(30);
  s.tap(270, 875);
  s.wait(KICK);
  // The mini-match: a shot, a dive, and the last kick left to its clock.
  s.wait(200);
  s.stroke(BX, BY, BX - 40, TOP, 10);
  s.wait(20);
  s.tap(270, 875);
  s.wait(420);
  s.stroke(270, 600, 90, 560, 12);
  s.wait(20);
  s.tap(270, 875);
  s.wait(1100);
  s.tap(270, 533);  // "To the menu"
  s.wait(60);
  s.out << s.f << " quit\n";

  const auto dir = std::filesystem::path(ZP_SHOT_DIR) / "tutorial-e2e";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "user");
  {
    std::ofstream(dir / "script.txt") << s.out.str();
    // The run checks the flow, not the looks: the economic graphics, one frame
    // drawn in eight (the game steps every frame).
    std::ofstream(dir / "user" / "settings.cfg") << "[settings]\ngraphics = \"economic\"\n";
  }
  // Before: a new player lands on the tutorial.
  EXPECT_EQ(zp::Router::landing_for("menu", false), "tutorial");

  const auto run = zp::test::run_zanto("tutorial=1 lang=en fixed_step=1 draw_every=8 trace=1 user_dir=" +
                                       (dir / "user").string() + " input=" + (dir / "script.txt").string());
  ASSERT_EQ(run.rc, 0) << run.out;
  const auto lines = trace_lines(run.out);
  const std::vector<std::string> want = {
      "task straight",
      "attempt straight pass Well done!",
      "task power_slow",
      "attempt power_slow pass Power 24%. Well done!",
      "task power_fast",
      "attempt power_fast pass Power 100%. Well done!",
      "task curve",
      "attempt curve pass Well done!",
      "task keeper_dive",
      "attempt keeper_dive pass Well done!",
      "task keeper_stay",
      "attempt keeper_stay retry Don't dive this time. Just tap to stay in the middle.|2 tries left.",
      "attempt keeper_stay retry Don't dive this time. Just tap to stay in the middle.|One try left.",
      "attempt keeper_stay advance Don't dive this time. Just tap to stay in the middle.|Let's move on.",
      "task gata",
      "gata_shot ",
      "attempt gata pass Well done!",
      "task match",
      "match_choice taken",
      "match_choice taken",
  };
  ASSERT_GE(lines.size(), want.size() + 2) << run.out;
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(lines[i], want[i]) << i;
  EXPECT_EQ(lines[want.size()].rfind("final ", 0), 0u) << lines[want.size()];
  EXPECT_NE(lines[want.size()].find("kicks 3"), std::string::npos);
  EXPECT_EQ(lines[want.size() + 1], "leave menu");

  // Stored, and the next start lands on the main menu.
  zp::Settings stored("en", (dir / "user" / "settings.cfg").string());
  stored.load_file();
  EXPECT_TRUE(stored.tutorial_done()) << slurp(dir / "user" / "settings.cfg");
  EXPECT_EQ(zp::Router::landing_for("menu", stored.tutorial_done()), "menu");
}

}  // namespace
