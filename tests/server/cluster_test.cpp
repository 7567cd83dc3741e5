// Three zanto-server nodes on one Redis and one database, HAProxy in front: two players
// whose sockets sit on different nodes meet every way the game offers and play to the end.
#include "server/redis.hpp"
#include "support/cluster_rig.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace zp::test {
namespace {

using nlohmann::json;

// Waits up to `limit` for the server to close `s` (a player's or a bare client's socket).
template <class Socket>
bool wait_socket_closed(Socket& s, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!s.closed() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return s.closed();
}

// One rig for the suite: starting PostgreSQL, Redis, three nodes and the proxy takes a while.
class Cluster : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { rig_ = new ClusterRig(); }
  static void TearDownTestSuite() {
    delete rig_;
    rig_ = nullptr;
  }
  void SetUp() override {
    if (!rig_->ok() && rig_->service_missing())
      GTEST_SKIP() << "a service of the cluster could not start: " << rig_->why();
    ASSERT_TRUE(rig_->ok()) << rig_->why();
    RecordProperty("database", rig_->on_postgres() ? "postgresql" : "sqlite");
  }
  // Until the cluster no longer counts the player online. The node that held the socket
  // deals with the drop before it takes the player's presence away.
  static void wait_offline(NetPlayer& p) {
    server::redis::Url url;
    url.port = rig_->redis_port();
    server::redis::Client redis(url);
    const auto key = "zp:presence:" + std::to_string(p.id());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (redis.call({"EXISTS", key}).integer != 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(redis.call({"EXISTS", key}).integer, 0) << p.name() << " is still online";
  }

  // Names unique across the suite's tests (one database for all).
  static std::string name(const std::string& tag) { return tag + std::to_string(++serial_); }

  // The match, once both seats have it: both sides saw the same kicks and end, and each
  // player's statistics count it exactly once.
  static void played_once(NetPlayer& a, NetPlayer& b, const json& start_a, const json& start_b,
                          const std::string& kind) {
    EXPECT_EQ(start_a["matchId"], start_b["matchId"]);
    EXPECT_EQ(start_a["kind"], kind);
    EXPECT_EQ(start_b["kind"], kind);
    EXPECT_NE(start_a["you"], start_b["you"]);
    EXPECT_EQ(start_a["opponent"]["username"], b.name());
    EXPECT_EQ(start_b["opponent"]["username"], a.name());
    auto played = play_to_end(a, b);
    ASSERT_FALSE(played.end_a.is_null()) << a.dump_inbox();
    ASSERT_FALSE(played.end_b.is_null()) << b.dump_inbox();
    EXPECT_EQ(played.end_a["score"], played.end_b["score"]);
    EXPECT_EQ(played.end_a["winner"], played.end_b["winner"]);
    EXPECT_EQ(played.end_a["reason"], "normal");
    ASSERT_GE(played.results.size(), 6u);
    EXPECT_EQ(played.results.back()["score"], played.end_a["score"]);
    // Read back through the player's own node: the one record the match made.
    for (NetPlayer* p : {&a, &b}) {
      auto st = p->call("GET", "/api/me/stats");
      ASSERT_EQ(st.status, 200) << st.raw;
      EXPECT_EQ(st.body["played"], 1) << p->name();
      EXPECT_EQ(st.body["quick_played"], kind == "quick" ? 1 : 0) << p->name();
    }
    const bool a_won = played.end_a["winner"] == start_a["you"];
    const bool draw = played.end_a["winner"] == "draw";
    auto elo = [](NetPlayer& p) { return p.call("GET", "/api/me").body["user"]["elo"].get<int>(); };
    if (kind == "quick") {
      // Equal ratings, K = 32: the winner gains 16 once, the loser loses 16 once.
      EXPECT_EQ(elo(a), draw ? 1000 : (a_won ? 1016 : 984));
      EXPECT_EQ(elo(b), draw ? 1000 : (a_won ? 984 : 1016));
    } else {
      EXPECT_EQ(elo(a), 1000);
      EXPECT_EQ(elo(b), 1000);
    }
  }

  static ClusterRig* rig_;
  static inline int serial_ = 0;
};
ClusterRig* Cluster::rig_ = nullptr;

TEST_F(Cluster, QuickPlayPairsPlayersOnDifferentNodes) {
  NetPlayer a(rig_->base(0), name("quicka")), b(rig_->base(1), name("quickb"));
  a.connect(rig_->ws_url(0));
  b.connect(rig_->ws_url(1));
  a.send({{"t", "queue"}});
  a.expect("queued");
  b.send({{"t", "queue"}});
  auto sa = a.expect("match_start", 15), sb = b.expect("match_start", 15);
  played_once(a, b, sa, sb, "quick");
}

TEST_F(Cluster, ARoomCodeFromOneNodeIsJoinedOnAnother) {
  NetPlayer host(rig_->base(0), name("roomhost")), guest(rig_->base(2), name("roomguest"));
  host.connect(rig_->ws_url(0));
  guest.connect(rig_->ws_url(2));
  host.send({{"t", "room_create"}});
  const auto code = host.expect("room_created")["code"].get<std::string>();
  // Codes are read in any letter case, on any node.
  std::string lower = code;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  guest.send({{"t", "room_join"}, {"code", lower}});
  auto sg = guest.expect("match_start", 15), sh = host.expect("match_start", 15);
  EXPECT_EQ(sh["you"], "A");  // the host keeps seat A
  played_once(host, guest, sh, sg, "room");
  // A rematch is asked on both nodes and starts on the match's.
  host.send({{"t", "rematch"}});
  guest.expect("rematch_offer");
  guest.send({{"t", "rematch"}});
  auto again_h = host.expect("match_start", 15), again_g = guest.expect("match_start", 15);
  EXPECT_EQ(again_h["matchId"], again_g["matchId"]);
  EXPECT_NE(again_h["matchId"], sh["matchId"]);
  host.send({{"t", "leave_match"}});
  EXPECT_EQ(guest.expect("match_end", 15)["reason"], "forfeit");

  // A code nobody made is still not found, from a third node.
  NetPlayer other(rig_->base(1), name("roomother"));
  other.connect(rig_->ws_url(1));
  other.send({{"t", "room_join"}, {"code", "ZZZZZZ"}});
  EXPECT_EQ(other.expect("room_error")["code"], "not_found");
}

TEST_F(Cluster, AFriendChallengeReachesAFriendOnAnotherNode) {
  NetPlayer a(rig_->base(1), name("frienda")), b(rig_->base(2), name("friendb"));
  ASSERT_EQ(a.call("POST", "/api/friends", {{"username", b.name()}}).status, 200);
  ASSERT_EQ(b.call("POST", "/api/friends/" + a.name() + "/accept").status, 200);
  a.connect(rig_->ws_url(1));
  b.connect(rig_->ws_url(2));
  // Presence is shared: each sees the other online though their sockets are on other nodes.
  auto friends = a.call("GET", "/api/friends");
  ASSERT_EQ(friends.body["friends"].size(), 1u) << friends.raw;
  EXPECT_EQ(friends.body["friends"][0]["online"], true);

  a.send({{"t", "challenge"}, {"username", b.name()}});
  const auto code = a.expect("room_created")["code"];
  auto ch = b.expect("challenge", 15);
  EXPECT_EQ(ch["from"], a.name());
  EXPECT_EQ(ch["code"], code);
  b.send({{"t", "room_join"}, {"code", ch["code"]}});
  auto sb = b.expect("match_start", 15), sa = a.expect("match_start", 15);
  played_once(a, b, sa, sb, "friend");

  // Offline is offline across the cluster.
  b.drop();
  wait_offline(b);
  a.send({{"t", "challenge"}, {"username", b.name()}});
  EXPECT_EQ(a.expect("error")["code"], "offline");
}

TEST_F(Cluster, AMatchGoesOnWhenAPlayerComesBackThroughAnotherNode) {
  NetPlayer a(rig_->base(0), name("backa")), b(rig_->base(1), name("backb"));
  a.connect(rig_->ws_url(0));
  b.connect(rig_->ws_url(1));
  a.send({{"t", "room_create"}});
  const auto code = a.expect("room_created")["code"];
  b.send({{"t", "room_join"}, {"code", code}});
  auto sa = a.expect("match_start", 15), sb = b.expect("match_start", 15);
  a.expect("kick_start", 15);
  b.expect("kick_start", 15);
  // B's socket drops; B comes back on the third node and is greeted with the match.
  b.drop();
  EXPECT_TRUE(a.next_any({"opponent_away"}, 10).has_value());
  auto hello = b.connect(rig_->ws_url(2));
  ASSERT_TRUE(hello.contains("resume")) << hello.dump();
  EXPECT_EQ(hello["resume"]["matchId"], sa["matchId"]);
  EXPECT_TRUE(a.next_any({"opponent_back"}, 10).has_value());
  auto played = play_to_end(a, b);
  ASSERT_FALSE(played.end_a.is_null()) << a.dump_inbox();
  ASSERT_FALSE(played.end_b.is_null()) << b.dump_inbox();
  EXPECT_EQ(played.end_a["score"], played.end_b["score"]);
  EXPECT_EQ(played.end_b["reason"], "normal");
}

// The room's lobby stays on the node it was made on; a host back through another node
// is served from there, whether the joiner came first or after.
TEST_F(Cluster, ARoomHostBackThroughAnotherNodeKeepsTheRoom) {
  NetPlayer host(rig_->base(0), name("awayhost")), guest(rig_->base(2), name("awayguest"));
  host.connect(rig_->ws_url(0));
  guest.connect(rig_->ws_url(2));
  host.send({{"t", "room_create"}});
  const auto code = host.expect("room_created")["code"];
  host.drop();
  wait_offline(host);
  guest.send({{"t", "room_join"}, {"code", code}});
  guest.expect("room_waiting_host");
  host.connect(rig_->ws_url(1));
  auto sh = host.expect("match_start", 15), sg = guest.expect("match_start", 15);
  EXPECT_EQ(sh["you"], "A");
  played_once(host, guest, sh, sg, "room");

  NetPlayer host2(rig_->base(1), name("awayhost")), guest2(rig_->base(0), name("awayguest"));
  host2.connect(rig_->ws_url(1));
  host2.send({{"t", "room_create"}});
  const auto code2 = host2.expect("room_created")["code"];
  host2.drop();
  wait_offline(host2);
  host2.connect(rig_->ws_url(2));
  guest2.connect(rig_->ws_url(0));
  guest2.send({{"t", "room_join"}, {"code", code2}});
  auto sg2 = guest2.expect("match_start", 15), sh2 = host2.expect("match_start", 15);
  EXPECT_EQ(sh2["matchId"], sg2["matchId"]);
  EXPECT_EQ(sh2["kind"], "room");
  host2.send({{"t", "leave_match"}});
  EXPECT_EQ(guest2.expect("match_end", 15)["reason"], "forfeit");
}

// A host who makes a new room, or joins someone else's on the same node or another, no
// longer holds their own: its code is not found on any node and names no node in Redis.
TEST_F(Cluster, AHostWhoJoinsAnotherRoomClosesTheirOwn) {
  server::redis::Url url;
  url.port = rig_->redis_port();
  server::redis::Client redis(url);
  for (int other_node : {0, 1}) {
    SCOPED_TRACE("the other room on node " + std::to_string(other_node + 1));
    NetPlayer host(rig_->base(0), name("twohost")), other(rig_->base(other_node), name("twoother")),
        third(rig_->base(2), name("twothird"));
    host.connect(rig_->ws_url(0));
    other.connect(rig_->ws_url(other_node));
    third.connect(rig_->ws_url(2));
    host.send({{"t", "room_create"}});
    const std::string first = host.expect("room_created")["code"];
    host.send({{"t", "room_create"}});  // a new room replaces the first
    const std::string mine = host.expect("room_created")["code"];
    EXPECT_EQ(redis.call({"GET", "zp:room:" + first}).type, server::redis::Reply::Type::nil);
    other.send({{"t", "room_create"}});
    const std::string theirs = other.expect("room_created")["code"];
    host.send({{"t", "room_join"}, {"code", theirs}});
    EXPECT_EQ(host.expect("match_start", 15)["you"], "B");
    EXPECT_EQ(other.expect("match_start", 15)["you"], "A");
    third.send({{"t", "room_join"}, {"code", mine}});
    EXPECT_EQ(third.expect("room_error")["code"], "not_found");
    EXPECT_EQ(redis.call({"GET", "zp:room:" + mine}).type, server::redis::Reply::Type::nil);
    // The room the match was made in still answers "full" for a while.
    third.send({{"t", "room_join"}, {"code", theirs}});
    EXPECT_EQ(third.expect("room_error")["code"], "full");
    host.send({{"t", "leave_match"}});
    EXPECT_EQ(other.expect("match_end", 15)["reason"], "forfeit");
  }
}

TEST_F(Cluster, PlayersThroughTheProxyMeetAndASecondSocketReplacesTheFirst) {
  NetPlayer a(rig_->proxy_base(), name("proxya")), b(rig_->proxy_base(), name("proxyb"));
  a.connect(rig_->proxy_ws());
  b.connect(rig_->proxy_ws());
  a.send({{"t", "queue"}});
  a.expect("queued");
  b.send({{"t", "queue"}});
  auto sa = a.expect("match_start", 15), sb = b.expect("match_start", 15);
  played_once(a, b, sa, sb, "quick");

  // The same account on another node: the older socket is told it connected elsewhere.
  NetPlayer c(rig_->base(0), name("twice"));
  c.connect(rig_->ws_url(0));
  const auto token = c.call("POST", "/api/auth/login",
                            {{"email", c.name() + "@example.com"}, {"password", "password1"}})
                         .body["token"]
                         .get<std::string>();
  eng::WebSocketClient second;
  ASSERT_TRUE(second.connect(rig_->ws_url(2), bearer(token)));
  poll_until(
      second, [&] { return second.pending() > 0; }, 10);
  ASSERT_TRUE(wait_socket_closed(c, std::chrono::seconds(10)));
  EXPECT_EQ(c.close_code(), 4000);
}

TEST_F(Cluster, AnAccountEditedThroughOneNodeIsSeenByTheLobbyOfAnother) {
  NetPlayer host(rig_->base(0), name("kithost")), guest(rig_->base(2), name("kitguest"));
  host.connect(rig_->ws_url(0));
  guest.connect(rig_->ws_url(2));
  // The host's lobby is on node 1; the edit goes through node 2.
  auto edit = http(
      "PATCH", rig_->base(1) + "/api/me", json{{"kit", {{"shirt", "#3da5ff"}, {"number", 7.0}}}}.dump(),
      host.call("POST", "/api/auth/login", {{"email", host.name() + "@example.com"}, {"password", "password1"}})
          .body["token"]
          .get<std::string>());
  ASSERT_EQ(edit.status, 200) << edit.raw;
  // A node's news reaches the others in the order it was sent: a sign-out through the same
  // node that closes a socket on the host's node comes after the edit there.
  NetPlayer marker(rig_->base(1), name("kitmarker"));
  marker.connect(rig_->ws_url(0));
  ASSERT_EQ(marker.call("POST", "/api/auth/logout").status, 200);
  ASSERT_TRUE(wait_socket_closed(marker, std::chrono::seconds(10)));
  host.send({{"t", "room_create"}});
  const auto code = host.expect("room_created")["code"];
  guest.send({{"t", "room_join"}, {"code", code}});
  auto sg = guest.expect("match_start", 15);
  EXPECT_EQ(sg["opponent"]["kit"]["shirt"], "#3DA5FF");
  EXPECT_EQ(sg["opponent"]["kit"]["number"], 7);
  host.send({{"t", "leave_match"}});
  guest.expect("match_end", 15);
}

TEST_F(Cluster, SigningOutThroughOneNodeClosesTheSocketOnAnother) {
  NetPlayer p(rig_->base(0), name("signout"));
  p.connect(rig_->ws_url(0));
  auto out = p.call("POST", "/api/auth/logout");  // through node 1 as well: the REST base
  ASSERT_EQ(out.status, 200) << out.raw;
  ASSERT_TRUE(wait_socket_closed(p, std::chrono::seconds(3)));
  EXPECT_EQ(p.close_code(), 4401);

  // The same through another node than the socket's.
  NetPlayer q(rig_->base(1), name("signout"));
  q.connect(rig_->ws_url(2));
  ASSERT_EQ(q.call("POST", "/api/auth/logout").status, 200);
  ASSERT_TRUE(wait_socket_closed(q, std::chrono::seconds(3))) << "a signed-out token kept its socket on another node";
  EXPECT_EQ(q.close_code(), 4401);
}

// Limits of ten a minute refill one every six seconds: a slow run earns that many more.
int refilled_since(std::chrono::steady_clock::time_point t0) {
  return static_cast<int>(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 6.0);
}

TEST_F(Cluster, LoginAndRoomGuessLimitsCountOnEveryNode) {
  // Ten failed logins a minute per account: spread over three nodes they still add up.
  // Apart, each node would let ten through before its first refusal.
  NetPlayer victim(rig_->base(0), name("limited"));
  int failed = 0, refused = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 30 && !refused; ++i) {
    const int status = http("POST", rig_->base(i % 3) + "/api/auth/login",
                            json{{"email", victim.name() + "@example.com"}, {"password", "wrong-password"}}.dump())
                           .status;
    failed += status == 401;
    refused += status == 429;
  }
  EXPECT_EQ(refused, 1) << "the cluster never refused, after " << failed << " failures";
  EXPECT_GE(failed, 10);
  EXPECT_LE(failed, 10 + refilled_since(t0));
  // The shared buckets are keyed by hashes: no e-mail address sits in Redis.
  server::redis::Url url;
  url.port = rig_->redis_port();
  server::redis::Client redis(url);
  auto keys = redis.call({"KEYS", "zp:rl:*"});
  ASSERT_FALSE(keys.elements.empty());
  for (const auto& k : keys.elements) EXPECT_EQ(k.str.find('@'), std::string::npos) << k.str;

  // Ten guessed room codes a minute per account, on whichever node the socket is.
  NetPlayer guesser(rig_->base(1), name("guesser"));
  int not_found = 0;
  std::string last;
  const auto t1 = std::chrono::steady_clock::now();
  for (int round = 0; round < 9 && last != "rate_limited"; ++round) {
    guesser.connect(rig_->ws_url(round % 3));
    for (int i = 0; i < 4 && last != "rate_limited"; ++i) {
      guesser.send({{"t", "room_join"}, {"code", "QQQQQ" + std::to_string(2 + i)}});
      last = guesser.expect("room_error").value("code", "");
      not_found += last == "not_found";
    }
    guesser.drop();
  }
  EXPECT_EQ(last, "rate_limited");
  EXPECT_GE(not_found, 10);
  EXPECT_LE(not_found, 10 + refilled_since(t1));
}

}  // namespace
}  // namespace zp::test

namespace zp::test {
namespace {

// A node dies with SIGKILL while it holds a match whose other player's socket is elsewhere.
TEST(ClusterNodeLoss, PlayersOfALostHomeAreSentBackAndGreetedElsewhere) {
  ClusterRig rig(ClusterOptions{3, false, {}});
  if (!rig.ok() && rig.service_missing()) GTEST_SKIP() << "a service of the cluster could not start: " << rig.why();
  ASSERT_TRUE(rig.ok()) << rig.why();
  NetPlayer host(rig.base(0), "losthost"), guest(rig.base(1), "lostguest");
  host.connect(rig.ws_url(0));
  guest.connect(rig.ws_url(1));
  host.send({{"t", "room_create"}});
  const auto code = host.expect("room_created")["code"];
  guest.send({{"t", "room_join"}, {"code", code}});
  guest.expect("match_start", 15);
  guest.expect("kick_start", 15);
  // The match lives on the host's node; the guest's socket on node 2 is served from there.
  rig.kill_node(0);
  ASSERT_TRUE(wait_socket_closed(guest, std::chrono::seconds(20))) << "the guest's socket outlived its home node";
  EXPECT_EQ(guest.close_code(), 1012);
  // Coming back on a live node, the guest is greeted at once.
  auto hello = guest.connect(rig.ws_url(2));
  EXPECT_EQ(hello["t"], "hello");
  EXPECT_EQ(hello["user"]["username"], "lostguest");
}

// A room whose host came back through another node still runs out of time: the host
// hears it there, and its code answers "expired" on every node.
TEST(ClusterRooms, ARoomWhoseHostMovedNodesExpires) {
  ClusterRig rig(ClusterOptions{2, false, {"--room-ttl-ms", "3000"}});
  if (!rig.ok() && rig.service_missing()) GTEST_SKIP() << "a service of the cluster could not start: " << rig.why();
  ASSERT_TRUE(rig.ok()) << rig.why();
  NetPlayer host(rig.base(0), "expirehost"), guest(rig.base(1), "expireguest");
  host.connect(rig.ws_url(0));
  host.send({{"t", "room_create"}});
  const auto code = host.expect("room_created")["code"];
  host.drop();
  host.connect(rig.ws_url(1));
  EXPECT_EQ(host.expect("room_error", 15)["code"], "expired");
  guest.connect(rig.ws_url(1));
  guest.send({{"t", "room_join"}, {"code", code}});
  EXPECT_EQ(guest.expect("room_error")["code"], "expired");
  // The expired room holds the host nowhere: a new room of theirs is joined at once.
  host.send({{"t", "room_create"}});
  guest.send({{"t", "room_join"}, {"code", host.expect("room_created")["code"]}});
  EXPECT_EQ(guest.expect("match_start", 15)["kind"], "room");
  EXPECT_EQ(host.expect("match_start", 15)["kind"], "room");
}

// A node stopped on purpose sends the players whose match it holds back at once, also
// those whose sockets sit on other nodes.
TEST(ClusterNodeLoss, ADrainingNodeSendsItsFarPlayersBackAtOnce) {
  ClusterRig rig(ClusterOptions{2, false, {}});
  if (!rig.ok() && rig.service_missing()) GTEST_SKIP() << "a service of the cluster could not start: " << rig.why();
  ASSERT_TRUE(rig.ok()) << rig.why();
  NetPlayer host(rig.base(0), "drainhost"), guest(rig.base(1), "drainguest");
  host.connect(rig.ws_url(0));
  guest.connect(rig.ws_url(1));
  host.send({{"t", "room_create"}});
  guest.send({{"t", "room_join"}, {"code", host.expect("room_created")["code"]}});
  guest.expect("match_start", 15);
  rig.proc(0).signal(SIGTERM);
  // Before the heartbeat (5 s) could lapse: the drain tells the guest's node and withdraws
  // its heartbeat.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  while (!(guest.closed() && host.closed()) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(guest.closed());
  EXPECT_EQ(guest.close_code(), 1012);
  ASSERT_TRUE(host.closed());
  EXPECT_EQ(host.close_code(), 1012);
}

}  // namespace
}  // namespace zp::test
