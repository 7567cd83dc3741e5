// The lobby's promises under races and abuse, driven step by step in process: the test
// holds the connections, the clock and the database executor.
#include "server/lobby_rig.hpp"

#include "core/resolve.hpp"
#include "match/verify/kick_verify.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using nlohmann::json;
using zp::test::HeldConn;
using zp::test::LobbyRig;

namespace {

zp::server::LobbyConfig rig_config() {
  zp::server::LobbyConfig c;
  c.coin_ms = 10;
  c.choose_ms = 100;
  c.late_ms = 10;
  c.result_ms = 10;
  c.resume_min_ms = 50;
  c.grace_ms = 1000;
  c.robot_offer_ms = 100;
  return c;
}

// A room match of two fresh accounts; returns the host's code.
void room_match(LobbyRig& r, const std::shared_ptr<HeldConn>& host, const std::shared_ptr<HeldConn>& joiner) {
  r.send(host, {{"t", "room_create"}});
  auto created = host->take("room_created");
  ASSERT_TRUE(created);
  r.send(joiner, {{"t", "room_join"}, {"code", (*created)["code"]}});
  ASSERT_TRUE(host->take("match_start"));
  ASSERT_TRUE(joiner->take("match_start"));
}

TEST(ServerTrust, EloOfAMatchTheClockEndedSurvivesAnImmediateRequeue) {
  LobbyRig r(rig_config());
  const auto a = r.account("ann"), b = r.account("ben"), c = r.account("cid");
  auto ca = r.connect(a), cb = r.connect(b), cc = r.connect(c);
  r.send(ca, {{"t", "queue"}});
  r.send(cb, {{"t", "queue"}});
  ASSERT_TRUE(ca->take("match_start"));
  // Ben drops and his grace runs out: the server's clock ends the match.
  r.hub().detach(cb.get());
  r.advance(60'000);
  EXPECT_FALSE(ca->has("match_end")) << "the end is announced only once its figures are stored";
  // Ann reconnects before the write: her greeting already shows the new rating.
  r.hub().detach(ca.get());
  ca = r.connect(a);
  EXPECT_EQ((*ca->take("hello"))["user"]["elo"], 1016);
  // Ann queues again before the record is even written, and meets Cid.
  r.send(ca, {{"t", "queue"}});
  r.send(cc, {{"t", "queue"}});
  auto start = cc->take("match_start");
  ASSERT_TRUE(start);
  EXPECT_EQ((*start)["opponent"]["elo"], 1016) << "the second match rates Ann from her new Elo";
  r.run_jobs();
  auto end = ca->take("match_end");
  ASSERT_TRUE(end);
  EXPECT_EQ((*end)["reason"], "forfeit");
  EXPECT_EQ(r.store().user_by_id(a)->elo, 1016);
  EXPECT_EQ(r.store().user_by_id(b)->elo, 984);
  // Ann walks out of the second one.
  r.send(ca, {{"t", "leave_match"}});
  r.run_jobs();
  ASSERT_TRUE(cc->take("match_end"));
  const int ea = r.store().user_by_id(a)->elo, ec = r.store().user_by_id(c)->elo;
  EXPECT_EQ(ea, zp::server::elo_after(1016, 1000, 0.0, 32));
  EXPECT_EQ(ea + ec + r.store().user_by_id(b)->elo, 3000) << "Elo only moves between players";
}

TEST(ServerTrust, AStaleDropAfterTheNextGreetingIsHarmless) {
  LobbyRig r(rig_config());
  const auto a = r.account("ann"), b = r.account("ben");
  auto ca = r.connect(a), cb = r.connect(b);
  room_match(r, ca, cb);
  // Ann's old socket drops, but the drop is handled only after her new greeting.
  auto lobby_drop = r.hub().drop_hook();
  const zp::server::Connection* held = nullptr;
  r.hub().set_drop_hook([&](const zp::server::Connection& c) { held = &c; });
  r.hub().detach(ca.get());
  ASSERT_EQ(held, ca.get());
  r.hub().set_drop_hook(lobby_drop);
  auto ca2 = r.connect(a);
  auto hello = ca2->take("hello");
  lobby_drop(*ca);
  // Past Ann's grace: the match plays on to its normal end, nobody choosing.
  r.advance(60'000);
  r.run_jobs();
  auto end = ca2->take("match_end");
  ASSERT_TRUE(end);
  EXPECT_EQ((*end)["reason"], "normal") << "Ann is connected: no forfeit";
  EXPECT_FALSE(cb->has("opponent_away"));
}

TEST(ServerTrust, TheAwayGraceIsABudgetSpentAcrossDrops) {
  auto cfg = rig_config();
  cfg.grace_ms = 1000;
  LobbyRig r(cfg);
  const auto a = r.account("ann"), b = r.account("ben");
  auto ca = r.connect(a), cb = r.connect(b);
  room_match(r, ca, cb);
  r.hub().detach(cb.get());
  ASSERT_EQ((*ca->take("opponent_away"))["graceMs"], 1000);
  r.advance(600);
  auto cb2 = r.connect(b);
  ASSERT_TRUE(ca->take("opponent_back"));
  r.hub().detach(cb2.get());
  auto away = ca->take("opponent_away");
  ASSERT_TRUE(away);
  EXPECT_LE((*away)["graceMs"].get<int>(), 400) << "what is left of the budget, not a fresh grace";
  // Half a second more is past what is left: the match is forfeited.
  r.advance(500);
  r.run_jobs();
  auto end = ca->take("match_end");
  ASSERT_TRUE(end) << "dropping again must not refill the grace";
  EXPECT_EQ((*end)["reason"], "forfeit");
  EXPECT_EQ((*end)["winner"], "A");
}

TEST(ServerTrust, ADeletedAccountLeavesNothingBehindInTheLobby) {
  LobbyRig r(rig_config());
  const auto a = r.account("ann"), b = r.account("ben");
  auto ca = r.connect(a), cb = r.connect(b);
  room_match(r, ca, cb);
  ASSERT_EQ(r.store().delete_user(b), zp::server::StoreResult::ok);
  r.hub().account_changed(b, nullptr);  // what DELETE /api/me and the token check do
  r.run_jobs();
  auto end = ca->take("match_end");
  ASSERT_TRUE(end);
  EXPECT_EQ((*end)["reason"], "forfeit");
  EXPECT_EQ((*end)["winner"], "A");
  // Whoever holds that id next finds no match of it.
  auto again = std::make_shared<HeldConn>(b, "digest", "10.0.0.1");
  r.hub().attach(again);
  json hello{{"t", "hello"}, {"user", {{"id", b}, {"username", "someone"}, {"elo", 1000}}}};
  r.hub().fill_greeting(b, hello, [&](json done) { hello = std::move(done); });
  EXPECT_FALSE(hello.contains("resume"));
  EXPECT_EQ(r.lobby().running_matches(), 0u);
}

TEST(ServerTrust, RobotAcceptNeedsAQueuedPlayerWhoWasOfferedOne) {
  LobbyRig r(rig_config());
  struct Case {
    const char* what;
    bool queue;
    bool wait_offer;
    bool accepted;
  };
  const Case cases[] = {
      {"not queued", false, false, false},
      {"queued, no offer yet", true, false, false},
      {"offered", true, true, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto id = r.account("robo" + std::to_string(n++));
    auto conn = r.connect(id);
    if (c.queue) r.send(conn, {{"t", "queue"}});
    if (c.wait_offer) {
      r.advance(1000);
      ASSERT_TRUE(conn->take("robot_offer")) << c.what;
    }
    r.send(conn, {{"t", "robot_accept"}});
    if (c.accepted) {
      auto m = conn->take("match_start");
      ASSERT_TRUE(m) << c.what;
      EXPECT_EQ((*m)["kind"], "robot");
    } else {
      EXPECT_FALSE(conn->has("match_start")) << c.what;
      auto e = conn->take("error");
      ASSERT_TRUE(e) << c.what;
      EXPECT_EQ((*e)["code"], "invalid") << c.what;
    }
    r.send(conn, {{"t", "cancel_queue"}});
  }
}

TEST(ServerTrust, FailedRoomJoinsAreLimitedPerAccountAndPerAddress) {
  LobbyRig r(rig_config());
  auto guess = [&](const std::shared_ptr<HeldConn>& c) {
    r.send(c, {{"t", "room_join"}, {"code", "ZZZZZZ"}});
    auto e = c->take("room_error");
    return e ? (*e)["code"].get<std::string>() : std::string("none");
  };
  // One account: ten failures a minute, then refused.
  auto first = r.connect(r.account("guessa"), "10.0.0.1");
  for (int i = 0; i < 10; ++i) ASSERT_EQ(guess(first), "not_found") << i;
  EXPECT_EQ(guess(first), "rate_limited");
  // More accounts from the same address share its thirty.
  auto second = r.connect(r.account("guessb"), "10.0.0.1");
  auto third = r.connect(r.account("guessc"), "10.0.0.1");
  for (int i = 0; i < 10; ++i) ASSERT_EQ(guess(second), "not_found");
  for (int i = 0; i < 10; ++i) ASSERT_EQ(guess(third), "not_found");
  auto fourth = r.connect(r.account("guessd"), "10.0.0.1");
  EXPECT_EQ(guess(fourth), "rate_limited");
  // Another address is not held back, and a real code still opens a room.
  auto elsewhere = r.connect(r.account("honest"), "10.0.0.2");
  EXPECT_EQ(guess(elsewhere), "not_found");
  auto host = r.connect(r.account("hoster"), "10.0.0.3");
  r.send(host, {{"t", "room_create"}});
  r.send(elsewhere, {{"t", "room_join"}, {"code", (*host->take("room_created"))["code"]}});
  EXPECT_TRUE(elsewhere->take("match_start"));
}

// Plays a robot match on the rig's clock with nobody choosing; returns every message
// Ann got, in order.
std::vector<json> robot_match(LobbyRig& r, const std::shared_ptr<HeldConn>& c, std::vector<json>& starts,
                              std::vector<json>& results) {
  r.send(c, {{"t", "queue"}});
  r.advance(1000);
  r.send(c, {{"t", "robot_accept"}});
  EXPECT_TRUE(c->take("match_start"));
  std::vector<json> all;
  for (int step = 0; step < 400 && !c->has("match_end"); ++step) {
    r.advance(200);
    r.run_jobs();
    while (auto k = c->take("kick_start")) starts.push_back(*k);
    while (auto k = c->take("kick_result")) results.push_back(*k);
  }
  return all;
}

TEST(ServerTrust, EveryKickIsCommittedBeforeAndReproducibleAfter) {
  const auto dir = zp::test::temp_dir("transcripts");
  auto cfg = rig_config();
  cfg.transcripts_dir = dir.string();
  LobbyRig r(cfg);
  auto c = r.connect(r.account("fair"));
  std::vector<json> starts, results;
  robot_match(r, c, starts, results);
  ASSERT_TRUE(c->has("match_end"));
  ASSERT_GE(results.size(), 6u);
  ASSERT_EQ(starts.size(), results.size());
  const auto table = zp::Balance::load_default();
  zp::KickVerifier v(table);
  for (std::size_t i = 0; i < results.size(); ++i) {
    const auto& s = starts[i];
    const auto& k = results[i];
    ASSERT_TRUE(s["seedCommit"].is_string());
    EXPECT_EQ(s["seedCommit"].get<std::string>().size(), 64u);
    EXPECT_EQ(k["salt"].get<std::string>().size(), 64u) << "32 random bytes in hex";
    // The commitment is the SHA-256 of "<seed>:<salt>", the seed as Resolve takes it.
    EXPECT_EQ(zp::seed_commit(k["seed"].get<std::int64_t>(), k["salt"].get<std::string>()), s["seedCommit"]);
    const auto again = zp::Resolve::resolve_shot(k["shot"].get<zp::ShotChoice>(), k["keeper"].get<zp::KeeperChoice>(),
                                                 k["seed"].get<std::int64_t>(), table);
    EXPECT_EQ(json(again), k["result"]);
    v.observe(s);
    v.observe(k);
  }
  EXPECT_FALSE(v.failed());
  EXPECT_EQ(v.checked(), static_cast<int>(results.size()));

  // A result the server bent fails the check, and so does a seed it changed afterwards.
  zp::KickVerifier bent(table), reseeded(table);
  auto k = results[0];
  bent.observe(starts[0]);
  k["result"]["ballX"] = k["result"]["ballX"].get<double>() + 0.01;
  bent.observe(k);
  EXPECT_TRUE(bent.failed());
  k = results[0];
  k["seed"] = k["seed"].get<std::int64_t>() + 1;
  reseeded.observe(starts[0]);
  reseeded.observe(k);
  EXPECT_TRUE(reseeded.failed());

  // The server kept the match's transcript, and the rules tool checks it.
  std::vector<std::filesystem::path> files;
  for (auto& e : std::filesystem::directory_iterator(dir)) files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  std::ifstream in(files[0]);
  const auto rep = zp::verify_transcript(in, table);
  EXPECT_EQ(rep.kicks, static_cast<int>(results.size()));
  EXPECT_EQ(rep.checked, rep.kicks);
  EXPECT_TRUE(rep.problems.empty()) << rep.problems.front();
  const std::string ok = std::string(ZANTO_RULES_BIN) + " verify '" + files[0].string() + "' > /dev/null";
  EXPECT_EQ(std::system(ok.c_str()), 0);
  {
    // One result changed in the file: the tool says so.
    std::ifstream src(files[0]);
    std::ofstream out(dir / "forged.jsonl");
    std::string line;
    bool done = false;
    while (std::getline(src, line)) {
      auto m = json::parse(line);
      if (!done && m["t"] == "kick_result") {
        m["result"]["outcome"] = m["result"]["outcome"] == "goal" ? "saved" : "goal";
        done = true;
      }
      out << m.dump() << "\n";
    }
  }
  const std::string bad = std::string(ZANTO_RULES_BIN) + " verify '" + (dir / "forged.jsonl").string() +
                          "' > /dev/null";
  EXPECT_NE(std::system(bad.c_str()), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
