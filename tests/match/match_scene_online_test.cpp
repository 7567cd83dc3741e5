// The match screen showing a server-run match: recorded server messages go in
// through a socket that never connects (so every send fails and the outbox
// keeps what it could not send), and the REST seams answer from the test.
#include "match/verify/kick_verify.hpp"
#include <deque>

#include "match/match_scene_fixture.hpp"
#include "match/online/net_match_controller.hpp"
#include "net/session.hpp"
#include "net/socket.hpp"
#include "ui/hud/quick_chat.hpp"

namespace zp {
namespace {

using nlohmann::json;

const json GOAL_RESULT = {{"outcome", "goal"}, {"ballX", 2.0},      {"ballY", 1.0},    {"speed", 24.0},
                          {"curve", 0.0},      {"flightTime", 0.5}, {"keeperX", -1.0}, {"keeperY", 1.0}};

// The player sits in seat B and kicks first, so kick 0 is normally the player's shot and a score
// of B 1 is the player's goal. The default opponent name is longer than the screen shows.
json match_start(const char* kind = "quick", json opponent = {{"username", "goalkeeper_number_one"}},
                 const char* id = "m1") {
  return {{"t", "match_start"}, {"matchId", id},        {"you", "B"},          {"first", "B"},
          {"kind", kind},       {"opponent", opponent}, {"serverNow", 1000000}};
}
// Deadline and serverNow are both on the server's clock in milliseconds; their difference of 20000
// is the 20 s the player has to choose.
json kick_start(int k, const char* role) {
  return {{"t", "kick_start"}, {"kick", k}, {"role", role}, {"deadline", 1020000}, {"serverNow", 1000000}};
}

// The promise is fulfilled before the future is returned, so a call is answered without a thread
// or a wait.
eng::Future<ApiResponse> answer(ApiResponse r) {
  auto [p, f] = eng::make_future<ApiResponse>();
  p.set(std::move(r));
  return f;
}

struct MatchOnline : test::MatchSceneFixture {
  // Belongs to the socket. The screen's own record of the user goes to the shared
  // Session::instance(), which the rating test reads.
  Session session;
  Socket socket{session};  // never connected
  std::shared_ptr<NetMatchController> ctrl;
  std::vector<std::string> friend_requests;
  // Each call takes one answer from the front of its queue; an empty queue answers as a network
  // failure, so a test sets only what it needs.
  std::deque<ApiResponse> me_answers, friends_answers, request_answers;
  int me_calls = 0;

  void SetUp() override {
    MatchSceneFixture::SetUp();
    Session::instance().token.clear();
  }

  // Starts the screen on a controller that has already taken its first message. The static
  // hand-over fields have to be set before the scene enters the tree. It may be called again
  // within a test: the new scene and controller replace the old ones, while the answer queues and
  // counters stay.
  void enter_online(const json& first, int elo_before = 1500) {
    ctrl = std::make_shared<NetMatchController>();
    ctrl->feed(first);
    MatchScene::pending_controller = ctrl;
    MatchScene::elo_before = elo_before;
    auto s = std::make_unique<MatchScene>();
    s->navigate = false;
    s->socket = &socket;
    s->me_call = [this] {
      ++me_calls;
      ApiResponse r = me_answers.empty() ? ApiResponse::network() : me_answers.front();
      if (!me_answers.empty()) me_answers.pop_front();
      return answer(r);
    };
    s->friends_call = [this] {
      ApiResponse r = friends_answers.empty() ? ApiResponse::network() : friends_answers.front();
      if (!friends_answers.empty()) friends_answers.pop_front();
      return answer(r);
    };
    s->friend_request_call = [this](const std::string& name) {
      friend_requests.push_back(name);
      ApiResponse r = request_answers.empty() ? ApiResponse::network() : request_answers.front();
      if (!request_answers.empty()) request_answers.pop_front();
      return answer(r);
    };
    scene = s.get();
    app.tree().change_scene(std::move(s));
    app.step();
  }
  // Emits the socket's own signal, so the message takes the same path as one from the network.
  void in(const json& m) { socket.message.emit(m); }
  void socket_state(const char* s, int code = 0) {
    // State and close code are set before the signal, so a handler that reads the socket finds the
    // new values.
    socket.state = s;
    socket.last_close_code = code;
    socket.state_changed.emit(socket.state);
  }
  std::vector<std::string> outbox_types() const {
    std::vector<std::string> t;
    for (const auto& m : ctrl->outbox) t.push_back(m.value("t", ""));
    return t;
  }
  // Kick 0 resolved as the last kick, then the end: the final card comes up.
  void finish_match(const char* reason = "normal") {
    in(kick_start(0, "shooter"));
    step(2);
    in({{"t", "kick_result"},
        {"kick", 0},
        {"result", GOAL_RESULT},
        {"score", {{"A", 0}, {"B", 1}}},
        {"kicks", {{{"side", "B"}, {"scored", true}}}}});
    in({{"t", "match_end"}, {"winner", "B"}, {"score", {{"A", 0}, {"B", 1}}}, {"reason", reason}});
    // The end is sent at once, yet the card has to wait for the kick's animation and reaction, so
    // up to 900 frames are allowed.
    ASSERT_TRUE(until_phase(MatchPhase::Finished, 60 * 15));
    step();
  }
};

TEST_F(MatchOnline, AKickThatFailsItsFairnessCheckMarksTheFinalCard) {
  enter_online(match_start());
  json start = kick_start(0, "shooter");
  // The commitment comes with the kick's start and the seed and salt only with its result, so the
  // check can be made only after both messages.
  start["seedCommit"] = seed_commit(1234, "ab");
  in(start);
  step(2);
  // The server reveals another seed than the one it committed to.
  in({{"t", "kick_result"},
      {"kick", 0},
      {"result", GOAL_RESULT},
      {"score", {{"A", 0}, {"B", 1}}},
      {"kicks", {{{"side", "B"}, {"scored", true}}}},
      {"seed", 99},
      {"salt", "ab"},
      {"shot", {{"aimX", 1.0}, {"aimY", 1.0}, {"power", 0.6}, {"curve", 0.0}}},
      {"keeper", {{"zone", "stay"}, {"intensity", 0.0}}}});
  in({{"t", "match_end"}, {"winner", "B"}, {"score", {{"A", 0}, {"B", 1}}}, {"reason", "normal"}});
  ASSERT_TRUE(until_phase(MatchPhase::Finished, 60 * 15));
  step();
  EXPECT_FALSE(ctrl->result_verified());
  EXPECT_TRUE(hud().parts().unverified->visible());
  EXPECT_EQ(hud().parts().unverified->text(), "Result not verified");
}

TEST_F(MatchOnline, AnOlderServerWithoutCommitmentsLeavesTheCardUnmarked) {
  enter_online(match_start());
  finish_match();
  // Neither a commitment nor a seed was sent, so there is nothing to compare and the result counts
  // as verified.
  EXPECT_TRUE(ctrl->result_verified());
  EXPECT_FALSE(hud().parts().unverified->visible());
}

TEST_F(MatchOnline, TheResultFlashEndsWhenTheNextKickOpens) {
  enter_online(match_start());
  in(kick_start(0, "shooter"));
  ASSERT_TRUE(until_phase(MatchPhase::Choose, 120));
  in({{"t", "kick_result"},
      {"kick", 0},
      {"result", GOAL_RESULT},
      {"score", {{"A", 0}, {"B", 1}}},
      {"kicks", {{{"side", "B"}, {"scored", true}}}}});
  ASSERT_TRUE(until_phase(MatchPhase::React, 60 * 15));
  step();
  // Without this the later check could pass on a flash that never appeared.
  ASSERT_TRUE(hud().flash_visible());
  // The server opens the next kick at once: the reaction pause is cut short.
  in(kick_start(1, "keeper"));
  ASSERT_TRUE(until_phase(MatchPhase::Choose, 10));
  step();
  EXPECT_FALSE(hud().flash_visible());
  EXPECT_TRUE(hud().parts().banner->visible_in_tree());
}

TEST_F(MatchOnline, ServerMessagesDriveTheScreenAndTheOutboxKeepsOrderWhileDown) {
  // Set without a signal, so the reconnecting line must come from the state the scene finds on
  // entering.
  socket.state = "connecting";
  enter_online(match_start());
  EXPECT_TRUE(scene->online());
  EXPECT_EQ(scene->net_controller(), ctrl.get());
  // The name is put in upper case and cut to 12 characters.
  EXPECT_EQ(scene->opponent_name(), "GOALKEEPER_N");
  EXPECT_EQ(hud().parts().opponent_name->text(), "GOALKEEPER_N");
  EXPECT_TRUE(hud().chat().visible());
  EXPECT_TRUE(hud().parts().reconnecting->visible_in_tree());

  in(kick_start(0, "shooter"));
  ASSERT_TRUE(until_phase(MatchPhase::Choose, 120));
  // The server's deadline, 20 s after its clock, whatever the local clock says.
  EXPECT_GT(st().time_left, 19.0);
  shoot(0.8, 0.3);
  ASSERT_TRUE(st().has_choice);
  tap(hud().gata_rect());
  ASSERT_TRUE(st().locked);
  // These frames give the screen the chance to send; since the sends fail, nothing leaves the
  // outbox.
  step(3);
  // Nothing could be sent: both wait, in the order they were made.
  EXPECT_EQ(outbox_types(), (std::vector<std::string>{"choice", "lock"}));
  EXPECT_EQ(ctrl->outbox[0]["kick"], 0);
  EXPECT_TRUE(ctrl->outbox[0].contains("shot"));

  // Chat goes to the quick chat only, never to the controller.
  in({{"t", "chat"}, {"id", "wow"}});
  EXPECT_TRUE(hud().chat().opponent_bubble_visible());
  EXPECT_EQ(st().phase, MatchPhase::Choose);
  EXPECT_EQ(st().error, "");
  // Hiding stops the bubble only; the message that follows must still not disturb the match or
  // raise an error.
  hud().chat().set_hide_opponent(true);
  in({{"t", "chat"}, {"id", "lucky"}});
  EXPECT_FALSE(hud().chat().opponent_bubble_visible());
  EXPECT_EQ(st().error, "");
  hud().chat().set_hide_opponent(false);

  // Away: the line counts the grace time; back: it goes.
  in({{"t", "opponent_away"}, {"graceMs", 17500}});
  step();
  EXPECT_TRUE(hud().parts().away->visible());
  // Seconds are rounded up: 17.5 s less one frame shows 18, and after 60 more frames about 16.5 s
  // shows 17.
  EXPECT_NE(hud().parts().away_text->text().find("18"), std::string::npos) << hud().parts().away_text->text();
  step(60);
  EXPECT_NE(hud().parts().away_text->text().find("17"), std::string::npos) << hud().parts().away_text->text();
  in({{"t", "opponent_back"}});
  step();
  EXPECT_FALSE(hud().parts().away->visible());

  socket_state("online");
  EXPECT_FALSE(hud().parts().reconnecting->visible_in_tree());
  socket_state("connecting");
  EXPECT_TRUE(hud().parts().reconnecting->visible_in_tree());

  in({{"t", "kick_result"},
      {"kick", 0},
      {"result", GOAL_RESULT},
      {"score", {{"A", 0}, {"B", 1}}},
      {"kicks", {{{"side", "B"}, {"scored", true}}}}});
  in({{"t", "match_end"}, {"winner", "B"}, {"score", {{"A", 0}, {"B", 1}}}});
  ASSERT_TRUE(until_phase(MatchPhase::Finished, 60 * 15));
  step();
  EXPECT_TRUE(hud().final_visible());
  EXPECT_EQ(hud().parts().title->text(), tr("hud.won"));  // seat B is this player
  in({{"t", "rematch_offer"}, {"expiresAt", 1010000}, {"serverNow", 1000000}});
  step();
  EXPECT_EQ(hud().parts().rematch->text(), tr("hud.rematch_accept"));
  // Accepting an offer queues a rematch message behind whatever is still waiting, so only the last
  // entry is looked at.
  tap(*hud().parts().rematch);
  EXPECT_EQ(outbox_types().back(), "rematch");

  // Both wanted it: a new match id resets the view and the coin hides the card.
  in(match_start("quick", {{"username", "goalkeeper_number_one"}}, "m2"));
  step();
  EXPECT_EQ(scene->last_match_id(), "m2");
  EXPECT_EQ(st().phase, MatchPhase::Coin);
  EXPECT_FALSE(hud().final_visible());
  // -1 means that no kick is set up. A remembered 0 could not be told from kick 0 of the new
  // match.
  EXPECT_EQ(scene->set_up_kick(), -1);
}

TEST_F(MatchOnline, RatingChangeIsFetchedUpToThreeTimes) {
  struct Case {
    std::vector<int> elos;  // what /api/me says at each attempt
    std::optional<int> shown;
    int calls;
  };
  // An answer equal to the rating before the match counts as not updated yet and is asked for
  // again. 1500, 1500, 1512 gives +12 at the third call; three times 1500 gives up and shows
  // nothing; 1489 gives -11 at once.
  const Case cases[] = {
      {{1500, 1500, 1512}, 12, 3},
      {{1500, 1500, 1500}, std::nullopt, 3},
      {{1489}, -11, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.elos.back());
    me_answers.clear();
    me_calls = 0;
    for (int e : c.elos) me_answers.push_back({true, 200, {{"user", {{"username", "me"}, {"elo", e}}}}});
    enter_online(match_start(), 1500);
    finish_match();
    EXPECT_TRUE(scene->rating_fetch_started());
    EXPECT_EQ(me_calls, 1);
    // Three seconds leave room for the second and third attempts; the extra frames must not bring
    // a fourth.
    step(60 * 3);
    EXPECT_EQ(me_calls, c.calls);
    EXPECT_EQ(hud().parts().rating->visible(), c.shown.has_value());
    if (c.shown) {
      EXPECT_EQ(hud().parts().rating->text(), Hud::elo_text(*c.shown));
      EXPECT_EQ(st().elo_change, c.shown);
    }
    EXPECT_EQ(Session::instance().user.value("elo", 0), c.elos.back());  // kept as the user record
  }
}

TEST_F(MatchOnline, NoRatingFetchForRobotsAbortedOrUntrackedMatches) {
  enter_online(match_start("robot", {{"username", "robo"}, {"robot", true}}), 1500);
  finish_match();
  EXPECT_FALSE(scene->rating_fetch_started());
  EXPECT_FALSE(hud().chat().visible());
  EXPECT_EQ(hud().friend_state(), "");
  EXPECT_FALSE(hud().parts().add_friend->visible());

  // -1 stands for an unknown rating before the match: no change could be computed from it, so
  // nothing is fetched.
  enter_online(match_start(), -1);
  finish_match();
  EXPECT_FALSE(scene->rating_fetch_started());

  enter_online(match_start(), 1500);
  finish_match("aborted");
  EXPECT_FALSE(scene->rating_fetch_started());
  // The counter is not reset between the three matches, so zero covers them all.
  EXPECT_EQ(me_calls, 0);
}

TEST_F(MatchOnline, FriendOfferFollowsTheFriendsListAndTheRequest) {
  struct Case {
    json list;
    std::string state;  // after the list
    std::optional<ApiResponse> request;
    std::string after;  // after pressing, when offered
  };
  // Names compare without regard to case, so "GoalKeeper_Number_One" counts as this opponent. A
  // friends field that is not a list and the entry 7 are passed over and leave the offer open. A
  // 409 with already_friends ends as "friends" although the request failed, while a network
  // failure returns to "can", so the player may try again.
  const Case cases[] = {
      {{{"friends", json::array()}, {"outgoing", {{{"username", "GoalKeeper_Number_One"}}}}}, "sent", {}, ""},
      {{{"friends", {{{"username", "goalkeeper_number_one"}}}}}, "friends", {}, ""},
      {{{"friends", "not a list"}, {"outgoing", {7, {{"username", "other"}}}}},
       "can",
       ApiResponse{true, 200, {{"status", "pending"}}},
       "sent"},
      {json::object(), "can", ApiResponse{true, 200, {{"status", "accepted"}}}, "friends"},
      {json::object(), "can", ApiResponse{false, 409, {{"error", "already_friends"}}}, "friends"},
      {json::object(), "can", ApiResponse{false, 0, {{"error", "network"}}}, "can"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list.dump());
    friends_answers = {ApiResponse{true, 200, c.list}};
    request_answers.clear();
    friend_requests.clear();
    if (c.request) request_answers.push_back(*c.request);
    enter_online(match_start());
    finish_match();
    step(2);
    EXPECT_EQ(hud().friend_state(), c.state);
    if (!c.request) continue;
    tap(*hud().parts().add_friend);
    step(2);
    // The request carries the full name from the server, not the 12 characters on the screen.
    EXPECT_EQ(friend_requests, std::vector<std::string>{"goalkeeper_number_one"});
    EXPECT_EQ(hud().friend_state(), c.after);
  }
}

TEST_F(MatchOnline, SocketStatesEndOrRouteTheMatch) {
  enter_online(match_start());
  in(kick_start(0, "shooter"));
  ASSERT_TRUE(until_phase(MatchPhase::Choose, 120));
  // The match is still in Choose, and no further server message is needed to finish it.
  socket_state("replaced", 4000);
  step();
  EXPECT_EQ(st().phase, MatchPhase::Finished);
  EXPECT_EQ(st().reason, "replaced");
  EXPECT_TRUE(hud().final_visible());
  EXPECT_EQ(hud().parts().notice->text(), tr("hud.notice_replaced"));
  EXPECT_FALSE(hud().parts().rematch->visible());
  EXPECT_FALSE(hud().chat().visible());  // nobody left to chat with

  // Replaced over a final card already shown: the notice takes it over.
  enter_online(match_start());
  finish_match();
  socket_state("replaced", 4000);
  // No frame runs in between: the signal itself must change the card.
  EXPECT_TRUE(hud().parts().notice->visible());
  EXPECT_FALSE(hud().parts().title->visible());

  enter_online(match_start());
  socket_state("outdated", 4426);
  EXPECT_EQ(scene->routed_to, "update");
  enter_online(match_start());
  socket_state("offline", 4401);
  EXPECT_EQ(scene->routed_to, "login");
}

// A greeting whose resume has one unreadable field: the lost notice at once,
// and the way to the menu gives the seat up.
TEST_F(MatchOnline, UnreadableResumeEndsWithTheLostNotice) {
  // scored has to be a boolean; the word "maybe" makes the whole resume unusable, although the
  // score and phase could be read.
  const json bad = {{"serverNow", 5000},
                    {"score", {{"A", 0}, {"B", 0}}},
                    {"kicks", {{{"side", "A"}, {"scored", "maybe"}}}},
                    {"phase", "ready"}};
  // Mid-match on this screen (a reconnect).
  enter_online(match_start());
  in(kick_start(0, "keeper"));
  ASSERT_TRUE(until_phase(MatchPhase::Choose, 120));
  in({{"t", "hello"}, {"resume", bad}});
  step();
  EXPECT_EQ(st().reason, "lost");
  EXPECT_EQ(hud().parts().notice->text(), tr("hud.notice_lost"));
  EXPECT_FALSE(hud().chat().visible());
  tap(*hud().parts().menu);
  EXPECT_EQ(scene->routed_to, "menu");
  // It is the only entry because no choice was made before, and it stays in the outbox because the
  // socket cannot send.
  EXPECT_EQ(outbox_types(), std::vector<std::string>{"leave_match"});

  // Straight from the greeting at start-up.
  enter_online({{"t", "hello"}, {"resume", bad}});
  step();
  EXPECT_TRUE(hud().final_visible());
  EXPECT_EQ(hud().parts().notice->text(), tr("hud.notice_lost"));
  EXPECT_FALSE(hud().exit_available());
}

TEST_F(MatchOnline, LeavingThroughTheExitCardSendsLeaveMatch) {
  enter_online(match_start());
  in(kick_start(0, "shooter"));
  ASSERT_TRUE(until_phase(MatchPhase::Choose, 120));
  // Going back only opens the card; the seat is given up when the leave button is tapped.
  scene->go_back();
  ASSERT_TRUE(hud().exit_confirm_visible());
  EXPECT_EQ(hud().parts().exit_paragraph->text(), tr("hud.exit_online"));
  step(30);  // online the match goes on under the card
  tap(*hud().parts().exit_leave);
  EXPECT_EQ(scene->routed_to, "menu");
  EXPECT_EQ(outbox_types(), std::vector<std::string>{"leave_match"});
}

}  // namespace
}  // namespace zp
