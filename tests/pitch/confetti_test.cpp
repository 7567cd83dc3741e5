// Confetti: the burst's timing, its colours, holding a moment and the off switch.
#include "pitch/stage/confetti.hpp"

#include <gtest/gtest.h>

#include "engine/scene/scene_tree.hpp"

using namespace zp;

namespace {

// The tree owns the Confetti; c is a borrowed pointer, taken before the move and good while the
// scene stays in place.
struct ConfettiFixture : ::testing::Test {
  eng::SceneTree tree;
  Confetti* c = nullptr;
  void SetUp() override {
    auto n = std::make_unique<Confetti>();
    c = n.get();
    c->position = {0, 2.59f, 0.2f};
    tree.change_scene(std::move(n));
  }
  // Unscaled seconds until no piece is left.
  double run_until_done(double dt = 1.0 / 60.0) {
    double t = 0;
    // The 20 s cap turns a burst that never ends into a failed check instead of a hang.
    while (t < 20) {
      tree.frame(dt);
      t += dt;
      if (c->system.finished()) break;
    }
    return t;
  }
};

TEST_F(ConfettiFixture, BurstEmitsAllPiecesEarlyAndLivesItsLifetime) {
  c->burst({0.776f, 1.0f, 0.239f, 1});
  // Fourteen frames are enough, as 15 % of a 1.5 s life is 0.225 s; the time spent here is added
  // back below.
  for (int i = 0; i < 14; ++i) tree.frame(1.0 / 60.0);  // 0.233 s
  EXPECT_EQ(c->system.alive_count(), Confetti::AMOUNT) << "all out within the first 15%";
  EXPECT_NEAR(run_until_done() + 14 / 60.0, Confetti::LIFETIME, 0.05);
}

TEST_F(ConfettiFixture, SlowBurstLivesLongerInUnscaledTime) {
  c->burst({1, 0, 0, 1}, 0.35f);
  // At 0.35 speed the 1.5 s life takes 1.5 / 0.35, about 4.29 s.
  EXPECT_NEAR(run_until_done(), 1.5 / 0.35, 0.05);
}

TEST_F(ConfettiFixture, PiecesRiseFromTheCrossbarTowardsTheField) {
  c->burst({1, 0, 0, 1});
  for (int i = 0; i < 20; ++i) tree.frame(1.0 / 60.0);
  glm::vec3 mean(0);
  int n = 0;
  for (const auto& p : c->system.particles())
    if (p.alive) {
      mean += p.position;
      ++n;
      EXPECT_LE(std::abs(p.position.x), 3.2f + 2.0f);
    }
  ASSERT_GT(n, 0);
  mean /= float(n);
  EXPECT_GT(mean.y, 2.8f);
  EXPECT_GT(mean.z, 0.3f);
}

TEST_F(ConfettiFixture, ColoursFollowTheKitRamp) {
  const Color kit{1.0f, 0.2f, 0.2f, 1};
  c->system.params.amount = 4000;  // enough pieces for the shares to show
  c->burst(kit);
  // Steps the system directly to 0.3 s, after the emission window, so all 4000 pieces have their
  // colour when the loop counts them.
  c->system.advance(0.3, c->global_matrix());
  int kit_n = 0, white = 0, lighter = 0, darker = 0;
  for (const auto& p : c->system.particles()) {
    // Sorts by exact match first, then by green: the kit's is 0.2, so a tint above 0.3 counts as
    // lighter and the rest as darker. The four expected shares add up to 1.
    if (p.color == kit) ++kit_n;
    else if (p.color == Color{1, 1, 1, 1}) ++white;
    else if (p.color.g > 0.3f) ++lighter;
    else ++darker;
  }
  const double n = 4000;
  EXPECT_NEAR(kit_n / n, 0.35, 0.04);
  EXPECT_NEAR(lighter / n, 0.15, 0.03);
  EXPECT_NEAR(white / n, 0.25, 0.04);
  EXPECT_NEAR(darker / n, 0.25, 0.04);
}

TEST_F(ConfettiFixture, HoldAtShowsThatAgeAndKeepsStill) {
  c->hold_at({0, 0, 1, 1}, 0.8);
  EXPECT_NEAR(c->system.time(), 0.8, 1e-6);
  EXPECT_EQ(c->system.alive_count(), Confetti::AMOUNT);
  const glm::vec3 p0 = c->system.particles()[0].position;
  for (int i = 0; i < 30; ++i) tree.frame(1.0 / 60.0);
  // Exact equality: half a second of frames must not step a held burst at all.
  EXPECT_EQ(c->system.particles()[0].position, p0);
  c->hold_at({0, 0, 1, 1}, -2);  // a negative age is the start
  EXPECT_NEAR(c->system.time(), 0.0, 1e-9);
  c->burst({0, 0, 1, 1});
  tree.frame(0.1);
  EXPECT_GT(c->system.alive_count(), 0) << "a burst after a hold runs again";
}

TEST_F(ConfettiFixture, DisabledHidesAndStopsAtOnce) {
  c->burst({1, 1, 0, 1});
  tree.frame(0.1);
  c->set_enabled(false);
  EXPECT_FALSE(c->visible);
  EXPECT_EQ(c->system.alive_count(), 0);
  tree.frame(0.1);
  EXPECT_EQ(c->system.alive_count(), 0);
}

TEST(ConfettiRamp, StartsWhite) {
  Confetti c;
  // No burst has given the ramp a kit colour yet.
  EXPECT_EQ(c.system.ramp.pick(0.9f), (Color{1, 1, 1, 1}));
}

}  // namespace
