// Online matches on the server: two real sockets on loopback play whole matches.
#include "server/lobby.hpp"
#include "server/player.hpp"

#include "core/records.hpp"
#include "core/shootout.hpp"

#include <gtest/gtest.h>

using nlohmann::json;
using zp::test::lobby_server;
using zp::test::Player;
using zp::test::quick_lobby;
using zp::test::TestServer;

namespace {

// Opens a room match between host and joiner; returns both match_start messages.
std::pair<json, json> room_match(Player& host, Player& joiner) {
  host.send({{"t", "room_create"}});
  auto created = host.expect("room_created");
  joiner.send({{"t", "room_join"}, {"code", created["code"]}});
  return {host.expect("match_start"), joiner.expect("match_start")};
}

// Every shot to the top left corner at full power, every keeper dive to the right.
void answer(Player& p, const json& kick_start) {
  const int kick = kick_start["kick"];
  if (kick_start["role"] == "shooter")
    p.send(
        {{"t", "choice"}, {"kick", kick}, {"shot", {{"aimX", -3.0}, {"aimY", 2.0}, {"power", 0.9}, {"curve", 0.1}}}});
  else p.send({{"t", "choice"}, {"kick", kick}, {"keeper", {{"zone", "right_low"}, {"intensity", 0.8}}}});
  p.send({{"t", "lock"}, {"kick", kick}});
}

struct Played {
  std::vector<json> results;  // kick_result messages seen by the first player
  json end_a, end_b;
};

// Both players answer every kick (or stay silent) until the match ends. On a stepped
// server the clock moves on whenever both are waiting.
Played play_out(Player& a, Player& b, bool answer_kicks = true, double secs = 90, TestServer* stepped = nullptr) {
  Played out;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(secs);
  while ((out.end_a.is_null() || out.end_b.is_null()) && std::chrono::steady_clock::now() < until) {
    bool heard = false;
    for (Player* p : {&a, &b}) {
      auto m = p->next_any({"kick_start", "kick_result", "match_end"}, 0.005);
      if (!m) continue;
      heard = true;
      if ((*m)["t"] == "kick_start" && answer_kicks) answer(*p, *m);
      if ((*m)["t"] == "kick_result" && p == &a) out.results.push_back(*m);
      if ((*m)["t"] == "match_end") (p == &a ? out.end_a : out.end_b) = *m;
    }
    // Once one end is in, the other is on its way: the clock stays (a rematch window is open).
    if (!heard && stepped && out.end_a.is_null() && out.end_b.is_null()) stepped->advance(20);
  }
  return out;
}

TEST(ServerMatch, ARoomMatchIsPlayedToTheEndWithConsistentScores) {
  auto s = lobby_server();
  Player host(s, "hostone"), joiner(s, "joinerone");
  auto [ma, mb] = room_match(host, joiner);
  EXPECT_EQ(ma["kind"], "room");
  EXPECT_NE(ma["you"], mb["you"]);
  EXPECT_EQ(ma["first"], mb["first"]);
  EXPECT_EQ(ma["matchId"], mb["matchId"]);
  EXPECT_EQ(ma["opponent"]["username"], "joinerone");
  EXPECT_EQ(mb["opponent"]["username"], "hostone");
  EXPECT_TRUE(mb["opponent"]["kit"].is_object());
  EXPECT_FALSE(ma["opponent"]["robot"].get<bool>());

  auto played = play_out(host, joiner);
  ASSERT_FALSE(played.end_a.is_null());
  EXPECT_EQ(played.end_a, played.end_b);
  EXPECT_EQ(played.end_a["reason"], "normal");
  ASSERT_GE(played.results.size(), 6u);  // the earliest decision comes after the sixth kick

  // Replaying the kicks through the game's own scoring gives the same score and winner.
  zp::Shootout so(*zp::parse_side(ma["first"].get<std::string>()));
  for (std::size_t i = 0; i < played.results.size(); ++i) {
    const auto& r = played.results[i];
    EXPECT_EQ(r["kick"], static_cast<int>(i));
    const auto result = r["result"].get<zp::ShotResult>();
    so.record_kick(result.outcome == zp::Outcome::Goal);
    EXPECT_EQ(r["score"], json(so.score()));
    EXPECT_EQ(r["kicks"].size(), i + 1);
  }
  EXPECT_TRUE(so.is_finished());
  EXPECT_EQ(played.end_a["score"], json(so.score()));
  const auto w = so.winner();
  EXPECT_EQ(played.end_a["winner"], w == zp::Winner::Draw ? json("draw") : json(std::string(zp::to_string(w))));

  // Room matches are not rated, but they count in the statistics.
  EXPECT_EQ(host.me().body["user"]["elo"], 1000);
  auto st = host.call("GET", "/api/me/stats");
  EXPECT_EQ(st.body["played"], 1);
}

TEST(ServerMatch, SilentPlayersGetTheDefaultChoicesWhenTimeRunsOut) {
  auto cfg = quick_lobby();
  cfg.choose_ms = 30;
  cfg.late_ms = 10;
  auto s = lobby_server(cfg);
  Player a(s, "silenta"), b(s, "silentb");
  room_match(a, b);
  auto played = play_out(a, b, /*answer_kicks=*/false);
  ASSERT_FALSE(played.end_a.is_null());
  ASSERT_FALSE(played.results.empty());
  // The default shot against a keeper who stays: the same choices every kick.
  for (const auto& r : played.results) EXPECT_NEAR(r["result"]["keeperX"].get<double>(), 0.0, 1e-9);
}

TEST(ServerMatch, BadChoicesGetTheirCodesAndTheMatchGoesOn) {
  // Stepped: the kick's deadline waits for the cases, however slowly they are served.
  const auto cfg = quick_lobby();
  auto s = lobby_server(cfg, /*stepped=*/true);
  Player a(s, "checka"), b(s, "checkb");
  a.send({{"t", "choice"}, {"kick", 0}, {"shot", {{"aimX", 0}, {"aimY", 1}, {"power", 0.5}, {"curve", 0}}}});
  EXPECT_EQ(a.expect("error")["code"], "invalid") << "no match yet";
  room_match(a, b);
  s.advance(cfg.coin_ms);
  auto ka = a.expect("kick_start");
  auto kb = b.expect("kick_start");
  Player& shooter = ka["role"] == "shooter" ? a : b;
  Player& keeper = ka["role"] == "shooter" ? b : a;
  const int k = ka["kick"];
  EXPECT_EQ(kb["kick"], k);
  EXPECT_GT(ka["deadline"].get<std::int64_t>(), ka["serverNow"].get<std::int64_t>());
  const json good_shot = {{"aimX", 1.0}, {"aimY", 1.0}, {"power", 0.6}, {"curve", 0.0}};
  struct Case {
    Player* who;
    json msg;
    std::string code;
  };
  const Case cases[] = {
      {&shooter, {{"t", "lock"}, {"kick", k}}, "invalid"},  // nothing to lock yet
      {&shooter, {{"t", "choice"}, {"kick", k}, {"keeper", {{"zone", "stay"}, {"intensity", 0}}}}, "invalid"},
      {&keeper, {{"t", "choice"}, {"kick", k}, {"shot", good_shot}}, "invalid"},  // not this seat's role
      {&shooter,
       {{"t", "choice"}, {"kick", k}, {"shot", {{"aimX", 1}, {"aimY", 1}, {"power", 7}, {"curve", 0}}}},
       "invalid"},
      {&shooter, {{"t", "choice"}, {"kick", k}, {"shot", "left"}}, "invalid"},
      {&keeper, {{"t", "choice"}, {"kick", k}, {"keeper", {{"zone", "roof"}, {"intensity", 0.5}}}}, "invalid"},
      {&shooter, {{"t", "choice"}, {"kick", k + 1}, {"shot", good_shot}}, "invalid"},
      {&shooter, {{"t", "choice"}, {"kick", "0"}, {"shot", good_shot}}, "invalid"},
      {&shooter, {{"t", "choice"}, {"shot", good_shot}}, "invalid"},
      {&shooter, {{"t", "chat"}, {"id", "you are bad"}}, "invalid"},
  };
  for (const auto& c : cases) {
    c.who->send(c.msg);
    EXPECT_EQ(c.who->expect("error")["code"], c.code) << c.msg.dump();
  }
  shooter.send({{"t", "choice"}, {"kick", k}, {"shot", good_shot}});
  shooter.send({{"t", "lock"}, {"kick", k}});
  shooter.send({{"t", "choice"}, {"kick", k}, {"shot", good_shot}});
  EXPECT_EQ(shooter.expect("error")["code"], "locked");
  keeper.send({{"t", "choice"}, {"kick", k}, {"keeper", {{"zone", "left_high"}, {"intensity", 1.0}}}});
  keeper.send({{"t", "lock"}, {"kick", k}});
  auto r = a.expect("kick_result");
  EXPECT_EQ(r["kick"], k);
  EXPECT_NE(r["result"]["keeperX"].get<double>(), 0.0) << "the keeper dived as chosen";
  b.expect("kick_result");
  keeper.send({{"t", "lock"}, {"kick", k}});
  EXPECT_EQ(keeper.expect("error")["code"], "too_late");
}

TEST(ServerMatch, ChatRelaysPhraseIdsToTheOpponentOnly) {
  // Stepped: the second phrase comes within the gap however long the first took.
  auto s = lobby_server(quick_lobby(), /*stepped=*/true);
  Player a(s, "chata"), b(s, "chatb");
  room_match(a, b);
  a.send({{"t", "chat"}, {"id", "gg"}});
  auto c = b.expect("chat");
  EXPECT_EQ(c["id"], "gg");
  EXPECT_FALSE(a.gets("chat"));
  a.send({{"t", "chat"}, {"id", "wow"}});  // within the gap: dropped
  EXPECT_FALSE(b.gets("chat"));
}

TEST(ServerMatch, ADroppedPlayerResumesFromTheGreetingAndTheOpponentIsTold) {
  const auto cfg = quick_lobby();
  auto s = lobby_server(cfg, /*stepped=*/true);
  Player a(s, "resumea"), b(s, "resumeb");
  room_match(a, b);
  s.advance(cfg.coin_ms);
  auto ka = a.expect("kick_start");
  b.expect("kick_start");
  const int k = ka["kick"];
  const bool a_shoots = ka["role"] == "shooter";
  if (a_shoots)
    a.send({{"t", "choice"}, {"kick", k}, {"shot", {{"aimX", 2}, {"aimY", 1.5}, {"power", 0.7}, {"curve", 0}}}});
  else a.send({{"t", "choice"}, {"kick", k}, {"keeper", {{"zone", "left_low"}, {"intensity", 0.5}}}});
  a.drop();
  auto away = b.expect("opponent_away");
  EXPECT_EQ(away["graceMs"], 3000);
  s.advance(cfg.choose_ms + cfg.late_ms + 100);  // longer than choosing: the deadline is frozen

  auto hello = a.connect();
  ASSERT_TRUE(hello.contains("resume")) << hello.dump();
  const auto& st = hello["resume"];
  EXPECT_EQ(st["phase"], "choose");
  EXPECT_EQ(st["kick"], k);
  EXPECT_EQ(st["role"], a_shoots ? "shooter" : "keeper");
  EXPECT_EQ(st["opponent"]["username"], "resumeb");
  EXPECT_FALSE(st["locked"].get<bool>());
  EXPECT_TRUE(st["choice"].is_object()) << "the choice made before the drop is kept";
  EXPECT_GE(st["deadline"].get<std::int64_t>() - st["serverNow"].get<std::int64_t>(), 900);
  auto back = b.expect("opponent_back");
  EXPECT_EQ(back["deadline"], st["deadline"]);

  // The match goes on to its end.
  auto played = play_out(a, b, true, 90, &s);
  EXPECT_EQ(played.end_a["reason"], "normal");
}

TEST(ServerMatch, APlayerAwayLongerThanTheGraceForfeits) {
  auto cfg = quick_lobby();
  cfg.grace_ms = 200;
  auto s = lobby_server(cfg);
  Player a(s, "staya"), b(s, "goneb");
  auto [ma, mb] = room_match(a, b);
  b.drop();
  auto end = a.expect("match_end");
  EXPECT_EQ(end["reason"], "forfeit");
  EXPECT_EQ(end["winner"], ma["you"]);
  // Back after the end: the greeting carries no match.
  auto hello = b.connect();
  EXPECT_FALSE(hello.contains("resume"));
  b.send({{"t", "rematch"}});
  EXPECT_EQ(b.expect("error")["code"], "no_rematch");
}

TEST(ServerMatch, LeavingARunningMatchForfeitsIt) {
  auto s = lobby_server();
  Player a(s, "leavea"), b(s, "leaveb");
  auto [ma, mb] = room_match(a, b);
  a.send({{"t", "leave_match"}});
  auto end = b.expect("match_end");
  EXPECT_EQ(end["reason"], "forfeit");
  EXPECT_EQ(end["winner"], mb["you"]);
}

TEST(ServerMatch, RematchNeedsBothAndStartsANewMatch) {
  auto cfg = quick_lobby();
  cfg.choose_ms = 30;
  cfg.late_ms = 10;
  auto s = lobby_server(cfg);
  Player a(s, "rematcha"), b(s, "rematchb");
  auto [ma, mb] = room_match(a, b);
  play_out(a, b, false);
  a.send({{"t", "rematch"}});
  a.expect("rematch_waiting");
  auto offer = b.expect("rematch_offer");
  EXPECT_GT(offer["expiresAt"].get<std::int64_t>(), offer["serverNow"].get<std::int64_t>());
  b.send({{"t", "rematch"}});
  auto na = a.expect("match_start");
  auto nb = b.expect("match_start");
  EXPECT_NE(na["matchId"], ma["matchId"]);
  EXPECT_EQ(na["matchId"], nb["matchId"]);
  EXPECT_EQ(na["kind"], "room");
  play_out(a, b, false);
  // One asks, the other leaves: the rematch is off.
  a.send({{"t", "rematch"}});
  a.expect("rematch_waiting");
  b.send({{"t", "leave_match"}});
  EXPECT_EQ(a.expect("error")["code"], "no_rematch");
}

TEST(ServerMatch, RematchOfferRunsOut) {
  auto cfg = quick_lobby();
  cfg.choose_ms = 30;
  cfg.late_ms = 10;
  cfg.rematch_ms = 200;
  // Stepped: the offer is still open when it is asked for, and runs out on the test's word.
  auto s = lobby_server(cfg, /*stepped=*/true);
  Player a(s, "expirea"), b(s, "expireb");
  room_match(a, b);
  play_out(a, b, false, 90, &s);
  a.send({{"t", "rematch"}});
  a.expect("rematch_waiting");
  b.expect("rematch_offer");
  s.advance(cfg.rematch_ms + 10);
  EXPECT_EQ(a.expect("error")["code"], "no_rematch");
  b.send({{"t", "rematch"}});
  EXPECT_EQ(b.expect("error")["code"], "no_rematch");
}

TEST(ServerElo, ExpectedScoresMoveRatings) {
  struct Case {
    int mine, theirs;
    double score;
    int want;
  };
  const Case cases[] = {
      {1000, 1000, 1.0, 1016}, {1000, 1000, 0.0, 984},  {1000, 1000, 0.5, 1000},
      {1400, 1000, 1.0, 1403}, {1000, 1400, 1.0, 1029}, {1200, 1000, 0.5, 1192},
  };
  for (const auto& c : cases)
    EXPECT_EQ(zp::server::elo_after(c.mine, c.theirs, c.score, 32), c.want) << c.mine << " v " << c.theirs;
}

}  // namespace
