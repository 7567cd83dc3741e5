/*
 * Checks the local match controller by advancing its clock by hand and comparing phase, timer and
 * recorded kicks. Coin comes once, then a kick runs through Ready, Choose, Anim and React until
 * the match is Finished. Ticks move the timed phases on, but Anim waits for anim_done, so run_to
 * gets no further than one kick's animation and play calls anim_done itself. Equal level, seed,
 * starting side and choices must give equal matches.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/resolve.hpp"
#include "match/model/match_controller.hpp"

namespace {

using zp::KeeperChoice;
using zp::MatchController;
using zp::MatchPhase;
using zp::Role;
using zp::ShotChoice;

constexpr double FRAME = 1.0 / 60.0;

// Ticks frame by frame until the phase is reached (bounded).
void run_to(MatchController& mc, MatchPhase phase) {
  // The bound is 3600 frames, one minute of match time, so a controller that never reaches the
  // phase fails here and does not hang. The fatal check leaves only this helper; the calling test
  // goes on.
  for (int i = 0; i < 60 * 60 && mc.phase() != phase; ++i) mc.tick(FRAME);
  ASSERT_EQ(mc.phase(), phase);
}

TEST(MatchController, PhasesAndTimersOfTheFirstKick) {
  MatchController mc("medium", 42, true);
  auto s = mc.state();
  EXPECT_EQ(s.phase, MatchPhase::Coin);
  EXPECT_EQ(s.time_left, MatchController::COIN_TIME);
  EXPECT_EQ(s.human_role, Role::Shooter);
  EXPECT_TRUE(s.human_first);
  EXPECT_EQ(s.kick_index, 0);
  EXPECT_FALSE(s.last_result);

  mc.tick(1.0);
  EXPECT_EQ(mc.phase(), MatchPhase::Coin);
  // 1.0 s of the coin's 1.5 s is used up, and the next 0.5 s ends it exactly at zero.
  EXPECT_DOUBLE_EQ(mc.state().time_left, 0.5);
  mc.tick(0.5);
  EXPECT_EQ(mc.phase(), MatchPhase::Ready);
  EXPECT_EQ(mc.state().time_left, MatchController::READY_TIME);
  mc.tick(1.5);
  EXPECT_EQ(mc.phase(), MatchPhase::Choose);
  EXPECT_EQ(mc.state().time_left, MatchController::CHOOSE_TIME);
  // The human shoots, so the robot is the keeper, and its choice already exists when Choose opens.
  EXPECT_TRUE(std::holds_alternative<KeeperChoice>(mc.robot_choice()));
}

TEST(MatchController, OneTickMovesAtMostOnePhaseWithoutCarry) {
  MatchController mc("easy", 1, true);
  // The 10 s run far past the coin's 1.5 s, yet the surplus 8.5 s is dropped and Ready starts with
  // its full time.
  mc.tick(10.0);
  EXPECT_EQ(mc.phase(), MatchPhase::Ready);
  EXPECT_EQ(mc.state().time_left, MatchController::READY_TIME);
}

TEST(MatchController, TimeoutPlaysTheDefaultShotAndRecordsIt) {
  MatchController mc("medium", 7, true);
  run_to(mc, MatchPhase::Choose);
  const KeeperChoice robot = std::get<KeeperChoice>(mc.robot_choice());
  mc.tick(5.9);
  EXPECT_EQ(mc.phase(), MatchPhase::Choose);
  mc.tick(0.2);
  ASSERT_EQ(mc.phase(), MatchPhase::Anim);
  const auto s = mc.state();
  EXPECT_EQ(s.time_left, 0.0);
  EXPECT_EQ(std::get<ShotChoice>(s.last_human_choice), MatchController::DEFAULT_SHOT);
  ASSERT_EQ(mc.history().size(), 1u);
  EXPECT_EQ(mc.history()[0].role, Role::Shooter);
  EXPECT_EQ(mc.history()[0].shot, MatchController::DEFAULT_SHOT);
  // The kick seed is the controller generator's first draw.
  zp::Rng gen(7);
  // Recomputing with the same seed, choices and balance must give the identical result, so an
  // extra draw from the generator before this kick would break the comparison.
  const auto expected = zp::Resolve::resolve_shot(MatchController::DEFAULT_SHOT, robot, gen.next_seed(),
                                                  zp::Balance::load_default());
  EXPECT_EQ(*s.last_result, expected);
  ASSERT_EQ(s.kicks.size(), 1u);
  EXPECT_EQ(s.kicks[0].side, zp::Side::A);
  EXPECT_EQ(s.kicks[0].scored, expected.outcome == zp::Outcome::Goal);
  // Right after the human's shot the next role is already the keeper's.
  EXPECT_EQ(s.human_role, Role::Keeper);
}

TEST(MatchController, TimeoutPlaysTheDefaultDive) {
  MatchController mc("medium", 7, false);
  run_to(mc, MatchPhase::Choose);
  EXPECT_EQ(mc.human_role(), Role::Keeper);
  EXPECT_TRUE(std::holds_alternative<ShotChoice>(mc.robot_choice()));
  mc.tick(6.0);
  ASSERT_EQ(mc.phase(), MatchPhase::Anim);
  EXPECT_EQ(std::get<KeeperChoice>(mc.state().last_human_choice), MatchController::DEFAULT_KEEPER);
  EXPECT_EQ(mc.history()[0].keeper, MatchController::DEFAULT_KEEPER);
  // The robot opened this match and its kick is listed under B; when the human opens, the first
  // kick is listed under A. The human is therefore A in both cases.
  EXPECT_EQ(mc.state().kicks[0].side, zp::Side::B);
}

TEST(MatchController, SubmissionsLockAndRefusals) {
  MatchController mc("hard", 3, true);
  const ShotChoice first{2.0, 1.0, 0.5, 0.1};
  const ShotChoice second{-3.0, 0.5, 0.7, -0.2};
  // Outside "choose" nothing is taken.
  EXPECT_FALSE(mc.submit_human_shot(first));
  EXPECT_FALSE(mc.lock_human());
  run_to(mc, MatchPhase::Choose);
  EXPECT_FALSE(mc.lock_human()) << "no choice yet";
  EXPECT_FALSE(mc.submit_human_keeper({"left_low", 0.5})) << "the human shoots";
  // The screen drives either controller through the same interface.
  zp::MatchDriver& driver = mc;
  EXPECT_FALSE(driver.submit_human_shot(std::optional<ShotChoice>{})) << "empty shot";
  EXPECT_FALSE(mc.state().has_choice);
  EXPECT_TRUE(mc.submit_human_shot(first));
  // Until the lock a new shot replaces the one before, which is why the second is expected in the
  // animation.
  EXPECT_TRUE(mc.submit_human_shot(second));
  EXPECT_TRUE(mc.state().has_choice);
  mc.tick(2.0);
  EXPECT_TRUE(mc.lock_human());
  EXPECT_TRUE(mc.state().locked);
  // A second lock and a late shot are refused although the phase is still Choose.
  EXPECT_FALSE(mc.lock_human());
  EXPECT_FALSE(mc.submit_human_shot(first));
  EXPECT_EQ(mc.phase(), MatchPhase::Choose);
  // The lock acts at the next tick; the remaining four seconds are dropped.
  mc.tick(FRAME);
  ASSERT_EQ(mc.phase(), MatchPhase::Anim);
  EXPECT_EQ(std::get<ShotChoice>(mc.state().last_human_choice), second);
  EXPECT_FALSE(mc.submit_human_shot(first));
}

TEST(MatchController, SubmittedButUnlockedChoiceIsPlayedAtTimeout) {
  MatchController mc("easy", 11, false);
  run_to(mc, MatchPhase::Choose);
  const KeeperChoice dive{"right_high", 0.8};
  EXPECT_TRUE(mc.submit_human_keeper(dive));
  mc.tick(6.0);
  ASSERT_EQ(mc.phase(), MatchPhase::Anim);
  EXPECT_EQ(std::get<KeeperChoice>(mc.state().last_human_choice), dive);
  // The keeper's final x follows from the dive and the balance alone, so it can be checked without
  // knowing the robot's shot.
  EXPECT_EQ(mc.state().last_result->keeperX, zp::Resolve::keeper_target(dive, zp::Balance::load_default()).x);
}

TEST(MatchController, AnimDoneActsOnlyInAnim) {
  MatchController mc("easy", 2, true);
  mc.anim_done();
  EXPECT_EQ(mc.phase(), MatchPhase::Coin);
  run_to(mc, MatchPhase::Anim);
  for (int i = 0; i < 100; ++i) mc.tick(1.0);
  EXPECT_EQ(mc.phase(), MatchPhase::Anim) << "the playback has no timer";
  mc.anim_done();
  EXPECT_EQ(mc.phase(), MatchPhase::React);
  EXPECT_EQ(mc.state().time_left, MatchController::REACT_TIME);
  mc.anim_done();
  EXPECT_EQ(mc.phase(), MatchPhase::React);
  mc.tick(1.5);
  EXPECT_EQ(mc.phase(), MatchPhase::Ready);
  EXPECT_EQ(mc.state().kick_index, 1);
}

// Drives a whole match; the human keeps the same corner each time.
zp::MatchState play(MatchController& mc) {
  zp::MatchState s;
  for (int i = 0; i < 60 * 60 * 30 && mc.phase() != MatchPhase::Finished; ++i) {
    mc.tick(FRAME);
    mc.state_into(s);
    EXPECT_GE(s.time_left, 0.0);
    if (s.phase == MatchPhase::Choose && !s.has_choice) {
      if (s.human_role == Role::Shooter) mc.submit_human_shot(ShotChoice{3.0, 0.6, 0.6, 0.0});
      else mc.submit_human_keeper(KeeperChoice{"left_low", 0.7});
      // Locking ends Choose at the next tick, so a kick does not wait out its six seconds.
      mc.lock_human();
    }
    if (s.phase == MatchPhase::Anim) mc.anim_done();
  }
  // s was filled before the actions of the last pass, so it is read again for the caller.
  mc.state_into(s);
  return s;
}

TEST(MatchController, FixedThreeKicksFinishAfterTheThirdReaction) {
  for (std::int64_t seed = 0; seed < 40; ++seed) {
    MatchController mc("medium", seed, true, 3);
    const auto s = play(mc);
    ASSERT_EQ(s.phase, MatchPhase::Finished);
    ASSERT_EQ(s.kicks.size(), 3u);
    EXPECT_EQ(s.kick_index, 2);
    EXPECT_FALSE(s.human_role);
    EXPECT_EQ(s.time_left, 0.0);
    // A fixed number of kicks can end level: 1:1 gives "draw", 2:1 gives "A".
    const char* want = s.score.A > s.score.B ? "A" : s.score.B > s.score.A ? "B" : "draw";
    EXPECT_EQ(zp::to_string(s.winner), want);
  }
}

TEST(MatchController, WholeMatchIsReproducedBySeedAndChoices) {
  MatchController a("hard", 99, false), b("hard", 99, false);
  const auto sa = play(a);
  const auto sb = play(b);
  EXPECT_EQ(sa.phase, MatchPhase::Finished);
  EXPECT_NE(sa.winner, zp::Winner::None);
  EXPECT_EQ(sa.kicks, sb.kicks);
  EXPECT_EQ(sa.last_result, sb.last_result);
  EXPECT_EQ(a.history(), b.history());
  EXPECT_EQ(sa.winner, a.shootout().winner());
  // The robot is seeded with (seed * 31 + 7) & MASK: it opened the match with this shot.
  zp::Robot robot(zp::RobotLevel::Hard, (99 * 31 + 7) & 0xFFFFFFFF, zp::Balance::load_default());
  EXPECT_FALSE(zp::has_value(MatchController("hard", 99, false).robot_choice()))
      << "no robot choice before the first choose";
  // a and b are past their first kick, so a fresh controller is needed to see the opening shot.
  // The robot's seed 99 * 31 + 7 is 3076, which the mask leaves unchanged.
  MatchController c("hard", 99, false);
  run_to(c, MatchPhase::Choose);
  EXPECT_EQ(std::get<ShotChoice>(c.robot_choice()), robot.choose_shot({}));
  // "finished" is final.
  a.tick(100.0);
  a.anim_done();
  EXPECT_FALSE(a.submit_human_shot(ShotChoice{}));
  EXPECT_EQ(a.phase(), MatchPhase::Finished);
}

TEST(MatchController, StateJsonUsesTheLocalKeys) {
  MatchController mc("easy", 5, true);
  // No shot is submitted, so Choose runs out and the default shot is played: the 0.6 below is its
  // aimY, and the role named is already that of the next kick.
  run_to(mc, MatchPhase::Anim);
  const nlohmann::json j = mc.state();
  EXPECT_EQ(j["phase"], "anim");
  EXPECT_EQ(j["human_role"], "keeper");
  EXPECT_EQ(j["kicks"].size(), 1u);
  EXPECT_TRUE(j["last_result"].contains("flightTime"));
  EXPECT_EQ(j["last_human_choice"]["aimY"], 0.6);
  EXPECT_EQ(j["winner"], "");
  EXPECT_FALSE(j.contains("online"));
}

}  // namespace
