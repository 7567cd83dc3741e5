/*
 * Checks how a shot and a keeper's choice become an outcome, from the seed and the balance table
 * alone. The ball's crossing point comes first: scatter and curve move it, and the goal frame and
 * wide areas are judged without regard to the keeper. Inside the frame, the distance to the
 * keeper's target decides between catch, parry, a chance and a goal. Tests that need exact
 * distances switch the scatter off; the others use the committed table and many seeds.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/resolve.hpp"
#include "core/rng.hpp"

namespace {

using zp::KeeperChoice;
using zp::Outcome;
using zp::Resolve;
using zp::ShotChoice;

// No scatter, no curve drift, no rise: the ball crosses exactly where it is aimed.
zp::BalanceTable exact_table() {
  zp::BalanceTable t = zp::Balance::load_default();
  // The scatter radius is dispBase + dispPower * power squared, so both parts must be zero to
  // remove it at every power.
  t.dispBase = 0.0;
  t.dispPower = 0.0;
  t.curveDrift = 0.0;
  t.overRise = 0.0;
  return t;
}

TEST(Resolve, SameInputsGiveTheSameResult) {
  const auto bal = zp::Balance::load_default();
  const ShotChoice shot{2.1, 1.3, 0.7, -0.4};
  const KeeperChoice keeper{"right_high", 0.6};
  for (std::int64_t seed : {0LL, 1LL, 123456789LL, 4294967295LL, -1LL}) {
    const auto a = Resolve::resolve_shot(shot, keeper, seed, bal);
    const auto b = Resolve::resolve_shot(shot, keeper, seed, bal);
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a.endZ);
  }
  // Only the low 32 bits of the seed count, and -1 has the same low bits as 4294967295.
  EXPECT_EQ(Resolve::resolve_shot(shot, keeper, -1, bal), Resolve::resolve_shot(shot, keeper, 4294967295LL, bal));
}

TEST(Resolve, WoodworkAndMissBandsIgnoreTheKeeper) {
  const auto bal = exact_table();
  struct Case {
    double x, y;
    Outcome want;
  };
  // The woodwork reaches up to and including 3.77 sideways and 2.55 in height. So 3.77 is still
  // the post while 3.7701 is a miss, and -3.6 shows that the left side mirrors the right.
  const Case cases[] = {
      {3.54, 1.0, Outcome::Goal},   {3.5501, 1.0, Outcome::Post}, {3.66, 1.0, Outcome::Post},
      {3.77, 1.0, Outcome::Post},   {3.7701, 1.0, Outcome::Miss}, {-3.6, 0.5, Outcome::Post},
      {-3.8, 0.5, Outcome::Miss},   {0.0, 2.33, Outcome::Post},   {0.0, 2.55, Outcome::Post},
      {0.0, 2.5501, Outcome::Miss}, {3.6, 2.5, Outcome::Post},    {5.9, 3.2, Outcome::Miss},
  };
  for (const auto& c : cases) {
    for (const char* zone : {"stay", "left_low", "right_high", "center_high"}) {
      const KeeperChoice keeper{zone, 1.0};
      // A keeper standing right on the ball changes nothing on the woodwork or wide.
      const auto r = Resolve::resolve_shot({c.x, c.y, 0.0, 0.0}, keeper, 5, bal);
      // Inside the frame the keeper does matter, so the goal row is not compared here. It is
      // checked once after the loop, with the keeper diving to the far side.
      if (c.want == Outcome::Goal) continue;
      EXPECT_EQ(r.outcome, c.want) << c.x << "," << c.y << " " << zone;
    }
  }
  EXPECT_EQ(Resolve::resolve_shot({3.54, 1.0, 0, 0}, {"left_low", 1.0}, 5, bal).outcome, Outcome::Goal);
}

TEST(Resolve, BallNeverBelowItsRadiusAndFlightTimeMatchesSpeed) {
  const auto bal = zp::Balance::load_default();
  for (std::int64_t seed = 0; seed < 2000; ++seed) {
    // Steps the power through 0.0 to 1.0 in tenths as the seed runs; seed 13, for example, gives
    // 0.2.
    const double power = static_cast<double>(seed % 11) / 10.0;
    const auto r = Resolve::resolve_shot({0.0, 0.0, power, 0.0}, {"stay", 0.0}, seed, bal);
    ASSERT_GE(r.ballY, Resolve::BALL_RADIUS);
    // The flight time is the distance of 11 divided by the speed, and the speed grows linearly
    // with power from speedMin to speedMax.
    ASSERT_NEAR(r.flightTime * r.speed, 11.0, 1e-12);
    ASSERT_NEAR(r.speed, bal.speedMin + (bal.speedMax - bal.speedMin) * power, 1e-12);
  }
}

TEST(Resolve, ScatterStaysInsideItsDiscAndCurveShiftsTheCentre) {
  const auto bal = zp::Balance::load_default();
  const ShotChoice shot{0.5, 1.2, 0.6, 0.5};
  // 0.36 is the shot's power of 0.6 squared; change both together.
  const double sigma = bal.dispBase + bal.dispPower * 0.36;
  const double cx = shot.aimX + shot.curve * bal.curveDrift;
  double mean_x = 0.0;
  const int n = 20000;
  for (int seed = 0; seed < n; ++seed) {
    const auto r = Resolve::resolve_shot(shot, {"stay", 0.0}, seed, bal);
    // The radius is a hard limit for each single draw, not a statistical spread. The tiny
    // allowance only covers rounding.
    ASSERT_LE(std::hypot(r.ballX - cx, r.ballY - shot.aimY), sigma + 1e-9);
    mean_x += r.ballX / n;
  }
  EXPECT_NEAR(mean_x, cx, 0.02);
}

TEST(Resolve, KeeperTargets) {
  const auto bal = zp::Balance::load_default();
  struct Case {
    const char* zone;
    double intensity, x, y;
  };
  // A dive's x is diveNear + intensity * (diveFar - diveNear), negated on the left, so 0.5 lands
  // halfway. Unknown zone names do not fail: they put the keeper in the middle at the low height.
  const Case cases[] = {
      {"stay", 1.0, 0.0, bal.keeperYStay},
      {"center_high", 0.7, 0.0, bal.keeperYCenterHigh},
      {"left_high", 1.0, -bal.diveFar, bal.keeperYHigh},
      {"right_low", 0.0, bal.diveNear, bal.keeperYLow},
      {"right_high", 0.5, 0.5 * (bal.diveNear + bal.diveFar), bal.keeperYHigh},
      {"left_low", 2.0, -(bal.diveNear + 2.0 * (bal.diveFar - bal.diveNear)), bal.keeperYLow},  // not clamped
      {"sideways", 1.0, 0.0, bal.keeperYLow},
      {"", 1.0, 0.0, bal.keeperYLow},
  };
  for (const auto& c : cases) {
    const auto p = Resolve::keeper_target({c.zone, c.intensity}, bal);
    EXPECT_DOUBLE_EQ(p.x, c.x) << c.zone;
    EXPECT_DOUBLE_EQ(p.y, c.y) << c.zone;
    const auto r = Resolve::resolve_shot({0, 1, 0.5, 0}, {c.zone, c.intensity}, 1, bal);
    EXPECT_EQ(r.keeperX, p.x);
    EXPECT_EQ(r.keeperY, p.y);
  }
}

// With the reach known exactly, the distance alone decides outside the fingertip band.
class Reach : public ::testing::Test {
 protected:
  // Each test gets its own copy, so it can move the keeper's heights without affecting the others.
  zp::BalanceTable bal = exact_table();
  // Reach against a straight shot at power 0.5.
  double reach() const { return bal.reachBase - bal.reachSpeedPenalty * 0.5; }
  // Aims dx to the side of the keeper's target at the same height. With no scatter or drift, the
  // distance between ball and keeper is then exactly dx.
  Outcome at(double dx, const char* zone = "stay", std::int64_t seed = 3) const {
    const auto k = Resolve::keeper_target({zone, 0.0}, bal);
    return Resolve::resolve_shot({k.x + dx, k.y, 0.5, 0.0}, {zone, 0.0}, seed, bal).outcome;
  }
};

TEST_F(Reach, DistanceBandsGiveCatchParryChanceGoal) {
  // An unknown zone uses keeperYLow and "stay" uses keeperYStay. Making them equal leaves the
  // centre bonus as the only difference between the two.
  bal.keeperYStay = bal.keeperYLow = 1.0;
  const double zr = reach() * bal.centerReachBonus;
  // The probes sit a hair on either side of each limit, which fixes the order of the bands: catch,
  // then parry, then the fingertip band, then goal.
  EXPECT_EQ(at(zr * bal.catchFrac - 1e-9), Outcome::SaveCatch);
  EXPECT_EQ(at(zr * bal.catchFrac + 1e-9), Outcome::SaveParry);
  EXPECT_EQ(at(zr - 1e-9), Outcome::SaveParry);
  EXPECT_EQ(at(zr + bal.fingertip + 1e-9), Outcome::Goal);
  // An unknown zone stands where "stay" stands here, but without the centre bonus.
  const double plain = reach();
  EXPECT_EQ(at(plain + bal.fingertip + 0.01, "stay"), Outcome::SaveParry);
  EXPECT_EQ(at(plain + bal.fingertip + 0.01, "nowhere"), Outcome::Goal);
}

TEST_F(Reach, FingertipBandTakesAThirdDraw) {
  bal.keeperYStay = 1.0;
  const double zr = reach() * bal.centerReachBonus;
  for (double frac : {0.01, 0.3, 0.7, 0.99}) {
    const double d = zr + frac * bal.fingertip;
    // The chance falls from one half at the edge of the reach to zero at the end of the band. At
    // frac 0.3 it is 0.7 * 0.5 = 0.35.
    const double chance = ((zr + bal.fingertip - d) / bal.fingertip) * 0.5;
    int parries = 0;
    for (std::int64_t seed = 0; seed < 4000; ++seed) {
      // Replays the shot's own generator. Two draws are used up before the fingertip draw even
      // with scatter set to zero, so adding, dropping or reordering draws in the resolver breaks
      // this seed by seed.
      zp::Rng rng(seed);
      rng.next();
      rng.next();
      const bool expect_parry = rng.next() < chance;
      const Outcome o = at(d, "stay", seed);
      ASSERT_EQ(o, expect_parry ? Outcome::SaveParry : Outcome::Goal) << "seed " << seed << " frac " << frac;
      parries += o == Outcome::SaveParry;
    }
    EXPECT_NEAR(parries / 4000.0, chance, 0.03);
  }
}

}  // namespace
