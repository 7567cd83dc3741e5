/*
 * Feeds server messages as JSON into NetMatchController, moves its local time with tick() and
 * checks state() and the outbox of messages to send. Server times are in milliseconds, tick() and
 * time_left in seconds. The server names absolute seats, while the state puts the player in seat
 * A, so a test with "you" set to "B" sees scores, kicks and winners swapped. Phases move on by
 * ticks and messages together: kick_start opens a kick, kick_result starts the playback,
 * anim_done() ends it, and match_end waits for a playback still running. The later tests cover
 * reconnecting, errors, rematches and unreadable input.
 */
#include <gtest/gtest.h>

#include "match/online/net_match_controller.hpp"

namespace zp {
namespace {

using nlohmann::json;

// A catch, for the tests that need a readable result but don't care which one; some pair it with
// kicks marked as scored.
const json KICK_RESULT = {{"outcome", "save_catch"}, {"ballX", 1.0},   {"ballY", 1.2},  {"speed", 24.0}, {"curve", 0.1},
                          {"flightTime", 0.5},       {"keeperX", 1.0}, {"keeperY", 1.1}};

// The server's clock stands at 1000000 here, and the times in the later messages count on from it.
json start(const char* you = "A", const char* first = "A", const char* kind = "quick") {
  return {{"t", "match_start"},  {"matchId", "m1"}, {"you", you},
          {"first", first},      {"kind", kind},    {"opponent", {{"username", "ana"}, {"robot", false}}},
          {"serverNow", 1000000}};
}
// Both times are on the server's clock; the choosing time is their difference, so 1006500 against
// 1000500 gives 6 seconds.
json kick_start(int kick, const char* role, double deadline, double now) {
  return {{"t", "kick_start"}, {"kick", kick}, {"role", role}, {"deadline", deadline}, {"serverNow", now}};
}
// The score and the kicks go in as the server sends them, in absolute seats.
json kick_result(int kick, json score, json kicks) {
  return {{"t", "kick_result"}, {"kick", kick}, {"result", KICK_RESULT}, {"score", score}, {"kicks", kicks}};
}

// Runs the coin toss and opens kick 0 with `left` seconds of choosing.
void open_first_kick(NetMatchController& c, const char* role = "shooter", double left = 6.0, const char* you = "A",
                     const char* first = "A") {
  // The coin takes 1.5 seconds, so the kick is opened at server time 1001500; with 6 seconds left
  // its deadline is 1007500. The tick of zero is needed because Ready turns into Choose only on a
  // tick.
  c.feed(start(you, first));
  c.tick(1.5);
  ASSERT_EQ(c.phase(), MatchPhase::Ready);
  c.feed(kick_start(0, role, 1001500 + left * 1000, 1001500));
  c.tick(0.0);
  ASSERT_EQ(c.phase(), MatchPhase::Choose);
}

// The player is in seat B and the opponent kicks first, so this run also covers the swap of seats
// in the role, the kick list, the score and the winner.
TEST(NetMatch, WholeKickAsTheServerRunsIt) {
  NetMatchController c;
  EXPECT_EQ(c.state().phase, MatchPhase::Idle);
  c.feed(start("B", "A"));
  auto s = c.state();
  EXPECT_EQ(s.phase, MatchPhase::Coin);
  EXPECT_DOUBLE_EQ(s.time_left, 1.5);
  EXPECT_EQ(s.human_role, Role::Keeper);
  EXPECT_FALSE(s.human_first);
  EXPECT_EQ((*s.opponent)["username"], "ana");
  EXPECT_EQ(s.kind, "quick");
  // The kick opens during the coin toss: the coin is cut short.
  c.tick(0.5);
  c.feed(kick_start(0, "keeper", 1006500, 1000500));
  EXPECT_EQ(c.state().phase, MatchPhase::Ready);
  c.tick(0.1);
  s = c.state();
  EXPECT_EQ(s.phase, MatchPhase::Choose);
  // The 6 seconds run from the arrival of kick_start, so the tick that left Ready has already used
  // 0.1 of them.
  EXPECT_NEAR(s.time_left, 5.9, 1e-9);
  EXPECT_FALSE(c.submit_human_shot(ShotChoice{1, 1, 1, 0}));  // not the shooter
  EXPECT_FALSE(c.lock_human());                               // nothing chosen
  EXPECT_TRUE(c.submit_human_keeper(KeeperChoice{"right_high", 0.8}));
  // A second choice before the lock replaces the first, and both are sent.
  EXPECT_TRUE(c.submit_human_keeper(KeeperChoice{"left_low", 0.5}));
  EXPECT_TRUE(c.lock_human());
  EXPECT_FALSE(c.submit_human_keeper(KeeperChoice{"stay", 0}));  // locked
  // Two choices and one lock: the refused calls around them have queued nothing.
  ASSERT_EQ(c.outbox.size(), 3u);
  EXPECT_EQ(c.outbox[1]["keeper"]["zone"], "left_low");
  EXPECT_EQ(c.outbox[2], (json{{"t", "lock"}, {"kick", 0}}));
  c.outbox.clear();

  // Absolute seats: A (the opponent) shot and missed, so this player (B) saved.
  c.feed(kick_result(0, {{"A", 0}, {"B", 0}}, {{{"side", "A"}, {"scored", false}}}));
  s = c.state();
  EXPECT_EQ(s.phase, MatchPhase::Anim);
  ASSERT_EQ(s.kicks.size(), 1u);
  EXPECT_EQ(s.kicks[0].side, Side::B);
  EXPECT_EQ(std::get<KeeperChoice>(s.last_human_choice).zone, "left_low");
  EXPECT_EQ(s.last_result->outcome, Outcome::SaveCatch);
  c.anim_done();
  EXPECT_EQ(c.state().phase, MatchPhase::React);
  // Longer than the 1.5 seconds of the reaction, yet with neither a next kick nor an end announced
  // there is nowhere to go.
  c.tick(2.0);
  EXPECT_EQ(c.state().phase, MatchPhase::React);  // waits for the server
  c.feed(kick_start(1, "shooter", 1012000, 1006000));
  // One tick makes one phase step here, even a tick of zero: React to Ready, then Ready to Choose.
  c.tick(0.0);
  EXPECT_EQ(c.state().phase, MatchPhase::Ready);
  c.tick(0.0);
  s = c.state();
  EXPECT_EQ(s.phase, MatchPhase::Choose);
  EXPECT_EQ(s.kick_index, 1);
  EXPECT_EQ(s.human_role, Role::Shooter);
  EXPECT_FALSE(s.has_choice);

  c.feed(kick_result(1, {{"A", 0}, {"B", 1}}, {{{"side", "A"}, {"scored", false}}, {{"side", "B"}, {"scored", true}}}));
  EXPECT_EQ(c.state().score, (Score{1, 0}));
  c.feed({{"t", "match_end"}, {"winner", "B"}, {"score", {{"A", 0}, {"B", 1}}}});
  EXPECT_EQ(c.state().phase, MatchPhase::Anim);  // the end waits for the last kick's playback
  // The second of playback does not count towards the reaction. After anim_done() 1.0 second is
  // too short, and 1.6 in all passes the 1.5 that the reaction lasts.
  c.tick(1.0);
  c.anim_done();
  c.tick(1.0);
  EXPECT_EQ(c.state().phase, MatchPhase::React);
  c.tick(0.6);
  s = c.state();
  EXPECT_EQ(s.phase, MatchPhase::Finished);
  EXPECT_EQ(s.winner, Winner::A);
  // The message gave no reason, which reads as a normal end.
  EXPECT_EQ(s.reason, "normal");
  EXPECT_EQ(s.score, (Score{1, 0}));
  // The rematch window counts from the arrival of the end, 2.6 s ago.
  c.tick(12.3);
  EXPECT_EQ(c.state().rematch, "");
  EXPECT_TRUE(c.request_rematch());
  c.tick(0.2);
  EXPECT_EQ(c.state().rematch, "closed");
  EXPECT_FALSE(c.request_rematch());
  // Only the accepted request was queued, not the one made after closing.
  ASSERT_EQ(c.outbox.size(), 1u);
  EXPECT_EQ(c.outbox[0]["t"], "rematch");
}

// The deadline is measured from the serverNow that comes with it, so 500 seconds of earlier local
// time make no difference.
TEST(NetMatch, DeadlineUsesTheServerClockNotTheLocalOne) {
  NetMatchController c;
  c.tick(500.0);  // the local clock is far from the server's
  open_first_kick(c, "shooter", 4.0);
  EXPECT_NEAR(c.state().time_left, 4.0, 1e-9);
  c.tick(3.9);
  EXPECT_TRUE(c.submit_human_shot(ShotChoice{1, 1, 0.7, 0}));
  // 3.9 and 0.2 pass the 4 seconds: the time stops at zero instead of going negative, and the
  // choice locks by itself while the phase stays.
  c.tick(0.2);  // past the deadline, no result yet
  auto s = c.state();
  EXPECT_EQ(s.phase, MatchPhase::Choose);
  EXPECT_TRUE(s.locked);
  EXPECT_EQ(s.time_left, 0.0);
  EXPECT_FALSE(c.submit_human_shot(ShotChoice{2, 1, 0.7, 0}));
  EXPECT_FALSE(c.lock_human());
  c.tick(20.0);
  EXPECT_EQ(c.state().phase, MatchPhase::Choose);  // only the server ends choosing
}

TEST(NetMatch, NextKickCutsThePlaybackShortAndDropsOldMessages) {
  NetMatchController c;
  open_first_kick(c);
  // Leaves a choice for kick 0 in the outbox, which is stale once kick 1 opens and must not be
  // sent then.
  ASSERT_TRUE(c.submit_human_shot(ShotChoice{1, 1, 0.7, 0}));
  c.outbox.push_back(proto::rematch());  // a message with no kick stays
  c.feed(kick_result(0, {{"A", 1}, {"B", 0}}, {{{"side", "A"}, {"scored", true}}}));
  c.tick(0.3);
  c.feed(kick_start(1, "keeper", 1010000, 1004000));
  // Without anim_done() the new kick ends the playback at once, but the phases still go through
  // React and Ready, one tick each.
  EXPECT_EQ(c.state().phase, MatchPhase::React);
  ASSERT_EQ(c.outbox.size(), 1u);
  EXPECT_EQ(c.outbox[0]["t"], "rematch");
  c.tick(0.016);
  EXPECT_EQ(c.state().phase, MatchPhase::Ready);
  c.tick(0.016);
  EXPECT_EQ(c.state().phase, MatchPhase::Choose);
  // The two ticks of 0.016 spent on the way to Choose come off the 6 seconds.
  EXPECT_NEAR(c.state().time_left, 6.0 - 0.032, 1e-9);
}

TEST(NetMatch, PlaybackTimesOutWithoutAnimDone) {
  NetMatchController c;
  open_first_kick(c);
  c.feed(kick_result(0, {{"A", 1}, {"B", 0}}, {{{"side", "A"}, {"scored", true}}}));
  // The playback may take 8 seconds at most: 7.9 is still inside, 0.1 more ends it. The reaction
  // then gets its full 1.5 seconds.
  c.tick(7.9);
  EXPECT_EQ(c.state().phase, MatchPhase::Anim);
  c.tick(0.1);
  EXPECT_EQ(c.state().phase, MatchPhase::React);
  EXPECT_DOUBLE_EQ(c.state().time_left, 1.5);
}

// While the opponent is away the countdown rests at 6.0 - 2.8 = 3.2 and the grace time runs
// instead, 17.5 - 5.0 = 12.5. The player may still choose.
TEST(NetMatch, OpponentAwayFreezesTheCountdown) {
  NetMatchController c;
  open_first_kick(c, "shooter", 6.0);
  c.tick(2.8);
  c.feed({{"t", "opponent_away"}, {"graceMs", 17500}});
  c.tick(5.0);
  auto s = c.state();
  EXPECT_TRUE(s.opponent_away);
  EXPECT_NEAR(s.time_left, 3.2, 1e-9);
  EXPECT_NEAR(s.away_seconds, 12.5, 1e-9);
  EXPECT_TRUE(c.submit_human_shot(ShotChoice{1, 1, 0.7, 0}));
  // No deadline comes with this message, so the countdown goes on from where it was frozen.
  c.feed({{"t", "opponent_back"}});
  s = c.state();
  EXPECT_FALSE(s.opponent_away);
  EXPECT_EQ(s.away_seconds, 0.0);
  EXPECT_NEAR(s.time_left, 3.2, 1e-9);
  c.tick(1.0);
  EXPECT_NEAR(c.state().time_left, 2.2, 1e-9);
  // Away again, then back with the server's own new deadline.
  c.feed({{"t", "opponent_away"}, {"serverNow", 2000000}});
  // Without graceMs there is no grace time to show, and the seconds read zero.
  EXPECT_EQ(c.state().away_seconds, 0.0);
  c.feed({{"t", "opponent_back"}, {"deadline", 2004000}, {"serverNow", 2000000}});
  // A deadline sent with the return replaces the frozen rest: 2004000 - 2000000 is 4 seconds, not
  // 2.2.
  EXPECT_NEAR(c.state().time_left, 4.0, 1e-9);
}

// "invalid" drops the choice and the lock so that the player can choose again, "too_late" locks
// the kick, and an unknown code is only stored.
TEST(NetMatch, ErrorCodes) {
  NetMatchController c;
  open_first_kick(c);
  ASSERT_TRUE(c.submit_human_shot(ShotChoice{1, 1, 0.7, 0}));
  ASSERT_TRUE(c.lock_human());
  c.feed({{"t", "error"}, {"code", "invalid"}});
  auto s = c.state();
  EXPECT_EQ(s.error, "invalid");
  EXPECT_FALSE(s.locked);
  EXPECT_FALSE(s.has_choice);
  EXPECT_TRUE(c.submit_human_shot(ShotChoice{2, 1, 0.7, 0}));
  c.feed({{"t", "error"}, {"code", "too_late"}});
  EXPECT_TRUE(c.state().locked);
  EXPECT_FALSE(c.submit_human_shot(ShotChoice{2, 1, 0.7, 0}));
  c.feed({{"t", "error"}, {"code", "whatever"}});
  EXPECT_EQ(c.state().error, "whatever");
  EXPECT_EQ(c.state().phase, MatchPhase::Choose);
  // The next kick clears the error.
  c.feed(kick_start(1, "keeper", 1010000, 1004000));
  EXPECT_EQ(c.state().error, "");
}

// The deadline lies 2500 ms after serverNow, so 2.5 seconds are left. An empty choice object
// stands for no choice at the server.
json snapshot_choose(int kick, bool locked, json choice = json::object()) {
  return {{"t", "snapshot"},        {"serverNow", 5000000}, {"score", {{"A", 0}, {"B", 0}}},
          {"kicks", json::array()}, {"role", "shooter"},    {"kick", kick},
          {"phase", "choose"},      {"deadline", 5002500},  {"choice", choice},
          {"locked", locked}};
}

// The snapshot says unlocked although the client had locked, so the server may have missed both
// messages. For the same kick the client's own choice counts and is queued again, the choice
// before the lock.
TEST(NetMatch, SnapshotOfTheSameKickSendsTheClientsChoiceAgain) {
  NetMatchController c;
  open_first_kick(c);
  ASSERT_TRUE(c.submit_human_shot(ShotChoice{1, 1, 0.7, 0}));
  ASSERT_TRUE(c.lock_human());
  c.outbox.clear();  // sent, then the connection dropped
  // By local time the old deadline is long past; the snapshot's own times have to replace it.
  c.tick(100.0);     // whatever the local clock says
  c.feed(snapshot_choose(0, false));
  auto s = c.state();
  EXPECT_TRUE(s.resumed);
  EXPECT_NEAR(s.time_left, 2.5, 1e-9);
  ASSERT_EQ(c.outbox.size(), 2u);
  EXPECT_EQ(c.outbox[0], proto::choice(0, ShotChoice{1, 1, 0.7, 0}));
  EXPECT_EQ(c.outbox[1], proto::lock(0));
  c.tick(0.5);
  // The flag survives ticks within the phase.
  EXPECT_TRUE(c.state().resumed);  // no phase change yet
  EXPECT_NEAR(c.state().time_left, 2.0, 1e-9);
}

// The client's choice was for kick 0 and the snapshot is for kick 2, so sending it again would
// give it to the wrong kick. The server's choice is taken, and an empty one for kick 3 clears it.
TEST(NetMatch, SnapshotOfANewKickTakesTheServersChoice) {
  NetMatchController c;
  open_first_kick(c);
  ASSERT_TRUE(c.submit_human_shot(ShotChoice{1, 1, 0.7, 0}));
  c.outbox.clear();
  c.feed(snapshot_choose(2, true, {{"aimX", -2.0}, {"aimY", 0.5}, {"power", 0.9}, {"curve", 0.0}}));
  auto s = c.state();
  EXPECT_TRUE(c.outbox.empty());
  EXPECT_EQ(s.kick_index, 2);
  EXPECT_TRUE(s.locked);
  c.feed(snapshot_choose(3, false));
  EXPECT_FALSE(c.state().has_choice);
  EXPECT_FALSE(c.state().locked);
}

TEST(NetMatch, ResumeFromHelloOnAFreshController) {
  NetMatchController c;
  json resume = {{"serverNow", 7000000},
                 {"matchId", "m9"},
                 {"you", "B"},
                 {"first", "B"},
                 {"kind", "quick"},
                 {"opponent", {{"username", "ion"}}},
                 {"score", {{"A", 2}, {"B", 1}}},
                 {"kicks", {{{"side", "B"}, {"scored", true}}, {{"side", "A"}, {"scored", true}}}},
                 {"kick", 2},
                 {"lastResult", {{"result", KICK_RESULT}}},
                 {"phase", "result"}};
  c.feed({{"t", "hello"}, {"user", {{"username", "me"}}}, {"resume", resume}});
  auto s = c.state();
  // A resume in the result phase goes straight to the reaction and does not play the kick again.
  EXPECT_EQ(s.phase, MatchPhase::React);
  EXPECT_TRUE(s.resumed);
  EXPECT_EQ(s.match_id, "m9");
  // The player is B, so the server's 2:1 for A becomes 1:2 from the player's side, and the first
  // kick, by B, becomes the player's.
  EXPECT_EQ(s.score, (Score{1, 2}));
  EXPECT_EQ(s.kicks[0].side, Side::A);
  ASSERT_TRUE(s.last_result);
  // A later snapshot without lastResult keeps the last result.
  resume.erase("lastResult");
  // Inside hello the resume has no type of its own; with one it serves as a snapshot message.
  resume["t"] = "snapshot";
  c.feed(resume);
  EXPECT_TRUE(c.state().last_result);
}

// A greeting with no resume during a match means that the server no longer has it: no winner, no
// rematch. If match_end had already arrived and was only waiting for the playback, as for `d`, its
// result is kept instead of "lost".
TEST(NetMatch, HelloWithoutResumeLosesTheMatch) {
  NetMatchController c;
  open_first_kick(c);
  c.feed({{"t", "hello"}});
  auto s = c.state();
  EXPECT_EQ(s.phase, MatchPhase::Finished);
  EXPECT_EQ(s.reason, "lost");
  EXPECT_EQ(s.winner, Winner::None);
  EXPECT_EQ(s.rematch, "closed");

  NetMatchController d;
  open_first_kick(d);
  d.feed(kick_result(0, {{"A", 1}, {"B", 0}}, {{{"side", "A"}, {"scored", true}}}));
  d.feed({{"t", "match_end"}, {"winner", "B"}, {"score", {{"A", 1}, {"B", 3}}}, {"reason", "forfeit"}});
  d.feed({{"t", "hello"}});
  s = d.state();
  EXPECT_EQ(s.reason, "forfeit");
  EXPECT_EQ(s.winner, Winner::B);
  EXPECT_EQ(s.score, (Score{1, 3}));
}

// A resume with one unreadable nested field: the match ends with "lost" at once,
// whether the controller was running or fresh from the greeting; never waiting.
TEST(NetMatch, UnreadableResumeEndsTheMatchAsLost) {
  // In order: `scored` as a string, `outcome` as a number, choosing without a deadline, and the
  // score as a string.
  const json bad_resumes[] = {
      {{"serverNow", 5000},
       {"score", {{"A", 0}, {"B", 0}}},
       {"kicks", {{{"side", "A"}, {"scored", "yes"}}}},
       {"phase", "choose"},
       {"deadline", 9000}},
      {{"serverNow", 5000},
       {"score", {{"A", 0}, {"B", 0}}},
       {"kicks", json::array()},
       {"lastResult", {{"result", {{"outcome", 7}}}}},
       {"phase", "result"}},
      {{"serverNow", 5000},
       {"score", {{"A", 0}, {"B", 0}}},
       {"kicks", json::array()},
       {"phase", "choose"}},  // no deadline
      {{"serverNow", 5000}, {"score", "1-0"}, {"kicks", json::array()}, {"phase", "ready"}},
  };
  for (const json& r : bad_resumes) {
    // Prints the resume with a failure, to tell which of the four it was.
    SCOPED_TRACE(r.dump());
    NetMatchController running;
    open_first_kick(running);
    // Queues a choice, so that the empty outbox below shows it was dropped with the match.
    ASSERT_TRUE(running.submit_human_shot(ShotChoice{1, 1, 1, 0}));
    running.feed({{"t", "hello"}, {"resume", r}});
    auto s = running.state();
    EXPECT_EQ(s.phase, MatchPhase::Finished);
    EXPECT_EQ(s.reason, "lost");
    EXPECT_EQ(s.rematch, "closed");
    EXPECT_TRUE(running.outbox.empty());

    NetMatchController fresh;
    fresh.feed({{"t", "hello"}, {"resume", r}});
    s = fresh.state();
    EXPECT_EQ(s.phase, MatchPhase::Finished);
    EXPECT_EQ(s.reason, "lost");
    EXPECT_FALSE(fresh.request_rematch());
    fresh.tick(30.0);  // nothing is waited for
    EXPECT_EQ(fresh.state().phase, MatchPhase::Finished);
    fresh.leave_match();  // the screen's way to the menu gives the seat up
    ASSERT_EQ(fresh.outbox.size(), 1u);
    EXPECT_EQ(fresh.outbox[0]["t"], "leave_match");
  }
}

TEST(NetMatch, RematchMessages) {
  NetMatchController c;
  open_first_kick(c);
  // The kick is still in Choose with no playback to wait for, so the match finishes at once.
  c.feed({{"t", "match_end"}, {"winner", "A"}, {"score", {{"A", 1}, {"B", 0}}}, {"serverNow", 1010000}});
  ASSERT_EQ(c.state().phase, MatchPhase::Finished);
  // The offer brings its own window, 1013000 - 1010000 = 3 seconds: 2.9 is in time, 3.0 is closed.
  c.feed({{"t", "rematch_offer"}, {"expiresAt", 1013000}, {"serverNow", 1010000}});
  EXPECT_EQ(c.state().rematch, "offered");
  c.tick(2.9);
  EXPECT_TRUE(c.request_rematch());
  c.tick(0.1);
  EXPECT_EQ(c.state().rematch, "closed");
  // A rematch starts as a new match from the final card.
  c.feed(start("A", "B"));
  auto s = c.state();
  EXPECT_EQ(s.phase, MatchPhase::Coin);
  EXPECT_EQ(s.rematch, "");
  EXPECT_TRUE(s.kicks.empty());
  // The request from the last match was still queued, and the new start has dropped it.
  EXPECT_TRUE(c.outbox.empty());
  // An aborted match closes the rematch at once, with no window to wait out.
  c.feed({{"t", "match_end"}, {"score", {{"A", 0}, {"B", 0}}}, {"reason", "aborted"}});
  EXPECT_EQ(c.state().rematch, "closed");
  EXPECT_FALSE(c.request_rematch());
  NetMatchController d;
  open_first_kick(d);
  d.feed({{"t", "match_end"}, {"winner", "draw"}, {"score", {{"A", 0}, {"B", 0}}}});
  EXPECT_EQ(d.state().winner, Winner::Draw);
  d.feed({{"t", "rematch_waiting"}});
  EXPECT_EQ(d.state().rematch, "waiting");
  d.feed({{"t", "error"}, {"code", "no_rematch"}});
  EXPECT_EQ(d.state().rematch, "closed");
}

TEST(NetMatch, UnreadableMessagesChangeNothingButTheClock) {
  NetMatchController c;
  open_first_kick(c);
  ASSERT_TRUE(c.submit_human_shot(ShotChoice{1, 1, 0.7, 0}));
  const double left = c.state().time_left;
  // The serverNow equals the server time the controller has already reached, so time_left can be
  // compared exactly even if the clock is set from it.
  c.feed({{"t", "kick_start"}, {"kick", 1}, {"role", "goalie"}, {"serverNow", 1001500}});
  c.feed({{"t", "kick_result"}, {"kick", 0}, {"score", "1-0"}});
  c.feed({{"t", "snapshot"}, {"phase", "ended"}});
  // Not even an object, so there is no type to look up.
  c.feed(json::array());
  auto s = c.state();
  EXPECT_EQ(s.phase, MatchPhase::Choose);
  EXPECT_EQ(s.time_left, left);
  EXPECT_TRUE(s.has_choice);
}

// Ten scored kicks, five a side and level at 5:5, bring sudden death. Ending locally skips the
// playback, keeps the score and drops the queued lock, but leave_match() can still queue its
// message afterwards.
TEST(NetMatch, EndLocallyAndSuddenDeath) {
  NetMatchController c;
  open_first_kick(c);
  json kicks = json::array();
  for (int i = 0; i < 10; ++i) kicks.push_back({{"side", i % 2 ? "B" : "A"}, {"scored", true}});
  c.feed(kick_result(9, {{"A", 5}, {"B", 5}}, kicks));
  EXPECT_TRUE(c.state().sudden_death);
  c.outbox.push_back(proto::lock(9));
  c.end_locally("replaced");
  auto s = c.state();
  EXPECT_EQ(s.phase, MatchPhase::Finished);
  EXPECT_EQ(s.reason, "replaced");
  EXPECT_FALSE(s.sudden_death);
  EXPECT_TRUE(c.outbox.empty());
  EXPECT_EQ(s.score, (Score{5, 5}));
  c.leave_match();
  EXPECT_EQ(c.outbox.back()["t"], "leave_match");
  // Messages of a finished match are ignored.
  c.feed(kick_start(10, "shooter", 1, 0));
  EXPECT_EQ(c.state().phase, MatchPhase::Finished);
}

}  // namespace
}  // namespace zp
