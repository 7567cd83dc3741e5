/*
 * Pins down the robot opponent through the shots and dives it chooses: its random draws are part
 * of what is checked, not just the results. A draw count is proved by comparing the robot's
 * generator state with that of a fresh generator stepped the same number of times from the same
 * seed. Where an exact value matters, a second generator replays the draws in order. The fixture
 * supplies the default balance table and a mixed history, and two small helpers build the other
 * histories.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "ai/robot.hpp"

namespace {

using zp::HistoryEntry;
using zp::KeeperChoice;
using zp::Robot;
using zp::RobotLevel;
using zp::Role;
using zp::ShotChoice;

HistoryEntry dive(const char* zone, double intensity = 0.5) {
  // The shot half stays empty, so this entry tells a shooter about dives and a keeper nothing
  // about shots.
  return HistoryEntry{Role::Keeper, std::nullopt, KeeperChoice{zone, intensity}};
}
HistoryEntry shot(double x, double y = 1.0) {
  // Only the aim varies between tests. A negative x is the side the keeper tests expect as "left".
  return HistoryEntry{Role::Shooter, ShotChoice{x, y, 0.6, 0.0}, std::nullopt};
}

// The state a fresh generator reaches after n draws.
std::uint64_t after_draws(std::int64_t seed, int n) {
  zp::Rng r(seed);
  for (int i = 0; i < n; ++i) r.next();
  return r.state();
}

// Holds no robot: each test seeds its own, because one extra draw would shift everything after it.
class RobotTest : public ::testing::Test {
 protected:
  zp::BalanceTable bal = zp::Balance::load_default();
  const std::vector<HistoryEntry> mixed = {shot(-3.0), dive("left_low"), shot(-2.0, 2.0), dive("right_high")};
};

TEST_F(RobotTest, EasyAndMediumIgnoreTheHistory) {
  for (auto level : {RobotLevel::Easy, RobotLevel::Medium}) {
    // Equal seeds keep the two in step. A draw spent on the history by only one of them would also
    // upset the later rounds, which is why the loop runs on.
    Robot a(level, 77, bal), b(level, 77, bal);
    for (int i = 0; i < 50; ++i) {
      EXPECT_EQ(a.choose_shot({}), b.choose_shot(mixed));
      // The history here is a dive, not a shot, since the medium keeper does react to shots.
      EXPECT_EQ(a.choose_keeper({}).zone, b.choose_keeper(std::vector<HistoryEntry>{dive("stay")}).zone);
    }
  }
}

TEST_F(RobotTest, MediumKeeperReadsShotsOnlyWhenThereAreAny) {
  // With shots the medium keeper takes one more draw (its chance) than without.
  Robot with(RobotLevel::Medium, 5, bal), without(RobotLevel::Medium, 5, bal);
  std::vector<HistoryEntry> dives_only = {dive("left_low")};
  without.choose_keeper(dives_only);
  EXPECT_EQ(without.rng().state(), after_draws(5, 2));
  std::vector<HistoryEntry> shots = {shot(-3.0), shot(-2.5), shot(1.0)};
  int read = 0;
  for (int i = 0; i < 400; ++i) {
    const KeeperChoice k = with.choose_keeper(shots);
    // Two of the three shots go left, so left is the side to read. Six zones picked evenly would
    // land on these two about 133 times in 400, well short of the 220 required below.
    if (k.intensity >= 0.5 && (k.zone == "left_low" || k.zone == "left_high")) ++read;
  }
  // 55 % read the human's side plus the random zones that happen to fall there.
  EXPECT_GT(read, 400 * 0.55);
}

TEST_F(RobotTest, EasyShotsTakeSixDrawsAndAreClamped) {
  Robot r(RobotLevel::Easy, 9, bal);
  r.choose_shot({});
  // Counted on the first shot alone, before the loop moves the generator on.
  EXPECT_EQ(r.rng().state(), after_draws(9, 6));
  for (int i = 0; i < 5000; ++i) {
    const ShotChoice s = r.choose_shot({});
    ASSERT_GE(s.aimY, 0.0);
    ASSERT_LE(s.aimY, 3.1);
    ASSERT_LE(std::abs(s.aimX), 4.46);
    ASSERT_GE(s.power, 0.2);
    ASSERT_LT(s.power, 0.6);
  }
}

TEST_F(RobotTest, HardShooterPlaysAgainstTheHumansDives) {
  // left 2, right 0, high 2 of 3: side +1, and low (2 x 2 is not below 3): three draws.
  const std::vector<HistoryEntry> h = {dive("left_low"), dive("left_high"), dive("center_high"), shot(1.0)};
  Robot r(RobotLevel::Hard, 31, bal);
  const ShotChoice s = r.choose_shot(h);
  EXPECT_EQ(r.rng().state(), after_draws(31, 3));
  // Replays the robot's draws in order: the first sets the aim, between 2.9 and 3.3, and the
  // second the power.
  zp::Rng ref(31);
  EXPECT_DOUBLE_EQ(s.aimX, 2.9 + 0.4 * ref.next());
  EXPECT_EQ(s.aimY, 0.45);
  EXPECT_DOUBLE_EQ(s.power, 0.6 + 0.2 * ref.next());

  // Mostly right and low: side -1, high.
  const std::vector<HistoryEntry> right = {dive("right_low"), dive("right_low"), dive("left_high")};
  // Right leads 2 to 1, so the shot goes left. One high dive of three gives 2 x 1, which is below
  // 3, so the aim is high.
  Robot r2(RobotLevel::Hard, 31, bal);
  const ShotChoice s2 = r2.choose_shot(right);
  EXPECT_LT(s2.aimX, -2.9 + 1e-12);
  EXPECT_EQ(s2.aimY, 1.9);

  // No dives: side and height are drawn too.
  Robot r3(RobotLevel::Hard, 31, bal);
  // The only entry is a shot, which says nothing about dives. Two draws come on top of the usual
  // three.
  r3.choose_shot(std::vector<HistoryEntry>{shot(2.0)});
  EXPECT_EQ(r3.rng().state(), after_draws(31, 5));
}

// A seed whose first draw is below 0.7, so the hard keeper reads the shots.
std::int64_t reading_seed() {
  // Searching upward from 0 finds the same seed on every run.
  for (std::int64_t s = 0;; ++s)
    if (zp::Rng(s).next() < 0.7) return s;
}

TEST_F(RobotTest, HardKeeperReadsSideWidthAndHeight) {
  const auto seed = reading_seed();
  {
    // A tie of sides draws once more for the side.
    Robot r(RobotLevel::Hard, seed, bal);
    const KeeperChoice k = r.choose_keeper(std::vector<HistoryEntry>{shot(-2.0), shot(2.0)});
    EXPECT_EQ(r.rng().state(), after_draws(seed, 2));
    zp::Rng ref(seed);
    // Skips the draw that decided whether to read the shots; the next one breaks the tie.
    ref.next();
    EXPECT_EQ(k.zone, ref.next() < 0.5 ? "left_low" : "right_low");
  }
  {
    // Aim exactly 0 counts as right; no further draw.
    Robot r(RobotLevel::Hard, seed, bal);
    const KeeperChoice k = r.choose_keeper(std::vector<HistoryEntry>{shot(0.0, 1.5), shot(0.0, 1.5)});
    EXPECT_EQ(r.rng().state(), after_draws(seed, 1));
    EXPECT_EQ(k.zone, "right_high");
    EXPECT_EQ(k.intensity, 0.0);
  }
  struct Case {
    std::vector<double> xs;
    double want;
  };
  // Intensity is 0 up to diveNear, 1 from diveFar on, and linear at the midpoint: with limits 1
  // and 3, a distance of 2 gives (2 - 1) / (3 - 1) = 0.5. Taking the limits from the table keeps
  // the cases valid when it is retuned.
  const Case cases[] = {
      {{-bal.diveNear, -bal.diveNear * 0.5}, 0.0},
      {{-bal.diveFar, -bal.diveFar - 1.0}, 1.0},
      {{-(bal.diveNear + bal.diveFar) / 2}, 0.5},
  };
  for (const auto& c : cases) {
    std::vector<HistoryEntry> h;
    for (double x : c.xs) h.push_back(shot(x, 0.5));
    // A new robot per case, so that its first draw is again the one below 0.7.
    Robot r(RobotLevel::Hard, seed, bal);
    const KeeperChoice k = r.choose_keeper(h);
    EXPECT_EQ(k.zone, "left_low");
    EXPECT_NEAR(k.intensity, c.want, 1e-12);
  }
}

TEST_F(RobotTest, UnknownLevelPlaysHard) {
  EXPECT_EQ(zp::parse_robot_level("impossible"), RobotLevel::Hard);
  EXPECT_EQ(zp::parse_robot_level(""), RobotLevel::Hard);
  EXPECT_EQ(zp::parse_robot_level("easy"), RobotLevel::Easy);
  // Built by name, without a table. Equal seeds make equal shots evidence of equal levels.
  Robot odd("impossible", 4), hard("hard", 4);
  EXPECT_EQ(odd.choose_shot(mixed), hard.choose_shot(mixed));
}

TEST_F(RobotTest, RandomZonesCoverAllSixAndOnlyThem) {
  Robot r(RobotLevel::Easy, 1, bal);
  std::set<std::string> seen;
  for (int i = 0; i < 3000; ++i) {
    const KeeperChoice k = r.choose_keeper({});
    ASSERT_TRUE(zp::is_known_zone(k.zone)) << k.zone;
    ASSERT_GE(k.intensity, 0.3);
    ASSERT_LT(k.intensity, 1.0);
    seen.insert(k.zone);
  }
  EXPECT_EQ(seen.size(), 6u);
}

TEST_F(RobotTest, SameLevelSeedAndHistoryGiveTheSameChoices) {
  Robot a("hard", 123), b("hard", 123);
  for (int i = 0; i < 20; ++i) {
    // Dives and shots alternate because both draw from the robot's one generator.
    EXPECT_EQ(a.choose_keeper(mixed), b.choose_keeper(mixed));
    EXPECT_EQ(a.choose_shot(mixed), b.choose_shot(mixed));
  }
}

}  // namespace
