// The committed balance table keeps the feel the game is tuned for.
#include <gtest/gtest.h>

#include "sim.hpp"

namespace {

using zp::Outcome;
using zp::RobotLevel;
namespace sim = zp::sim;

// Simulates many kicks with the default balance and checks shares against broad bands. A change to
// the table that shifts the feel fails here even if the rules still work.
class Feel : public ::testing::Test {
 protected:
  zp::BalanceTable bal = zp::Balance::load_default();
  sim::KickRates kicks(RobotLevel shooter, RobotLevel keeper, sim::Pattern human = sim::Pattern::None) {
    sim::Options o;
    // At 100000 kicks a share near 0.7 has a standard error of about 0.0015, tiny beside bands
    // such as 0.65 to 0.80. The fixed seed keeps a failure repeatable.
    o.kicks = 100000;
    o.shooter = shooter;
    o.keeper = keeper;
    o.human = human;
    o.seed = 20260101;
    return sim::simulate_kicks(o, bal);
  }
  static double saves(const sim::KickRates& r) { return r.frac(Outcome::SaveCatch) + r.frac(Outcome::SaveParry); }
  // A ball off the post counts as off target here, together with a plain miss.
  static double off(const sim::KickRates& r) { return r.frac(Outcome::Miss) + r.frac(Outcome::Post); }
};

TEST_F(Feel, MediumAgainstMedium) {
  const auto r = kicks(RobotLevel::Medium, RobotLevel::Medium);
  EXPECT_EQ(r.kicks, 100000);
  EXPECT_GE(r.frac(Outcome::Goal), 0.65);
  EXPECT_LE(r.frac(Outcome::Goal), 0.80);
  EXPECT_GE(saves(r), 0.12);
  EXPECT_LE(saves(r), 0.25);
  EXPECT_GE(off(r), 0.05);
  EXPECT_LE(off(r), 0.15);
}

TEST_F(Feel, EasyShooterGoesWideOrHighMoreOften) {
  const auto easy = kicks(RobotLevel::Easy, RobotLevel::Medium);
  const auto medium = kicks(RobotLevel::Medium, RobotLevel::Medium);
  // The factor 3 is for misses alone; with posts added the gap is smaller, hence 1.5 below.
  EXPECT_GT(easy.frac(Outcome::Miss), 3 * medium.frac(Outcome::Miss));
  EXPECT_GT(off(easy), 1.5 * off(medium));
}

TEST_F(Feel, HardKeeperPunishesASingleCorner) {
  const auto same = kicks(RobotLevel::Medium, RobotLevel::Hard, sim::Pattern::Same);
  const auto alternate = kicks(RobotLevel::Medium, RobotLevel::Hard, sim::Pattern::Alternate);
  const auto random = kicks(RobotLevel::Medium, RobotLevel::Hard, sim::Pattern::Random);
  // The margin is absolute: if alternating corners gave 0.20 saves, one repeated corner would need
  // more than 0.40.
  EXPECT_GT(saves(same), saves(alternate) + 0.2);
  EXPECT_GT(saves(same), saves(random) + 0.2);
}

TEST_F(Feel, MatchesEndAndLastAboutElevenKicks) {
  sim::Options o;
  o.matches = 500;
  const auto st = sim::simulate_matches(o, bal);
  EXPECT_EQ(st.matches, 500);
  // Wins and draws must add up to the number of matches, so one that ended without a result would
  // show.
  EXPECT_EQ(st.wins_a + st.wins_b + st.draws, 500);
  EXPECT_GT(st.avg_kicks(), 8.0);
  EXPECT_LT(st.avg_kicks(), 14.0);
}

}  // namespace
