// Quick-play queue, robot offers, rooms by code and friend challenges.
#include "server/lobby.hpp"
#include "server/player.hpp"

#include <gtest/gtest.h>

using nlohmann::json;
using zp::test::lobby_server;
using zp::test::Player;
using zp::test::quick_lobby;
using zp::test::TestServer;

namespace {

// Shortens the choice window of quick_lobby so that a match in which neither player sends a choice
// runs through its kicks well inside the 30 seconds wait_end allows.
zp::server::LobbyConfig fast_kicks() {
  auto c = quick_lobby();
  c.choose_ms = 30;
  c.late_ms = 10;
  return c;
}

// Waits for the end of a match in which nobody chooses.
json wait_end(Player& p) { return p.expect("match_end", 30); }

// Returns only once both players have read match_start, so whatever a caller sends next arrives
// during the match. The code is read from a's room_created before b's join goes out, so the room
// exists by then.
void room_match_for_fuzz(Player& a, Player& b) {
  a.send({{"t", "room_create"}});
  b.send({{"t", "room_join"}, {"code", a.expect("room_created")["code"]}});
  a.expect("match_start");
  b.expect("match_start");
}

// Player b accepts under a's name, so the request has to be stored first. A failed ASSERT here
// returns from this helper only; the calling test goes on without the friendship.
void make_friends(Player& a, Player& b) {
  ASSERT_EQ(a.call("POST", "/api/friends", {{"username", b.name()}}).status, 200);
  ASSERT_EQ(b.call("POST", "/api/friends/" + a.name() + "/accept").status, 200);
}

TEST(ServerQueue, TwoQueuedPlayersMeetInARatedMatch) {
  auto s = lobby_server(fast_kicks());
  Player a(s, "queuea"), b(s, "queueb");
  a.send({{"t", "queue"}});
  a.expect("queued");
  a.send({{"t", "queue"}});  // again after a reconnect: still one entry
  a.expect("queued");
  b.send({{"t", "queue"}});
  b.expect("queued");
  auto ma = a.expect("match_start");
  auto mb = b.expect("match_start");
  EXPECT_EQ(ma["kind"], "quick");
  EXPECT_EQ(mb["kind"], "quick");
  EXPECT_EQ(ma["opponent"]["username"], "queueb");
  // Both ends are awaited before the ratings are read, and a's copy is kept to tell who won.
  auto end = wait_end(a);
  wait_end(b);
  // Both accounts start at 1000, so a transfer of points between them keeps the sum at 2000
  // whatever the result.
  const int ea = a.me().body["user"]["elo"], eb = b.me().body["user"]["elo"];
  EXPECT_EQ(ea + eb, 2000) << "what one wins the other loses";
  // The winner is a seat, compared with the seat each player was given as "you" in match_start.
  // When it equals neither, the match was drawn, and a draw between equal ratings moves nothing.
  if (end["winner"] == ma["you"]) EXPECT_GT(ea, 1000);
  else if (end["winner"] == mb["you"]) EXPECT_LT(ea, 1000);
  else EXPECT_EQ(ea, 1000);
  auto st = a.call("GET", "/api/me/stats").body;
  EXPECT_EQ(st["played"], 1);
  EXPECT_EQ(st["quick_played"], 1);
}

TEST(ServerQueue, ARobotIsOfferedAfterTheWaitAndPlaysAWholeMatch) {
  auto cfg = quick_lobby();
  // Leaves 200 ms per choice, since this player does answer each kick, unlike in the matches run
  // on fast_kicks.
  cfg.choose_ms = 200;
  auto s = lobby_server(cfg);
  Player a(s, "lonely");
  a.send({{"t", "queue"}});
  a.expect("queued");
  auto offer = a.expect("robot_offer");
  EXPECT_EQ(offer["level"], "medium");  // the level of a 1000 rating
  a.send({{"t", "robot_accept"}});
  auto m = a.expect("match_start");
  EXPECT_EQ(m["kind"], "robot");
  EXPECT_TRUE(m["opponent"]["robot"].get<bool>());
  EXPECT_EQ(m["opponent"]["level"], "medium");
  int kicks = 0;
  json end;
  // Bounds the loop: a match that stalls leaves end null and fails the assertion below instead of
  // hanging the test.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (end.is_null() && std::chrono::steady_clock::now() < until) {
    // An empty result only means that none of the three types came within this wait, so the loop
    // goes round and checks the deadline again.
    auto msg = a.next_any({"kick_start", "kick_result", "match_end"}, 1);
    if (!msg) continue;
    if ((*msg)["t"] == "kick_start") {
      // The kick number is echoed in both the choice and the lock, which ties the answer to the
      // kick that was just opened.
      const int k = (*msg)["kick"];
      if ((*msg)["role"] == "shooter")
        a.send(
            {{"t", "choice"}, {"kick", k}, {"shot", {{"aimX", 2.8}, {"aimY", 1.9}, {"power", 0.8}, {"curve", -0.2}}}});
      else a.send({{"t", "choice"}, {"kick", k}, {"keeper", {{"zone", "left_high"}, {"intensity", 0.7}}}});
      a.send({{"t", "lock"}, {"kick", k}});  // the robot has locked already: resolves at once
    }
    if ((*msg)["t"] == "kick_result") ++kicks;
    if ((*msg)["t"] == "match_end") end = *msg;
  }
  ASSERT_FALSE(end.is_null());
  EXPECT_GE(kicks, 6);
  EXPECT_EQ(end["reason"], "normal");
  EXPECT_EQ(a.me().body["user"]["elo"], 1000) << "robot matches are not rated";
  // The match counts as played although it left the rating alone: the statistics and the rating
  // are kept apart.
  EXPECT_EQ(a.call("GET", "/api/me/stats").body["played"], 1);
  // A rematch against the robot starts at once.
  a.send({{"t", "rematch"}});
  EXPECT_EQ(a.expect("match_start")["kind"], "robot");
}

TEST(ServerQueue, CancelAndDropLeaveTheQueue) {
  auto cfg = quick_lobby();
  // The offer is due 300 ms after queueing, and the waits below are chosen around that figure.
  cfg.robot_offer_ms = 300;
  auto s = lobby_server(cfg);
  Player a(s, "cancela"), b(s, "cancelb"), c(s, "cancelc");
  a.send({{"t", "queue"}});
  a.expect("queued");
  a.send({{"t", "cancel_queue"}});
  a.sync();  // the cancel is in before the other player queues, on their own socket
  b.send({{"t", "queue"}});
  b.expect("queued");
  // Half a second outlasts the 300 ms offer delay, so an entry left behind by the cancel would
  // have shown itself by now.
  EXPECT_FALSE(a.gets("robot_offer", 0.5)) << "no offer after cancelling";
  b.drop();
  c.send({{"t", "queue"}});
  c.expect("queued");
  // If b's entry had outlived the dropped socket, c would be paired with it. The 200 ms wait ends
  // before c's own robot offer falls due.
  EXPECT_FALSE(c.gets("match_start", 0.2)) << "a dropped player is no opponent";
}

// Covers two separate refusals: an account that has not picked a username can neither queue nor
// open a room, and a player already in a match can neither queue nor take a robot.
TEST(ServerQueue, NoUsernameAndBusyAreRefused) {
  auto s = lobby_server();
  Player nameless(s, "nameless", /*with_name=*/false);
  for (const char* t : {"queue", "room_create"}) {
    nameless.send({{"t", t}});
    EXPECT_EQ(nameless.expect("error")["code"], "no_username") << t;
  }
  Player a(s, "busya"), b(s, "busyb");
  a.send({{"t", "room_create"}});
  b.send({{"t", "room_join"}, {"code", a.expect("room_created")["code"]}});
  a.expect("match_start");
  a.send({{"t", "queue"}});
  EXPECT_EQ(a.expect("error")["code"], "busy");
  // No robot was offered to this player, yet the answer is still "busy": being in a match decides
  // the reply.
  a.send({{"t", "robot_accept"}});
  EXPECT_EQ(a.expect("error")["code"], "busy");
}

TEST(ServerRoom, CodesAndLinksHaveTheirForm) {
  auto s = lobby_server();
  Player a(s, "coder");
  std::set<std::string> codes;
  for (int i = 0; i < 20; ++i) {
    a.send({{"t", "room_create"}});
    auto m = a.expect("room_created");
    const std::string code = m["code"];
    EXPECT_EQ(code.size(), 6u) << code;
    // The alphabet leaves out I, O, 0 and 1, which are easily misread. That makes 24 letters and 8
    // digits, 32 symbols in all.
    EXPECT_EQ(code.find_first_not_of("ABCDEFGHJKLMNPQRSTUVWXYZ23456789"), std::string::npos) << code;
    EXPECT_EQ(m["link"], std::string("https://") + zp::build_settings::WEB_HOST + "/zantopellar?cod=" + code);
    codes.insert(code);
  }
  // Six places of 32 symbols give 32^6, about 1.07 billion codes, so a repeat among 20 evenly
  // drawn ones is very unlikely and would point to a poor generator.
  EXPECT_EQ(codes.size(), 20u);
}

TEST(ServerRoom, JoinErrors) {
  auto cfg = quick_lobby();
  cfg.room_ttl_ms = 400;
  // Stepped: the room outlives the refused joins however slowly they are served.
  auto s = lobby_server(cfg, /*stepped=*/true);
  Player host(s, "roomhost"), j(s, "roomjoin"), third(s, "roomthird");
  host.send({{"t", "room_create"}});
  const std::string code = host.expect("room_created")["code"];
  // The code is held as json rather than a string so that a case can send a value of the wrong
  // type.
  struct Case {
    json code;
    std::string err;
  };
  // In turn: a well-formed code with no room behind it, one that is too short, one of the right
  // length containing 0, which is outside the alphabet, and a number. All get the same answer, so
  // a joiner cannot tell a malformed code from an unused one.
  const Case cases[] = {{"ZZZZZZ", "not_found"}, {"ABC", "not_found"}, {"ABCDE0", "not_found"}, {42, "not_found"}};
  for (const auto& c : cases) {
    j.send({{"t", "room_join"}, {"code", c.code}});
    EXPECT_EQ(j.expect("room_error")["code"], c.err) << c.code.dump();
  }
  host.send({{"t", "room_join"}, {"code", code}});
  EXPECT_EQ(host.expect("room_error")["code"], "busy") << "one's own room";
  // The room runs out: the host is told, and a late joiner hears why.
  s.advance(cfg.room_ttl_ms + 10);
  EXPECT_EQ(host.expect("room_error", 3)["code"], "expired");
  // The reply is "expired" and not "not_found", so the lobby must still recognise a code for a
  // while after its room has run out.
  j.send({{"t", "room_join"}, {"code", code}});
  EXPECT_EQ(j.expect("room_error")["code"], "expired");
}

TEST(ServerRoom, AJoinerWaitsForAnAwayHostAndCodesIgnoreCase) {
  auto s = lobby_server();
  Player host(s, "awayhost"), j(s, "waiter"), third(s, "latecomer");
  host.send({{"t", "room_create"}});
  std::string code = host.expect("room_created")["code"];
  host.drop();
  std::string lower = code;
  // The cast to unsigned char matters because std::tolower is undefined for negative values other
  // than EOF, which a plain char can hold.
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  j.send({{"t", "room_join"}, {"code", lower}});
  j.expect("room_waiting_host");
  // The waiting joiner already holds the second place, so the room counts as full before any match
  // has started.
  third.send({{"t", "room_join"}, {"code", code}});
  EXPECT_EQ(third.expect("room_error")["code"], "full");
  // Reconnecting is enough to start the match: neither the host nor the waiting joiner sends
  // anything more.
  host.connect();
  auto mh = host.expect("match_start");
  auto mj = j.expect("match_start");
  EXPECT_EQ(mh["matchId"], mj["matchId"]);
}

TEST(ServerRoom, AHostAwayTooLongIsReported) {
  auto cfg = quick_lobby();
  cfg.grace_ms = 100;
  auto s = lobby_server(cfg, /*stepped=*/true);
  Player host(s, "slowhost"), j(s, "slowjoin");
  host.send({{"t", "room_create"}});
  std::string code = host.expect("room_created")["code"];
  host.drop();
  // 250 ms takes the clock well past the 100 ms grace. Within the grace a joiner would be told to
  // wait for the host; beyond it the join is refused.
  s.advance(250);
  j.send({{"t", "room_join"}, {"code", code}});
  EXPECT_EQ(j.expect("room_error")["code"], "host_away");
}

TEST(ServerRoom, LeavingClosesTheRoom) {
  auto s = lobby_server();
  Player host(s, "leavehost"), j(s, "leavejoin");
  host.send({{"t", "room_create"}});
  std::string code = host.expect("room_created")["code"];
  host.send({{"t", "room_leave"}});
  // The two sockets are served apart: an answered request on the host's socket
  // shows its leave went through before the other player tries the code.
  host.send({{"t", "room_join"}, {"code", "ZZZZZZ"}});
  host.expect("room_error");
  j.send({{"t", "room_join"}, {"code", code}});
  EXPECT_EQ(j.expect("room_error")["code"], "not_found");
}

// A host who plays in another room's match no longer holds their own: its code stops
// working, and a player waiting in it is told the room is gone.
TEST(ServerRoom, AHostWhoJoinsAnotherRoomClosesTheirOwn) {
  // Stepped: no sweep meets the waiter with the host that came back.
  auto s = lobby_server(quick_lobby(), /*stepped=*/true);
  // The host owns the room under test, the waiter sits in it, other owns the room the host moves
  // to, and third probes codes that should be dead.
  Player host(s, "twohost"), waiter(s, "twowaiter"), other(s, "twoother"), third(s, "twothird");
  host.send({{"t", "room_create"}});
  const std::string first = host.expect("room_created")["code"];
  host.send({{"t", "room_create"}});  // a new room replaces the first
  const std::string mine = host.expect("room_created")["code"];
  third.send({{"t", "room_join"}, {"code", first}});
  EXPECT_EQ(third.expect("room_error")["code"], "not_found");
  // The host has to be away for the waiter to be parked in the room; with the host present, the
  // join would start a match at once.
  host.drop();
  waiter.send({{"t", "room_join"}, {"code", mine}});
  waiter.expect("room_waiting_host");
  host.connect();
  other.send({{"t", "room_create"}});
  const std::string theirs = other.expect("room_created")["code"];
  host.send({{"t", "room_join"}, {"code", theirs}});
  EXPECT_EQ(host.expect("match_start")["kind"], "room");
  EXPECT_EQ(other.expect("match_start")["kind"], "room");
  EXPECT_EQ(waiter.expect("room_error")["code"], "not_found");
  third.send({{"t", "room_join"}, {"code", mine}});
  EXPECT_EQ(third.expect("room_error")["code"], "not_found");
}

TEST(ServerChallenge, AFriendIsChallengedAndJoinsTheRoom) {
  auto s = lobby_server();
  Player a(s, "challenger"), b(s, "challenged"), c(s, "stranger");
  struct Case {
    json name;
    std::string err;
  };
  // These run before any friendship exists, so "stranger" is a real account refused only for not
  // being a friend. The number checks that a name of the wrong type is treated as unknown.
  const Case before[] = {
      {"nobodyhere", "not_found"}, {"challenger", "self"}, {"stranger", "not_friend"}, {7, "not_found"}};
  for (const auto& k : before) {
    a.send({{"t", "challenge"}, {"username", k.name}});
    EXPECT_EQ(a.expect("error")["code"], k.err) << k.name.dump();
  }
  make_friends(a, b);
  b.drop();
  a.send({{"t", "challenge"}, {"username", "challenged"}});
  EXPECT_EQ(a.expect("error")["code"], "offline");
  b.connect();
  a.send({{"t", "challenge"}, {"username", "CHALLENGED"}});  // names in any letter case
  // A challenge opens a room for the challenger and sends its code to the friend, who then joins
  // it like any other room.
  auto room = a.expect("room_created");
  auto ch = b.expect("challenge");
  EXPECT_EQ(ch["from"], "challenger");
  EXPECT_EQ(ch["code"], room["code"]);
  c.send({{"t", "room_join"}, {"code", room["code"]}});
  EXPECT_EQ(c.expect("room_error")["code"], "full") << "the room is kept for the friend";
  b.send({{"t", "room_join"}, {"code", ch["code"]}});
  // The kind is "friend" although the match was reached through room_join, so the room remembers
  // that it came from a challenge.
  EXPECT_EQ(a.expect("match_start")["kind"], "friend");
  EXPECT_EQ(b.expect("match_start")["kind"], "friend");
  // Busy friends cannot be challenged.
  make_friends(c, a);
  c.send({{"t", "challenge"}, {"username", "challenger"}});
  EXPECT_EQ(c.expect("error")["code"], "busy");
}

}  // namespace

namespace {

// Malformed lobby and match messages get an error or nothing, and the server carries on.
TEST(ServerLobby, MalformedMessagesNeverBreakTheServer) {
  auto s = lobby_server();
  Player a(s, "fuzzera"), b(s, "fuzzerb");
  // Mixes missing fields, wrong types, extreme numbers and valid messages sent at the wrong time.
  // "ÄÄÄ" is three characters but six bytes in UTF-8, so a check of byte length alone would accept
  // it as a code.
  const json junk[] = {
      {{"t", "room_join"}},
      {{"t", "room_join"}, {"code", json::object()}},
      {{"t", "room_join"}, {"code", json::array({1, 2})}},
      {{"t", "room_join"}, {"code", "ÄÄÄ"}},
      {{"t", "challenge"}},
      {{"t", "challenge"}, {"username", json::array()}},
      {{"t", "challenge"}, {"username", std::string(5000, 'x')}},
      {{"t", "choice"}, {"kick", 1e300}},
      {{"t", "choice"}, {"kick", -1}},
      {{"t", "lock"}, {"kick", nullptr}},
      {{"t", "chat"}, {"id", 3}},
      {{"t", "chat"}},
      {{"t", "rematch"}, {"extra", "ignored"}},
      {{"t", "leave_match"}},
      {{"t", "cancel_queue"}},
      {{"t", "room_leave"}},
  };
  for (const auto& m : junk) a.send(m);
  room_match_for_fuzz(a, b);
  // Inside a match: the same junk again, plus choices for the other seat's role.
  for (const auto& m : junk)
    if (m["t"] != "leave_match") a.send(m);
  // Kick 0 is a plausible number, so these three get as far as the contents of the choice, where
  // the fields are missing, mistyped or null.
  a.send({{"t", "choice"}, {"kick", 0}, {"shot", {{"aimX", "x"}}}});
  a.send({{"t", "choice"}, {"kick", 0}, {"keeper", {{"zone", 5}, {"intensity", "high"}}}});
  a.send({{"t", "choice"}, {"kick", 0}, {"shot", nullptr}, {"keeper", nullptr}});
  // The match still runs for both.
  EXPECT_TRUE(a.next("kick_start", 5).has_value());
  EXPECT_TRUE(b.next("kick_start", 5).has_value());
  // Both connections are still attached, so the junk got neither player disconnected.
  EXPECT_EQ(s.hub().size(), 2u);
}

}  // namespace
