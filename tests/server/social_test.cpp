// Friends, leaderboard and statistics over REST, against the real server and database.
#include "server/player.hpp"
#include "server/store.hpp"

#include <gtest/gtest.h>

using nlohmann::json;
using zp::test::TestServer;

namespace {

struct Account {
  std::string name, token;
  std::int64_t id = 0;
};

// The name also makes the e-mail address. With `with_name` false the account is signed up but has
// no username on the server, though `Account::name` is still filled in.
Account account(TestServer& s, const std::string& name, bool with_name = true) {
  Account a{name, s.signup(name + "@example.com"), 0};
  if (with_name) {
    // EXPECT, because an ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(s.call("POST", "/api/me/username", {{"username", name}}, a.token).status, 200);
  }
  // The id is for tests that go to the store directly, where matches are recorded by user id and
  // not by name.
  a.id = s.call("GET", "/api/me", nullptr, a.token).body["user"]["id"];
  return a;
}

TEST(ServerFriends, RequestAcceptListAndRemove) {
  TestServer s;
  auto a = account(s, "ana"), b = account(s, "bogdan"), c = account(s, "cris");
  EXPECT_EQ(s.call("POST", "/api/friends", {{"username", "bogdan"}}, a.token).body["status"], "pending");
  auto lb = s.call("GET", "/api/friends", nullptr, b.token).body;
  ASSERT_EQ(lb["incoming"].size(), 1u);
  EXPECT_EQ(lb["incoming"][0]["username"], "ana");
  EXPECT_EQ(lb["friends"].size(), 0u);
  EXPECT_EQ(s.call("GET", "/api/friends", nullptr, a.token).body["outgoing"][0]["username"], "bogdan");

  // The path names the one who asked, and the token belongs to the one who accepts.
  EXPECT_EQ(s.call("POST", "/api/friends/ana/accept", nullptr, b.token).status, 200);
  auto la = s.call("GET", "/api/friends", nullptr, a.token).body;
  ASSERT_EQ(la["friends"].size(), 1u);
  EXPECT_EQ(la["friends"][0]["username"], "bogdan");
  EXPECT_EQ(la["friends"][0]["elo"], 1000);
  EXPECT_FALSE(la["friends"][0]["online"].get<bool>());
  EXPECT_TRUE(la["friends"][0]["flag"].is_null());
  EXPECT_EQ(la["outgoing"].size(), 0u);

  // Presence follows the game socket.
  zp::eng::WebSocketClient ws;
  ASSERT_TRUE(ws.connect(s.ws_url(), zp::test::bearer(b.token)));
  // Waits for the server's first message, which shows that it has taken up the socket. Asking for
  // the friends list right after connecting could come too early. `ws` stays open until the test
  // ends.
  ASSERT_TRUE(zp::test::poll_until(ws, [&] { return ws.pending() > 0; }));
  EXPECT_TRUE(s.call("GET", "/api/friends", nullptr, a.token).body["friends"][0]["online"].get<bool>());

  // Two who ask each other are friends at once.
  EXPECT_EQ(s.call("POST", "/api/friends", {{"username", "ana"}}, c.token).body["status"], "pending");
  // The capitals check that names are matched without regard to case. Cris has already asked, so
  // this request completes the friendship instead of adding a second pending one.
  EXPECT_EQ(s.call("POST", "/api/friends", {{"username", "CRIS"}}, a.token).body["status"], "accepted");

  struct Case {
    const Account* who;
    std::string method, path;
    json body;
    int status;
    std::string code;
  };
  Account nameless = account(s, "nameless", false);
  // The rows rely on the state built above: ana is a friend of bogdan and of cris, while bogdan
  // and cris have no link. That is why deleting cris as bogdan gives `not_friend`, but deleting an
  // unknown name gives `not_found`. A username that is not a string is answered like an unknown
  // one. Each row is refused, so the friendships stay as they are for the checks after the loop.
  const Case cases[] = {
      {&a, "POST", "/api/friends", {{"username", "bogdan"}}, 409, "already_friends"},
      {&a, "POST", "/api/friends", {{"username", "ana"}}, 400, "self"},
      {&a, "POST", "/api/friends", {{"username", "nobody"}}, 404, "not_found"},
      {&a, "POST", "/api/friends", {{"username", 5}}, 404, "not_found"},
      {&nameless, "POST", "/api/friends", {{"username", "ana"}}, 403, "no_username"},
      {&a, "POST", "/api/friends/nobody/accept", nullptr, 404, "not_found"},
      {&a, "POST", "/api/friends/bogdan/accept", nullptr, 409, "already_friends"},
      {&b, "DELETE", "/api/friends/cris", nullptr, 404, "not_friend"},
      {&b, "DELETE", "/api/friends/nobody", nullptr, 404, "not_found"},
      {&a, "GET", "/api/friends/bogdan/other", nullptr, 404, "not_found"},
  };
  for (const auto& k : cases) {
    auto r = s.call(k.method, k.path, k.body, k.who->token);
    EXPECT_EQ(r.status, k.status) << k.method << " " << k.path << " " << r.raw;
    EXPECT_EQ(r.body["error"], k.code) << k.method << " " << k.path;
  }
  EXPECT_EQ(s.call("GET", "/api/friends", nullptr, "").status, 401);

  // Either side can end a friendship: ana sent the request, bogdan removes it, and it disappears
  // from ana's list, which goes from two friends to one.
  EXPECT_EQ(s.call("DELETE", "/api/friends/ana", nullptr, b.token).status, 200);
  EXPECT_EQ(s.call("GET", "/api/friends", nullptr, a.token).body["friends"].size(), 1u);  // cris is left
}

TEST(ServerFriends, TheNumberOfLinksIsBounded) {
  auto cfg = zp::test::fast_config();
  // "one" and "two" never accept, so it is pending requests that fill this limit. "three" is a
  // real account, so its refusal comes from the limit and not from an unknown name.
  cfg.max_friend_links = 2;
  TestServer s(cfg);
  auto a = account(s, "many");
  for (const char* n : {"one", "two"}) {
    account(s, n);
    EXPECT_EQ(s.call("POST", "/api/friends", {{"username", n}}, a.token).status, 200);
  }
  account(s, "three");
  EXPECT_EQ(s.call("POST", "/api/friends", {{"username", "three"}}, a.token).body["error"], "too_many");
}

TEST(ServerBoard, GlobalAndFriendsRankings) {
  TestServer s;
  auto a = account(s, "alpha"), b = account(s, "bravo"), c = account(s, "charlie");
  auto nameless = account(s, "nameless", false);
  // Ratings as matches leave them.
  s.store().record_match("m1", {{a.id, true, true, 0, 0, 0, 0, {}, 100}, {c.id, false, true, 0, 0, 0, 0, {}, -100}});
  // The flag is set so that the first row below can be compared whole. Comparing complete JSON
  // objects also fails on a field too many, which checks that `me` carries no flag.
  ASSERT_EQ(s.call("PATCH", "/api/me", {{"kit", {{"flag", "RO"}}}}, a.token).status, 200);

  auto g = s.call("GET", "/api/leaderboard?scope=global", nullptr, c.token).body;
  ASSERT_EQ(g["rows"].size(), 3u) << "players without a name are not ranked";
  EXPECT_EQ(g["rows"][0], json({{"rank", 1}, {"username", "alpha"}, {"elo", 1100}, {"flag", "RO"}}));
  EXPECT_EQ(g["rows"][1]["username"], "bravo");
  EXPECT_EQ(g["rows"][2]["username"], "charlie");
  EXPECT_EQ(g["me"], json({{"rank", 3}, {"username", "charlie"}, {"elo", 900}}));
  // The top player, with nobody above, is ranked first and not left unranked.
  EXPECT_EQ(s.call("GET", "/api/leaderboard?scope=global", nullptr, a.token).body["me"],
            json({{"rank", 1}, {"username", "alpha"}, {"elo", 1100}}));
  // An account without a username still gets a `me` entry, with a null rank, although its rating
  // was not touched by the match.
  auto un = s.call("GET", "/api/leaderboard?scope=global", nullptr, nameless.token).body;
  EXPECT_TRUE(un["me"]["rank"].is_null());

  ASSERT_EQ(s.call("POST", "/api/friends", {{"username", "alpha"}}, c.token).status, 200);
  ASSERT_EQ(s.call("POST", "/api/friends/charlie/accept", nullptr, a.token).status, 200);
  // The friends ranking includes the caller. Bravo, at 1000, is no friend of charlie and drops
  // out, so charlie moves from rank 3 to rank 2.
  auto f = s.call("GET", "/api/leaderboard?scope=friends", nullptr, c.token).body;
  ASSERT_EQ(f["rows"].size(), 2u);
  EXPECT_EQ(f["rows"][0]["username"], "alpha");
  EXPECT_EQ(f["me"]["rank"], 2);
  EXPECT_EQ(s.call("GET", "/api/leaderboard?scope=planet", nullptr, c.token).status, 400);
}

TEST(ServerStats, FiguresAndTiersFromRecordedMatches) {
  TestServer s;
  auto a = account(s, "striker");
  // With no shots taken or faced there is nothing to divide by, so the percentages are null, not
  // 0.
  auto empty = s.call("GET", "/api/me/stats", nullptr, a.token).body;
  EXPECT_EQ(empty["played"], 0);
  EXPECT_TRUE(empty["goal_pct"].is_null());
  EXPECT_TRUE(empty["save_pct"].is_null());
  EXPECT_TRUE(empty["favourite_zone"].is_null());
  EXPECT_EQ(empty["rank_name"], "Argint");

  // The tallies are chosen so that three wins and one loss give uneven figures. Goals are 3 * 3 +
  // 1 = 10 from 3 * 4 + 5 = 17 shots; saves are 3 * 2 + 0 = 6 from 4 * 5 = 20. The zones add up to
  // {0, 9, 4, 0, 4, 0}, so index 1 is the clear favourite, reported below as left and high.
  zp::server::MatchTally win{a.id, true, true, 4, 3, 5, 2, {0, 3, 1, 0, 0, 0}, 200};
  zp::server::MatchTally loss{a.id, false, false, 5, 1, 5, 0, {0, 0, 1, 0, 4, 0}, -80};
  // The order matters: win, win, loss, win makes the best streak 2, where three wins in a row
  // would make it 3. Each match needs an id of its own, since the store counts an id once.
  s.store().record_match("m1", {win});
  s.store().record_match("m2", {win});
  s.store().record_match("m3", {loss});
  s.store().record_match("m4", {win});
  auto st = s.call("GET", "/api/users/striker/stats", nullptr, a.token).body;
  EXPECT_EQ(st["username"], "striker");
  EXPECT_EQ(st["elo"], 1520) << "three wins of +200 and a loss of -80 from 1000";
  EXPECT_EQ(st["rank_name"], "Legendă");
  EXPECT_EQ(st["played"], 4);
  EXPECT_EQ(st["wins"], 3);
  // The loss is not a quick match, so it counts in `played` but not here.
  EXPECT_EQ(st["quick_played"], 3);
  EXPECT_EQ(st["quick_wins"], 3);
  EXPECT_EQ(st["best_streak"], 2);
  // Percentages are rounded to one decimal: 10 / 17 is 58.82..., shown as 58.8.
  EXPECT_DOUBLE_EQ(st["goal_pct"].get<double>(), 58.8);  // 10 of 17
  EXPECT_DOUBLE_EQ(st["save_pct"].get<double>(), 30.0);  // 6 of 20
  EXPECT_EQ(st["favourite_zone"], json({{"x", "left"}, {"y", "high"}}));
  EXPECT_EQ(s.call("GET", "/api/users/nobody/stats", nullptr, a.token).status, 404);
  EXPECT_EQ(s.call("GET", "/api/users/striker/stats", nullptr, "").status, 401);

  // Deleting the account takes its figures with it.
  EXPECT_EQ(s.call("DELETE", "/api/me", nullptr, a.token).status, 200);
  // Asks the store by id, since the account's token and name can no longer be used to look it up
  // over REST.
  EXPECT_EQ(s.store().stats(a.id).played, 0);
}

}  // namespace
