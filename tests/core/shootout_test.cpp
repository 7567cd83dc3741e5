/*
 * Plays strings of scored and missed kicks through a shootout and checks the score, phase, winner
 * and next shooter they lead to. The table covers regular play with early decision and sudden
 * death, and the mode with a fixed number of kicks. The remaining tests check the alternation of
 * sides and that a finished shootout takes no more kicks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/shootout.hpp"

namespace {

using zp::Shootout;
using zp::Side;
using zp::Winner;

struct Case {
  const char* name;
  Side first;
  // A positive value plays exactly that many kicks with no sudden death; zero or a negative value
  // means the regular rules.
  int fixed;
  std::string kicks;  // 'x' scored, '.' missed, in order of the kicks
  int a, b;
  Winner winner;
  const char* phase;
  const char* next;  // "" when finished
};

// In the first row A leads 3-0 after six kicks and B has two left, so B cannot catch up. In the
// second, nine kicks give A 3 and B 2, and B's last kick can still level.
const Case CASES[] = {
    {"A three, B none: decided after six", Side::A, 0, "x.x.x.", 3, 0, Winner::A, "finished", ""},
    {"3-2 with B's last kick to come", Side::A, 0, "xxxx..x..", 3, 2, Winner::None, "regulation", "B"},
    {"B scores its last: sudden death", Side::A, 0, "xxxx..x..x", 3, 3, Winner::None, "sudden_death", "A"},
    {"B misses its last: A at ten", Side::A, 0, "xxxx..x...", 3, 2, Winner::A, "finished", ""},
    {"4-4 after ten: sudden death, first kicks", Side::B, 0, "xxxxxxxx..", 4, 4, Winner::None, "sudden_death", "B"},
    {"sudden death judged after the pair only", Side::A, 0, "xxxxxxxxxxx", 6, 5, Winner::None, "sudden_death", "B"},
    {"sudden death decided at twelve", Side::A, 0, "xxxxxxxxxxx.", 6, 5, Winner::A, "finished", ""},
    {"B decides between the kicks of a pair", Side::A, 0, ".x.x.x", 0, 3, Winner::B, "finished", ""},
    {"level after thirty is a draw", Side::A, 0, std::string(30, 'x').c_str(), 15, 15, Winner::Draw, "finished", ""},
    {"fixed three: 0-1 after two undecided", Side::A, 3, ".x", 0, 1, Winner::None, "regulation", "A"},
    {"fixed three: level is a draw", Side::A, 3, "...", 0, 0, Winner::Draw, "finished", ""},
    {"fixed three: first side scores twice", Side::A, 3, "x.x", 2, 0, Winner::A, "finished", ""},
    {"fixed three: no early decision, no sudden death", Side::A, 3, ".x.", 0, 1, Winner::B, "finished", ""},
    {"negative total is regular", Side::A, -4, "x.x.x.", 3, 0, Winner::A, "finished", ""},
};

TEST(Shootout, Rules) {
  for (const auto& c : CASES) {
    Shootout s(c.first, c.fixed);
    // Each kick must be accepted, so a row also proves that the shootout did not end before its
    // last kick.
    for (char k : std::string(c.kicks)) ASSERT_TRUE(s.record_kick(k == 'x')) << c.name;
    EXPECT_EQ(s.score(), (zp::Score{c.a, c.b})) << c.name;
    EXPECT_EQ(s.winner(), c.winner) << c.name;
    EXPECT_EQ(s.is_finished(), c.winner != Winner::None) << c.name;
    EXPECT_EQ(zp::to_string(s.phase()), c.phase) << c.name;
    const auto next = s.next_shooter();
    // A finished shootout has no next shooter, which matches the empty string in the table.
    EXPECT_EQ(next ? std::string(zp::to_string(*next)) : std::string(), c.next) << c.name;
  }
}

TEST(Shootout, SidesAlternateFromTheFirst) {
  Shootout s(Side::B);
  // Kicks 0 and 3 score, one for each side. At 1-1 after six nothing is decided, so all six are
  // recorded.
  for (int i = 0; i < 6; ++i) s.record_kick(i % 3 == 0);
  const auto& k = s.kicks();
  ASSERT_EQ(k.size(), 6u);
  for (std::size_t i = 0; i < k.size(); ++i) EXPECT_EQ(k[i].side, i % 2 == 0 ? Side::B : Side::A);
  EXPECT_TRUE(k[0].scored);
  EXPECT_FALSE(k[1].scored);
}

TEST(Shootout, KicksAfterTheEndAreRefused) {
  Shootout s(Side::A);
  for (char k : std::string("x.x.x.")) s.record_kick(k == 'x');
  ASSERT_TRUE(s.is_finished());
  // A refused kick is reported by the return value alone; the list of kicks and the score stay as
  // they were.
  EXPECT_FALSE(s.record_kick(true));
  EXPECT_EQ(s.kicks().size(), 6u);
  EXPECT_EQ(s.score(), (zp::Score{3, 0}));
}

}  // namespace
