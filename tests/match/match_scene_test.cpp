/*
 * Plays matches on the match screen through taps, strokes, the back key and stepped frames, then
 * checks what the scene, its HUD and the pitch report. The offline tests start with a clock value
 * that seeds the match: an even one lets the player kick first, an odd one the robot, so the seed
 * picks the role under test. until_phase and run_until step frames up to a limit, counted at 60 a
 * second, and input is given once the phase accepts it. The online tests put a FixedDriver into
 * MatchScene::pending_controller before enter(), because the scene takes it over as it starts.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "diag/crumbs.hpp"
#include "engine/scene/scene_tree.hpp"
#include "engine/ui/widgets.hpp"
#include "match_scene_fixture.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/nav/router.hpp"

namespace zp {
namespace {

using test::MatchSceneFixture;
using MatchScreen = MatchSceneFixture;

// Plays the choice phase of one kick like a player: a stroke, then the ready button.
// Cycles through shots with curve, dives to both sides and the keeper's tap.
void play_kick(MatchSceneFixture& f, int n) {
  ASSERT_TRUE(f.until_phase(MatchPhase::Choose));
  f.step();
  // A copy, so the role read here stays that of this kick whatever the input below changes.
  const MatchState s = f.scene->state();
  if (s.human_role == Role::Shooter) {
    // Picked by n % 3: kicks 0, 3 and 6 go straight, and the other two rows bend to opposite
    // sides.
    static const double aims[][3] = {{0.15, 0.3, 0.0}, {0.85, 0.5, 40.0}, {0.5, 0.2, -40.0}};
    const auto& a = aims[n % 3];
    f.shoot(a[0], a[1], a[2]);
  } else {
    const double w = f.backend.width(), h = f.backend.height();
    // The keeper's move also follows n % 3: 2 taps in the middle, 0 swipes to 0.15 of the width, 1
    // to 0.85. Kick 5 gives 2 and taps, kick 7 gives 1 and swipes to the right of the screen.
    if (n % 3 == 2) f.tap(w * 0.5, h * 0.55);
    else f.swipe({w * 0.5, h * 0.55}, {w * (n % 3 ? 0.85 : 0.15), h * 0.4}, 8);
  }
  ASSERT_TRUE(f.scene->state().has_choice) << "kick " << n << " stroke refused";
  ASSERT_TRUE(f.hud().gata_visible());
  f.tap(f.hud().gata_rect());
  // The lock may end the choosing phase at once, so a phase that has already moved on counts as an
  // accepted tap just as the flag does.
  EXPECT_TRUE(f.scene->state().locked || f.scene->state().phase != MatchPhase::Choose);
  EXPECT_FALSE(f.hud().gata_visible());
}

// Each turn of the loop follows one kick from Choose through Anim to whatever comes after the
// reaction, so a phase that hangs fails at its own wait and names the kick it hung on by the
// loop's state.
TEST_F(MatchScreen, WholeOfflineMatchWithStrokesToTheFinalCard) {
  enter(1000);
  ASSERT_NE(scene->controller(), nullptr);
  EXPECT_FALSE(scene->online());
  EXPECT_EQ(scene->state().phase, MatchPhase::Coin);
  EXPECT_EQ(hud().parts().hint->text(), tr("hud.coin_you"));
  EXPECT_EQ(hud().parts().opponent_name->text(), tr("hud.robot_medium"));

  int kicks = 0;
  std::vector<double> shot_powers;
  // The bound of 40 stops a match that stays level for too long; the phase check after the loop
  // then reports it as unfinished.
  while (scene->state().phase != MatchPhase::Finished && kicks < 40) {
    play_kick(*this, kicks);
    // An ASSERT inside play_kick returns only from play_kick, so without this check the loop would
    // go on with a broken kick.
    if (HasFatalFailure()) return;
    // The kick plays on the pitch and the controller hears its end.
    ASSERT_TRUE(until_phase(MatchPhase::Anim, 120));
    EXPECT_TRUE(pitch().playing());
    const MatchState s = scene->state();
    // The choice is a variant: on the player's turns as keeper get_if gives null and no power is
    // recorded. The pointer goes into the copy `s`, which must outlive it.
    if (const auto* shot = std::get_if<ShotChoice>(&s.last_human_choice)) shot_powers.push_back(shot->power);
    ASSERT_TRUE(run_until([&] { return scene->state().phase != MatchPhase::Anim; }, 60 * 5));
    ++kicks;
    // The kick has to be on the record by the time its playback is over, neither missing nor
    // counted twice.
    EXPECT_EQ(static_cast<int>(scene->state().kicks.size()), kicks);
    if (scene->state().phase == MatchPhase::React) {
      EXPECT_TRUE(hud().flash_visible());
    }
    // Waits out the reaction. Ready and Choose both mean that another kick follows, and play_kick
    // then waits for Choose by itself.
    ASSERT_TRUE(run_until([&] {
      const MatchPhase p = scene->state().phase;
      return p == MatchPhase::Finished || p == MatchPhase::Ready || p == MatchPhase::Choose;
    }));
  }
  ASSERT_EQ(scene->state().phase, MatchPhase::Finished);
  // With five kicks a side, 3:0 after three each can no longer be caught up, so six is the
  // shortest possible match.
  EXPECT_GE(kicks, 6);
  EXPECT_FALSE(shot_powers.empty());
  for (double p : shot_powers) EXPECT_GT(p, 0.0);

  step(30);
  const MatchState s = scene->state();
  ASSERT_TRUE(hud().final_visible());
  // The player sits in seat A here, whoever kicked first, so a win for A reads as "won" and
  // score.A is the player's own count.
  const char* title = s.winner == Winner::A ? "hud.won" : s.winner == Winner::B ? "hud.lost" : "hud.draw";
  EXPECT_EQ(hud().parts().title->text(), tr(title));
  EXPECT_EQ(hud().parts().score->text(), Hud::score_text(s.score));
  EXPECT_EQ(hud().parts().own_count->text(), std::to_string(s.score.A));
  EXPECT_TRUE(hud().parts().replay->visible());  // offline: no reason, so a replay
  EXPECT_FALSE(hud().exit_available());
  EXPECT_TRUE(scene->crumbs_closed());

  // To the menu from the final card.
  tap(*hud().parts().menu);
  EXPECT_EQ(scene->routed_to, "menu");
}

// The same entry as with seed 1000, but odd: the role, the hint, the banner and the order of the
// kits all have to turn round with it.
TEST_F(MatchScreen, OddClockSeedLetsTheRobotKickFirst) {
  enter(1001);
  EXPECT_FALSE(scene->state().human_first);
  EXPECT_EQ(hud().parts().hint->text(), tr("hud.coin_robot"));
  ASSERT_TRUE(until_phase(MatchPhase::Choose));
  EXPECT_EQ(scene->state().human_role, Role::Keeper);
  EXPECT_EQ(hud().parts().banner->text(), tr("hud.you_save"));
  // The robot shoots: its kit goes first to the pitch, with a shirt that does not clash.
  const Kit robot = MatchScene::opponent_kit(scene->state(), false);
  // resolve() takes the shirt that stays and then the one that may move. The player's shirt is
  // first, so only the robot's colour can change.
  EXPECT_EQ(pitch().shooter_kit_data().shirt, KitClash::resolve(PlayerKit::default_kit().shirt, robot.shirt));
  EXPECT_EQ(pitch().keeper_kit_data().shirt, PlayerKit::default_kit().shirt);
}

TEST_F(MatchScreen, ExitCardHoldsTheOfflineClockAndStayLetsItRun) {
  enter();
  ASSERT_TRUE(until_phase(MatchPhase::Choose));
  step(10);
  ASSERT_TRUE(hud().exit_available());
  tap(hud().exit_rect());
  ASSERT_TRUE(hud().exit_confirm_visible());
  EXPECT_EQ(hud().exit_text(), tr("hud.exit_training"));
  // Read with the card already open, so that the 120 frames below, two seconds of play, must leave
  // exactly this value.
  const double left = scene->state().time_left;
  step(120);
  EXPECT_DOUBLE_EQ(scene->state().time_left, left);
  // No stroke reaches the match while the card is open.
  shoot(0.5, 0.5);
  EXPECT_FALSE(scene->state().has_choice);
  tap(*hud().parts().exit_stay);
  EXPECT_FALSE(hud().exit_confirm_visible());
  step(30);
  // Thirty frames are half a second; asking for only 0.3 leaves room for frames spent on the tap.
  EXPECT_LT(scene->state().time_left, left - 0.3);
}

// The back key toggles the card and does not route by itself: after opening and closing, routed_to
// is still empty. Only the leave button on the card goes to the menu.
TEST_F(MatchScreen, BackKeyOpensAndClosesTheExitCardAndLeavesFromTheFinalCard) {
  enter();
  ASSERT_TRUE(until_phase(MatchPhase::Choose));
  scene->go_back();
  EXPECT_TRUE(hud().exit_confirm_visible());
  scene->go_back();
  EXPECT_FALSE(hud().exit_confirm_visible());
  EXPECT_TRUE(scene->routed_to.empty());
  // Leave from the card.
  scene->go_back();
  step();
  tap(*hud().parts().exit_leave);
  EXPECT_EQ(scene->routed_to, "menu");
}

TEST_F(MatchScreen, BackKeyOnTheFinalCardGoesToTheMenu) {
  enter();
  // The limit is 400 seconds of frames, as with no input each choice has to run down its whole
  // time first.
  ASSERT_TRUE(until_phase(MatchPhase::Finished, 60 * 400));  // every kick on the clock's defaults
  step();
  ASSERT_TRUE(hud().final_visible());
  scene->go_back();
  EXPECT_EQ(scene->routed_to, "menu");
}

// Seed 1000 gave the first kick to the player, so the robot's coin hint after the rematch shows
// that the clock was read again and the old seed was not reused.
TEST_F(MatchScreen, RematchStartsANewMatchWithANewSeed) {
  enter(1000);
  ASSERT_TRUE(until_phase(MatchPhase::Finished, 60 * 400));
  step();
  MatchDriver* old = scene->controller();
  clock = 1001;  // the next seed is odd: the robot kicks first this time
  tap(*hud().parts().rematch);
  EXPECT_NE(scene->controller(), old);
  EXPECT_EQ(scene->state().phase, MatchPhase::Coin);
  EXPECT_TRUE(scene->state().kicks.empty());
  EXPECT_FALSE(hud().final_visible());
  EXPECT_EQ(hud().parts().hint->text(), tr("hud.coin_robot"));
  EXPECT_TRUE(hud().exit_available());
}

TEST_F(MatchScreen, RefusedStrokeKeepsTheReadyButtonAndBringsBackTheLastTrail) {
  enter();
  ASSERT_TRUE(until_phase(MatchPhase::Choose));
  shoot(0.2, 0.3);
  ASSERT_TRUE(scene->state().has_choice);
  // The choice and the trail are both kept for comparison: a refused stroke must leave the match's
  // choice alone and also put the old trail back on the HUD.
  const Choice first = scene->controller()->state().last_human_choice;
  const auto trail = scene->last_trail();
  ASSERT_FALSE(trail.empty());
  // Downwards: no rise, no shot.
  const Point2 ball = pitch().ball_screen_pos();
  // Screen y grows downwards, so this stroke starts 200 pixels above the ball and falls to its
  // height.
  swipe({ball.x, ball.y - 200}, {ball.x + 20, ball.y}, 8);
  EXPECT_EQ(scene->last_trail(), trail);
  EXPECT_EQ(hud().ghost_points(), trail.size());
  EXPECT_TRUE(hud().gata_visible());
  EXPECT_EQ(scene->controller()->state().last_human_choice, first);
}

TEST_F(MatchScreen, PressNearTheReadyButtonStartsNoStroke) {
  enter();
  ASSERT_TRUE(until_phase(MatchPhase::Choose));
  shoot(0.5, 0.4);
  ASSERT_TRUE(hud().gata_visible());
  const auto trail = scene->last_trail();
  const ScreenRect g = hud().gata_rect();
  // Just above the button, inside the guard: a long upward stroke is no stroke.
  const Point2 from{g.x + g.w / 2, g.y - 30};
  // Begun elsewhere, a rise of 400 pixels would be a plausible shot. The unchanged trail shows
  // that no stroke was taken, and `locked` that the press did not count as the button either.
  swipe(from, {from.x + 60, from.y - 400}, 8);
  EXPECT_EQ(scene->last_trail(), trail);
  EXPECT_FALSE(scene->state().locked);
}

TEST_F(MatchScreen, KeepersTapAfterADiveIsIgnored) {
  enter(1001);  // the player keeps first
  ASSERT_TRUE(until_phase(MatchPhase::Choose));
  const double w = backend.width(), h = backend.height();
  swipe({w * 0.5, h * 0.5}, {w * 0.1, h * 0.45}, 8);
  ASSERT_TRUE(scene->state().has_choice);
  // A tap alone is a valid keeper's choice, as play_kick uses it, so here it could replace the
  // dive. The zone and the intensity checked below prove that the dive was kept.
  tap(w * 0.5, h * 0.5);
  tap(hud().gata_rect());
  ASSERT_TRUE(until_phase(MatchPhase::Anim, 60));
  // The pointer goes into the scene's own state, so it is read before any further frame is
  // stepped.
  const auto* kept = std::get_if<KeeperChoice>(&scene->state().last_human_choice);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->zone, "right_low");  // seen from behind the goal, screen left is the keeper's right
  EXPECT_GT(kept->intensity, 0.0);
}

TEST_F(MatchScreen, ReplayFromTheFinalCardAndATapEndsIt) {
  enter();
  ASSERT_TRUE(until_phase(MatchPhase::Finished, 60 * 400));
  step();
  // Everything the replay borrows from the pitch is saved here, since the tap that ends it has to
  // bring back the camera, the kits and the playback rate together.
  const CameraState cam = pitch().save_camera();
  const Kit shooter = pitch().shooter_kit_data();
  const Kit keeper = pitch().keeper_kit_data();
  tap(*hud().parts().replay);
  ASSERT_TRUE(scene->replay()->is_playing());
  // With no user record the player played in the default kit, and the replay keeps it.
  EXPECT_EQ(pitch().shooter_kit_data(), shooter);
  EXPECT_EQ(pitch().keeper_kit_data(), keeper);
  EXPECT_FALSE(hud().final_visible());
  EXPECT_TRUE(hud().parts().replay_tag->visible());
  EXPECT_DOUBLE_EQ(pitch().playback_rate, Replay::SPEED);
  step(40);
  EXPECT_NE(pitch().camera(), cam);  // the cinematic camera
  const auto kicks_before = scene->state().kicks.size();
  // The tap that ends the replay is no choice and changes nothing in the match.
  tap(backend.width() * 0.5, backend.height() * 0.5);
  EXPECT_FALSE(scene->replay()->is_playing());
  EXPECT_TRUE(hud().final_visible());
  EXPECT_FALSE(hud().parts().replay_tag->visible());
  EXPECT_EQ(pitch().camera(), cam);
  EXPECT_EQ(pitch().shooter_kit_data(), shooter);
  EXPECT_DOUBLE_EQ(pitch().playback_rate, 1.0);
  // The replay must leave no slow motion behind in the tree, where it would slow everything else
  // on the screen.
  EXPECT_DOUBLE_EQ(app.tree().time_scale(), 1.0);
  EXPECT_EQ(scene->state().kicks.size(), kicks_before);
  EXPECT_EQ(scene->state().phase, MatchPhase::Finished);
}

TEST_F(MatchScreen, ReplayRunsToItsEndAndTheFinalCardReturns) {
  enter();
  ASSERT_TRUE(until_phase(MatchPhase::Finished, 60 * 400));
  step();
  tap(*hud().parts().replay);
  ASSERT_TRUE(scene->replay()->is_playing());
  const double ft = scene->state().last_result->flightTime;
  // Playback time plus the hold, stretched by the replay's speed and turned into frames: two
  // seconds at half speed, for example, would be 240. The checks lie 10 frames before and 20 after
  // this count, so rounding does not decide them.
  const int frames = static_cast<int>(
      std::ceil((Pitch::total_duration(*scene->state().last_result) + Replay::HOLD) / Replay::SPEED * 60.0));
  step(frames - 10);
  EXPECT_TRUE(scene->replay()->is_playing()) << "flight " << ft;
  step(30);
  EXPECT_FALSE(scene->replay()->is_playing());
  EXPECT_TRUE(hud().final_visible());
}

// The first kick has index 0, and with an even seed the player is its shooter, which settles both
// the camera view and whose kit comes first.
TEST_F(MatchScreen, KickSetupGivesTheShooterKitFirstAndTheRoleView) {
  enter(1000);
  ASSERT_TRUE(until_phase(MatchPhase::Choose));
  step(40);  // the camera glide is over
  EXPECT_EQ(scene->set_up_kick(), 0);
  EXPECT_EQ(pitch().camera(), CameraRig::SHOOTER_VIEW);
  EXPECT_EQ(pitch().shooter_kit_data().shirt, PlayerKit::default_kit().shirt);
  EXPECT_TRUE(hud().timer_visible());
  EXPECT_EQ(hud().parts().banner->text(), tr("hud.you_shoot"));
}

TEST_F(MatchScreen, OpponentKitArgumentDressesTheOpponentWithinThePalette) {
  // A palette shirt is worn; a colour outside the palette falls back like any stored kit.
  struct Case {
    const char* arg;
    const char* shirt;
  };
  const Case cases[] = {{"opp_kit=#3DA5FF", "#3DA5FF"},
                        {"opp_kit={\"shirt\":\"#9B5DE5\",\"number\":7}", "#9B5DE5"},
                        {"opp_kit=#123456", "#C6FF3D"}};
  for (const auto& c : cases) {
    UiKit::set_args({"opp=Ana", c.arg});
    // With an even seed the player shoots, so the opponent's kit is found on the keeper.
    enter(1000);
    ASSERT_TRUE(until_phase(MatchPhase::Choose));
    const Kit keeper = pitch().keeper_kit_data();
    // The lime fallback clashes with the player's lime and is moved off it.
    if (std::string(c.shirt) == "#C6FF3D") EXPECT_NE(keeper.shirt, "#C6FF3D") << c.arg;
    else EXPECT_EQ(keeper.shirt, c.shirt) << c.arg;
    EXPECT_EQ(keeper.name.value_or(""), "Ana") << c.arg;
    // The arguments outlive the scene, so they are emptied before the next case or test can see
    // them.
    UiKit::set_args({});
  }
}

// The trail of crumbs stays open for the first frames and is closed by frame 74 at the latest;
// entering alone must not close it.
TEST_F(MatchScreen, BreadcrumbsMarkTheStartAndFinishOnceThePitchIsUp) {
  Crumbs::begin("training");
  enter();
  step(4);
  EXPECT_FALSE(scene->crumbs_closed());
  EXPECT_NE(Crumbs::crashed_at(), "");  // a crash now would point into the match screen
  step(70);
  EXPECT_TRUE(scene->crumbs_closed());
  EXPECT_EQ(Crumbs::crashed_at(), "");
}

TEST(MatchSceneStatic, Helpers) {
  // Undoes the tree's time scale: 0.016 at scale 0.05 is 0.32 of real time. A scale of zero cannot
  // be divided by, so the delta comes back as it is.
  EXPECT_EQ(MatchScene::real_delta(0.016, 0.05), 0.016 / 0.05);
  EXPECT_EQ(MatchScene::real_delta(0.016, 0.0), 0.016);
  // Setup is due in Choose when the current kick differs from the one last set up: 3 against 2
  // needs it, 3 against 3 does not.
  EXPECT_TRUE(MatchScene::needs_kick_setup(MatchPhase::Choose, 3, 2));
  EXPECT_FALSE(MatchScene::needs_kick_setup(MatchPhase::Choose, 3, 3));
  EXPECT_FALSE(MatchScene::needs_kick_setup(MatchPhase::Ready, 3, 2));
  EXPECT_FALSE(MatchScene::own_kit(nlohmann::json::object()).has_value());
  const auto own = MatchScene::own_kit({{"username", "ANA"}, {"kit", {{"shirt", "#FF5A4E"}}}});
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->name, "ANA");
  const Kit robot = MatchScene::opponent_kit(MatchState{}, false);
  EXPECT_EQ(robot.name, std::string(PlayerKit::ROBOT_NAME));
  // Same shirts: the opponent changes colour, the player keeps theirs.
  Kit a = PlayerKit::default_kit(), b = PlayerKit::default_kit();
  // Passing false puts the opponent first and the player second, the order of a kick the opponent
  // shoots.
  const auto kits = MatchScene::match_kits(a, b, false);
  EXPECT_EQ(kits[1].shirt, a.shirt);
  EXPECT_NE(kits[0].shirt, a.shirt);
  EXPECT_EQ(kits[0].shirt, KitClash::resolve(a.shirt, b.shirt));
}

}  // namespace
}  // namespace zp

namespace zp {
namespace {

// Stands in for the online controller: a state the test sets.
struct FixedDriver : MatchDriver {
  // Set by the test and left alone by tick(), so the scene stays in one phase until the test
  // changes it.
  MatchState s;
  // A count and not a flag, so that a doubled call would show.
  int anim_done_calls = 0;
  void tick(double) override {}
  MatchState state() const override { return s; }
  void state_into(MatchState& out) const override { out = s; }
  std::optional<Role> human_role() const override { return s.human_role; }
  bool submit_human_shot(const ShotChoice&) override { return false; }
  bool submit_human_keeper(const KeeperChoice&) override { return false; }
  bool lock_human() override { return false; }
  void anim_done() override { ++anim_done_calls; }
};

// The three kicks agree with the score: one goal each, then B's miss as kick 2, whose result is
// the parry in last_result.
MatchState mid_match(MatchPhase phase) {
  MatchState s;
  s.online = true;
  s.phase = phase;
  s.kicks = {{Side::B, true}, {Side::A, true}, {Side::B, false}};
  s.score = {1, 1};
  s.kick_index = 2;
  s.human_role = Role::Shooter;  // the next kick's; the one played was the opponent's
  ShotResult r;
  r.outcome = Outcome::SaveParry;
  r.ballX = -1.5;
  r.ballY = 0.8;
  r.speed = 20;
  r.flightTime = 0.6;
  s.last_result = r;
  s.opponent = std::make_shared<nlohmann::json>(nlohmann::json{{"username", "MARIA_K"}});
  return s;
}

TEST_F(MatchScreen, EnteringAnOnlineMatchInTheAnimationSetsTheKickUpThenPlaysIt) {
  auto drv = std::make_unique<FixedDriver>();
  drv->s = mid_match(MatchPhase::Anim);
  // The scene owns the driver after the move; this pointer only looks into it.
  FixedDriver* d = drv.get();
  MatchScene::pending_controller = std::move(drv);
  MatchScene::elo_before = 1512;
  enter();
  EXPECT_TRUE(scene->online());
  EXPECT_EQ(scene->controller(), d);
  EXPECT_EQ(MatchScene::pending_controller, nullptr);
  EXPECT_EQ(scene->rating_before(), 1512);
  // Both static slots are emptied on entry, so the next match cannot pick up this one's controller
  // or rating.
  EXPECT_EQ(MatchScene::elo_before, -1);
  // The scene never saw this kick's Choose phase, so it has to dress the players and set the
  // camera before it starts the playback.
  EXPECT_EQ(scene->set_up_kick(), 2);
  EXPECT_TRUE(pitch().playing());
  EXPECT_EQ(pitch().current_result(), d->s.last_result);
  EXPECT_EQ(hud().parts().opponent_count->text(), "1");
  // The player kept that kick: the opponent's kit, named, is the shooter's.
  EXPECT_EQ(pitch().shooter_kit_data().name, "MARIA_K");
  step(40);
  EXPECT_EQ(pitch().camera(), CameraRig::KEEPER_VIEW);
  ASSERT_TRUE(run_until([&] { return d->anim_done_calls > 0; }, 60 * 3));
  EXPECT_EQ(d->anim_done_calls, 1);
}

// last_result is filled in, so a replay would be possible; it is the reason that rules it out.
TEST_F(MatchScreen, ForfeitEndOffersNoReplay) {
  auto drv = std::make_unique<FixedDriver>();
  drv->s = mid_match(MatchPhase::Finished);
  drv->s.resumed = true;
  drv->s.winner = Winner::A;
  drv->s.reason = "forfeit";
  MatchScene::pending_controller = std::move(drv);
  enter();
  step();
  EXPECT_TRUE(hud().final_visible());
  EXPECT_EQ(hud().parts().title->text(), tr("hud.won"));
  EXPECT_TRUE(hud().parts().note->visible());
  EXPECT_FALSE(hud().parts().replay->visible());
  EXPECT_FALSE(hud().exit_available());
}

}  // namespace
}  // namespace zp
