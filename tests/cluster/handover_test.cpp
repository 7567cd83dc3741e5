// The lease and compare-and-set rules of match handover, against a real redis-server.
#include "server/handover.hpp"
#include "server/lobby_rig.hpp"
#include "server/redis.hpp"
#include "support/services/service.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <unistd.h>
#include <future>
#include <thread>

namespace zp::server {
namespace {

class HandoverTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const auto dir = std::filesystem::temp_directory_path() / ("zp-handover-" + std::to_string(getpid()));
    redis_ = new test::Service("redis.sh", dir / "redis");
    if (redis_->ok())
      client_ = new redis::Client(*redis::parse_url("redis://127.0.0.1:" + std::to_string(redis_->port())));
  }
  static void TearDownTestSuite() {
    delete client_;
    delete redis_;
    client_ = nullptr;
    redis_ = nullptr;
  }
  void SetUp() override {
    if (!client_) GTEST_SKIP() << "no Redis: " << redis_->error();
  }
  // Nodes share one client here; on a real node each has its own.
  static std::unique_ptr<Handover> node(const std::string& name, int lease_ms = 400) {
    HandoverConfig c;
    c.node = name;
    c.lease_ms = lease_ms;
    c.route_prefix = "zp:test-route:";
    return std::make_unique<Handover>(*client_, c);
  }
  static WriteResult write_now(Handover& h, const std::string& id, std::int64_t v, const std::string& state,
                               std::vector<std::int64_t> players = {}) {
    std::promise<WriteResult> p;
    h.write(HandoverStep{id, v, state, std::move(players), nullptr}, [&](WriteResult r) { p.set_value(r); });
    return p.get_future().get();
  }
  // Long enough for a lease that is no longer renewed to run out.
  static void outlive_lease(const Handover& h) {
    std::this_thread::sleep_for(std::chrono::milliseconds(h.lease_ms() + 100));
  }
  static test::Service* redis_;
  static redis::Client* client_;
};
test::Service* HandoverTest::redis_ = nullptr;
redis::Client* HandoverTest::client_ = nullptr;

TEST_F(HandoverTest, OnlyTheOwnerWritesAndOnlyNewerSteps) {
  auto a = node("cas-a"), b = node("cas-b");
  struct Case {
    Handover* by;
    const char* id;
    std::int64_t version;
    WriteResult expect;
  };
  const Case cases[] = {
      {a.get(), "m-cas", 1, WriteResult::written},   {a.get(), "m-cas", 2, WriteResult::written},
      {a.get(), "m-cas", 2, WriteResult::stale},      // the same step twice
      {a.get(), "m-cas", 1, WriteResult::stale},      // an older step late
      {b.get(), "m-cas", 3, WriteResult::not_owner},  // another node, even newer
      {a.get(), "m-cas", 5, WriteResult::written},    // versions may skip
  };
  for (const auto& c : cases)
    EXPECT_EQ(write_now(*c.by, c.id, c.version, "s" + std::to_string(c.version)), c.expect)
        << c.id << " v" << c.version;
  auto mine = a->claim("m-cas");
  EXPECT_EQ(mine.kind, Claim::Kind::mine);
  EXPECT_EQ(mine.version, 5);
  EXPECT_EQ(mine.state, "s5");
  // Redis restarted empty (no record, no scripts): the node running the match writes it
  // again, and owns it.
  client_->call({"DEL", "zp:ho:match:m-cas"});
  client_->call({"SCRIPT", "FLUSH"});
  EXPECT_EQ(write_now(*a, "m-cas", 6, "s6"), WriteResult::written);
  EXPECT_EQ(write_now(*b, "m-cas", 7, "s7"), WriteResult::not_owner);
  EXPECT_EQ(b->claim("m-cas").owner, "cas-a");
}

// The part of a match fixed at its start goes with the first step only, and comes back
// with every claim; a record Redis lost is written again whole.
TEST_F(HandoverTest, TheFixedPartIsStoredOnceAndComesBackWithTheClaim) {
  auto a = node("fixed-a");
  auto fixed = std::make_shared<const std::string>("F");
  auto step = [&](std::int64_t v) {
    std::promise<WriteResult> p;
    a->write(HandoverStep{"m-fixed", v, "s" + std::to_string(v), {21}, fixed}, [&](WriteResult r) { p.set_value(r); });
    return p.get_future().get();
  };
  ASSERT_EQ(step(1), WriteResult::written);
  client_->call({"HSET", "zp:ho:match:m-fixed", "c", "only-from-the-first-step"});
  ASSERT_EQ(step(2), WriteResult::written);
  auto mine = a->claim("m-fixed");
  EXPECT_EQ(mine.state, "s2");
  EXPECT_EQ(mine.fixed, "only-from-the-first-step") << "a later step sent the fixed part again";

  client_->call({"DEL", "zp:ho:match:m-fixed"});
  ASSERT_EQ(step(3), WriteResult::written);
  mine = a->claim("m-fixed");
  EXPECT_EQ(mine.version, 3);
  EXPECT_EQ(mine.fixed, "F");
  a->stop_renewing();
  outlive_lease(*a);
  const Claim taken = node("fixed-b")->claim("m-fixed");
  EXPECT_EQ(taken.kind, Claim::Kind::taken);
  EXPECT_EQ(taken.fixed, "F");
  EXPECT_EQ(taken.state, "s3");
}

TEST_F(HandoverTest, ALiveOwnersMatchIsHeldAndADeadOnesIsTakenByExactlyOne) {
  auto owner = node("lease-owner");
  ASSERT_EQ(write_now(*owner, "m-lease", 1, "kick0", {11, 12}), WriteResult::written);
  ASSERT_EQ(write_now(*owner, "m-lease", 2, "kick1"), WriteResult::written);
  auto b = node("lease-b"), c = node("lease-c");
  auto held = b->claim("m-lease");
  EXPECT_EQ(held.kind, Claim::Kind::held);
  EXPECT_EQ(held.owner, "lease-owner");
  EXPECT_TRUE(b->orphans(10).empty());

  owner->stop_renewing();
  outlive_lease(*owner);
  EXPECT_EQ(b->orphans(10), std::vector<std::string>{"m-lease"});
  // Both try at once: one takes it, the other sees it held by the winner.
  std::promise<void> go;
  auto start = go.get_future().share();
  auto fb = std::async(std::launch::async, [&] {
    start.wait();
    return b->claim("m-lease");
  });
  auto fc = std::async(std::launch::async, [&] {
    start.wait();
    return c->claim("m-lease");
  });
  go.set_value();
  const Claim rb = fb.get(), rc = fc.get();
  const int taken = (rb.kind == Claim::Kind::taken) + (rc.kind == Claim::Kind::taken);
  ASSERT_EQ(taken, 1);
  const Claim& won = rb.kind == Claim::Kind::taken ? rb : rc;
  const Claim& lost = rb.kind == Claim::Kind::taken ? rc : rb;
  Handover& winner = rb.kind == Claim::Kind::taken ? *b : *c;
  EXPECT_EQ(won.version, 2);
  EXPECT_EQ(won.state, "kick1");
  EXPECT_EQ(lost.kind, Claim::Kind::held);
  EXPECT_EQ(lost.owner, winner.node());

  // The old owner wakes up: its next step is refused; the new owner goes on from there.
  EXPECT_EQ(write_now(*owner, "m-lease", 3, "stale kick2"), WriteResult::not_owner);
  EXPECT_EQ(write_now(winner, "m-lease", 3, "kick2"), WriteResult::written);
  EXPECT_EQ(winner.claim("m-lease").state, "kick2");
  EXPECT_EQ(winner.match_of(11), "m-lease");
  // Sockets of both players are routed to the new owner from the claim on.
  for (const char* uid : {"11", "12"})
    EXPECT_EQ(client_->call({"GET", std::string("zp:test-route:") + uid}).str, winner.node()) << uid;
  EXPECT_TRUE(winner.orphans(10).empty());
}

TEST_F(HandoverTest, AFinishedMatchCannotBeBroughtBackByItsOldOwner) {
  auto owner = node("fin-owner"), other = node("fin-other");
  ASSERT_EQ(write_now(*owner, "m-fin", 1, "a", {21, 22}), WriteResult::written);
  ASSERT_EQ(write_now(*owner, "m-fin", 2, "b"), WriteResult::written);
  // Player 22 moved on to a newer match meanwhile: that pointer stays.
  ASSERT_EQ(write_now(*owner, "m-fin2", 1, "x", {22}), WriteResult::written);
  other->finish("m-fin", {21, 22});  // not the owner: nothing happens
  other->flush();
  EXPECT_EQ(other->claim("m-fin").kind, Claim::Kind::held);
  owner->finish("m-fin", {21, 22});
  owner->flush();
  EXPECT_EQ(other->claim("m-fin").kind, Claim::Kind::gone);
  EXPECT_EQ(other->match_of(21), std::nullopt);
  EXPECT_EQ(other->match_of(22), "m-fin2");
  EXPECT_EQ(write_now(*owner, "m-fin", 3, "zombie"), WriteResult::not_owner);
  EXPECT_EQ(other->claim("m-fin").kind, Claim::Kind::gone);
}

TEST_F(HandoverTest, OwnerAliveTellsARenewingNodeFromADeadOne) {
  auto live = node("alive-live"), dead = node("alive-dead"), asker = node("alive-asker");
  // Its lease is as fresh as the live one's when it stops: only watching tells them apart.
  dead->renew();
  dead->stop_renewing();
  EXPECT_TRUE(asker->owner_alive("alive-live"));
  EXPECT_FALSE(asker->owner_alive("alive-dead"));
  EXPECT_FALSE(asker->owner_alive("never-was"));
}

zp::server::LobbyConfig rig_config() {
  zp::server::LobbyConfig c;
  c.coin_ms = 10;
  c.choose_ms = 5000;
  c.late_ms = 10;
  c.result_ms = 10;
  c.grace_ms = 1000;
  return c;
}

// Both seats choose and lock the open kick.
void play_kick(test::LobbyRig& r, const std::shared_ptr<test::HeldConn>& a, const std::shared_ptr<test::HeldConn>& b,
               const nlohmann::json& ka, const nlohmann::json& kb) {
  for (auto [c, k] : {std::pair{a, ka}, std::pair{b, kb}}) {
    const int n = k["kick"];
    if (k["role"] == "shooter")
      r.send(c,
             {{"t", "choice"}, {"kick", n}, {"shot", {{"aimX", 2.5}, {"aimY", 1.8}, {"power", 0.8}, {"curve", 0.1}}}});
    else r.send(c, {{"t", "choice"}, {"kick", n}, {"keeper", {{"zone", "left_low"}, {"intensity", 0.7}}}});
    r.send(c, {{"t", "lock"}, {"kick", n}});
  }
}

template <class Pred>
bool eventually(Pred p, double secs = 10) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(secs);
  do {
    if (p()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

// Opens a room match between two of the rig's connections; its id, once it started.
template <class Conn>
std::optional<std::string> room_match(test::LobbyRig& rig, Conn& host, Conn& joiner) {
  rig.send(host, {{"t", "room_create"}});
  std::optional<nlohmann::json> code, start;
  if (!eventually([&] { return (code = host->take("room_created")).has_value(); })) return std::nullopt;
  rig.send(joiner, {{"t", "room_join"}, {"code", (*code)["code"]}});
  if (!eventually([&] { return (start = host->take("match_start")).has_value(); })) return std::nullopt;
  return (*start)["matchId"].get<std::string>();
}

// What a step sends goes out only once Redis holds the step; and a node whose match was
// taken over while it stalled says nothing more and lets the match go.
TEST_F(HandoverTest, AStepIsAnnouncedOnlyOnceKeptAndAStaleOwnerGoesQuiet) {
  auto a_node = node("rig-a", 20000);
  server::LobbyParts parts;
  parts.handover = a_node.get();
  test::LobbyRig rig(rig_config(), std::move(parts));
  const auto ann = rig.account("ann"), ben = rig.account("ben");
  auto ca = rig.connect(ann), cb = rig.connect(ben);
  const auto match = room_match(rig, ca, cb);
  ASSERT_TRUE(match.has_value()) << "the room match did not start";
  const std::string id = *match;
  rig.advance(10);
  std::optional<nlohmann::json> ka, kb;
  ASSERT_TRUE(
      eventually([&] { return (ka = ka ? ka : ca->take("kick_start")) && (kb = kb ? kb : cb->take("kick_start")); }));

  // Writes held back in Redis (from a connection of its own, which the pause does not
  // queue behind the held writes): the kick resolves, but nobody hears of it yet.
  redis::Client control(*redis::parse_url("redis://127.0.0.1:" + std::to_string(redis_->port())));
  ASSERT_EQ(control.call({"CLIENT", "PAUSE", "30000", "WRITE"}).type, redis::Reply::Type::status);
  play_kick(rig, ca, cb, *ka, *kb);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const bool early = ca->has("kick_result") || cb->has("kick_result");
  control.call({"CLIENT", "UNPAUSE"});
  EXPECT_FALSE(early) << "kick_result went out before its step was kept";
  ASSERT_TRUE(eventually([&] { return ca->has("kick_result") && cb->has("kick_result"); }));
  const auto kept = nlohmann::json::parse(client_->call({"HGET", "zp:ho:match:" + id, "s"}).str);
  EXPECT_EQ(kept["kick"], 1) << "the kept step is the one announced";

  // The node stalls past its lease; another takes the match over.
  a_node->stop_renewing();
  client_->call({"DEL", "zp:ho:node:rig-a"});
  auto b_node = node("rig-b", 20000);
  ASSERT_EQ(b_node->claim(id).kind, Claim::Kind::taken);
  // The stalled node wakes up: its next step (the next kick opening) is refused, so
  // that kick_start is never sent, and the match is let go here.
  rig.advance(10);
  EXPECT_TRUE(eventually([&] { return rig.lobby().running_matches() == 0; })) << "the lost match still runs here";
  rig.advance(10);
  EXPECT_FALSE(ca->has("kick_start") || cb->has("kick_start")) << "a stale owner announced a step";
  EXPECT_EQ(nlohmann::json::parse(b_node->claim(id).state)["kick"], 1) << "the stale step overwrote the new owner's";
}

// A choice before its lock announces nothing and is not written on its own; the lock
// is, with the choice in it. The names ride in the fixed part, not in the steps.
TEST_F(HandoverTest, AChoiceIsKeptWithItsLock) {
  auto a_node = node("quiet-a", 20000);
  server::LobbyParts parts;
  parts.handover = a_node.get();
  test::LobbyRig rig(rig_config(), std::move(parts));
  const auto ann = rig.account("ann"), ben = rig.account("ben");
  auto ca = rig.connect(ann), cb = rig.connect(ben);
  const auto match = room_match(rig, ca, cb);
  ASSERT_TRUE(match.has_value()) << "the room match did not start";
  const std::string key = "zp:ho:match:" + *match;
  rig.advance(10);
  std::optional<nlohmann::json> ka;
  ASSERT_TRUE(eventually([&] { return (ka = ca->take("kick_start")).has_value(); }));
  auto version = [&] { return client_->call({"HGET", key, "v"}).str; };
  ASSERT_TRUE(eventually([&] { return !version().empty(); }));
  const std::string before = version();

  const auto fixed = nlohmann::json::parse(client_->call({"HGET", key, "c"}).str);
  const int seat = fixed["seats"][0]["uid"] == ann ? 0 : 1;
  EXPECT_EQ(fixed["seats"][seat]["profile"]["username"], "ann");
  const int n = (*ka)["kick"];
  if ((*ka)["role"] == "shooter")
    rig.send(ca,
             {{"t", "choice"}, {"kick", n}, {"shot", {{"aimX", 2.5}, {"aimY", 1.8}, {"power", 0.8}, {"curve", 0.1}}}});
  else rig.send(ca, {{"t", "choice"}, {"kick", n}, {"keeper", {{"zone", "left_low"}, {"intensity", 0.7}}}});
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  a_node->flush();
  EXPECT_EQ(version(), before) << "a choice alone was written";
  rig.send(ca, {{"t", "lock"}, {"kick", n}});
  ASSERT_TRUE(eventually([&] { return version() != before; }));
  const std::string step = client_->call({"HGET", key, "s"}).str;
  EXPECT_EQ(step.find("ann"), std::string::npos) << step;
  const auto st = nlohmann::json::parse(step);
  EXPECT_TRUE(st["seats"][seat]["locked"].get<bool>());
  EXPECT_FALSE(st["seats"][seat]["choice"].is_null()) << "the lock was kept without its choice";
  (void)ben;
}

}  // namespace
}  // namespace zp::server
