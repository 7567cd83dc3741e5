// The lobby's parts on their own: the stepped clock, the queue, and a match's state as
// a record another lobby can carry on from.
#include "server/lobby_rig.hpp"
#include "server/matches.hpp"
#include "server/queue.hpp"
#include "server/rooms.hpp"

#include <gtest/gtest.h>

#include <thread>

using nlohmann::json;
using zp::server::ManualScheduler;

namespace {

TEST(ServerParts, TheSteppedClockFiresDeadlinesInOrderAndRunsOneTaskAtATime) {
  ManualScheduler clock(1000);
  auto strand = clock.make_strand();
  auto a = strand->make_timer(), b = strand->make_timer();
  std::vector<std::pair<char, std::int64_t>> fired;
  a->arm(1300, [&] { fired.emplace_back('a', clock.now_ms()); });
  b->arm(1100, [&] { fired.emplace_back('b', clock.now_ms()); });
  b->arm(1200, [&] {  // arming again replaces the first deadline
    fired.emplace_back('b', clock.now_ms());
    // Posted while this runs: it waits until this returns.
    strand->post([&] { fired.emplace_back('p', clock.now_ms()); });
    fired.emplace_back('B', clock.now_ms());
  });
  clock.advance_to(1250);
  EXPECT_EQ(fired, (std::vector<std::pair<char, std::int64_t>>{{'b', 1200}, {'B', 1200}, {'p', 1200}}));
  EXPECT_EQ(clock.now_ms(), 1250);
  a->cancel();
  clock.advance(1000);
  EXPECT_EQ(fired.size(), 3u) << "a cancelled deadline never fires";

  // Posts from other threads run one at a time.
  int inside = 0, overlaps = 0, runs = 0;
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t)
    posters.emplace_back([&] {
      for (int i = 0; i < 200; ++i)
        strand->post([&] {
          overlaps += inside++ != 0;
          ++runs;
          --inside;
        });
    });
  for (auto& t : posters) t.join();
  clock.advance(1);
  EXPECT_EQ(runs, 800);
  EXPECT_EQ(overlaps, 0);
}

TEST(ServerParts, TheQueuePairsWhoeverWaitsAndOffersARobotOnce) {
  auto q = zp::server::make_local_queue();
  EXPECT_FALSE(q->join(1, 1000, 0));
  EXPECT_FALSE(q->join(1, 1000, 5)) << "queuing again changes nothing";
  EXPECT_EQ(q->size(), 1u);
  EXPECT_EQ(q->join(2, 1400, 10), std::optional<std::int64_t>(1));
  EXPECT_EQ(q->size(), 0u) << "both are out of the queue once paired";

  EXPECT_FALSE(q->join(3, 1000, 0));
  EXPECT_FALSE(q->take_offer(3)) << "no offer before the wait";
  EXPECT_TRUE(q->due_offers(99, 100).empty());
  const auto due = q->due_offers(100, 100);
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0], std::make_pair(std::int64_t{3}, std::string("medium")));
  EXPECT_TRUE(q->due_offers(500, 100).empty()) << "offered once";
  // Queuing again (after a reconnect) keeps the place and repeats the offer, once.
  EXPECT_FALSE(q->join(3, 1000, 600));
  EXPECT_EQ(q->due_offers(600, 100), due);
  EXPECT_TRUE(q->due_offers(700, 100).empty());
  EXPECT_EQ(q->take_offer(3), std::optional<std::string>("medium"));
  EXPECT_FALSE(q->contains(3)) << "accepting the robot leaves the queue";
}

zp::server::LobbyConfig parts_config() {
  zp::server::LobbyConfig c;
  c.coin_ms = 10;
  c.choose_ms = 5000;  // longer than it takes to open the second lobby
  c.late_ms = 10;
  c.result_ms = 10;
  c.resume_min_ms = 50;
  c.grace_ms = 1000;
  return c;
}

// The host creates a room and the guest joins it by its code.
void meet_in_room(zp::test::LobbyRig& r, const std::shared_ptr<zp::test::HeldConn>& host,
                  const std::shared_ptr<zp::test::HeldConn>& guest) {
  r.send(host, {{"t", "room_create"}});
  r.send(guest, {{"t", "room_join"}, {"code", (*host->take("room_created"))["code"]}});
}

void choose(zp::test::LobbyRig& r, const std::shared_ptr<zp::test::HeldConn>& c, const json& start) {
  const int k = start["kick"];
  if (start["role"] == "shooter")
    r.send(c, {{"t", "choice"}, {"kick", k}, {"shot", {{"aimX", 2.5}, {"aimY", 1.8}, {"power", 0.8}, {"curve", 0.1}}}});
  else r.send(c, {{"t", "choice"}, {"kick", k}, {"keeper", {{"zone", "right_high"}, {"intensity", 0.7}}}});
}

// Only a room its host closed frees its code; a room whose match began, or that ran out
// of time, keeps answering for it.
TEST(ServerParts, RoomsTellWhichCodesTheirHostsClosed) {
  std::vector<std::string> gone;
  auto rooms = zp::server::make_local_rooms(1000, [&](const std::string& code) { gone.push_back(code); });
  zp::server::RoomNotices notices;
  const std::string left = rooms->create(1, 0, 0);
  rooms->leave(1, notices);
  const std::string played = rooms->create(2, 0, 0);
  ASSERT_TRUE(rooms->take_for_match(played, 3, 1500));
  const std::string expired = rooms->create(4, 0, 0);
  rooms->sweep(2000, 1000, notices);
  // A waiting joiner's own room closes, with a word to whoever waited in it.
  const std::string own = rooms->create(5, 0, 0), away = rooms->create(6, 0, 0);
  rooms->dropped(5, 0);
  rooms->wait_for_host(own, 7, notices);
  rooms->dropped(6, 0);
  notices.clear();
  rooms->wait_for_host(away, 5, notices);
  EXPECT_EQ(gone, (std::vector<std::string>{left, own}));
  EXPECT_EQ(notices, (zp::server::RoomNotices{{7, "not_found"}}));
  zp::server::RoomInfo info;
  EXPECT_EQ(rooms->find(expired, &info), zp::server::RoomLookup::expired);
  EXPECT_EQ(rooms->find(played, &info), zp::server::RoomLookup::filled);
  EXPECT_EQ(rooms->find(own, &info), zp::server::RoomLookup::unknown);
}

// What a node that dies leaves behind, carried on by another: the same kick, the same
// commitment, the same players' seats.
TEST(ServerParts, AMatchRecordIsCarriedOnByAnotherLobby) {
  json record;
  zp::server::LobbyParts watch;
  watch.match_changed = [&](const zp::server::MatchState& st) { record = zp::server::match_state_to_json(st); };
  zp::test::LobbyRig first(parts_config(), std::move(watch));
  const auto a = first.account("ann"), b = first.account("ben");
  auto ca = first.connect(a), cb = first.connect(b);
  meet_in_room(first, ca, cb);
  ASSERT_TRUE(ca->take("match_start"));
  first.advance(10);
  auto ka = ca->take("kick_start"), kb = cb->take("kick_start");
  ASSERT_TRUE(ka && kb);
  choose(first, ca, *ka);
  choose(first, cb, *kb);
  first.send(ca, {{"t", "lock"}, {"kick", 0}});
  ASSERT_FALSE(record.is_null());
  EXPECT_EQ(zp::server::match_state_to_json(zp::server::match_state_from_json(record)), record)
      << "the record reads back as it was written";
  {
    // Kept in two parts: the step carries no names or profiles, and both parts together
    // read back as the whole record.
    const auto st = zp::server::match_state_from_json(record);
    const json step = zp::server::match_step_to_json(st);
    EXPECT_EQ(step.dump().find("ann"), std::string::npos) << step.dump();
    EXPECT_FALSE(step["seats"][0].contains("profile"));
    EXPECT_EQ(
        zp::server::match_state_to_json(zp::server::match_state_from_json(zp::server::match_fixed_to_json(st), step)),
        record);
  }

  // Another lobby (its own database, the same players) takes the record over.
  zp::test::LobbyRig second(parts_config());
  ASSERT_EQ(second.account("ann"), a);
  ASSERT_EQ(second.account("ben"), b);
  second.lobby().adopt(zp::server::match_state_from_json(record));
  EXPECT_EQ(second.lobby().running_matches(), 1u);
  auto ra = second.connect(a), rb = second.connect(b);
  auto ha = ra->take("hello"), hb = rb->take("hello");
  ASSERT_TRUE(ha && hb);
  const auto& sa = (*ha)["resume"];
  EXPECT_EQ(sa["phase"], "choose");
  EXPECT_EQ(sa["kick"], 0);
  EXPECT_TRUE(sa["locked"].get<bool>());
  EXPECT_EQ(sa["seedCommit"], (*ka)["seedCommit"]);
  EXPECT_TRUE((*hb)["resume"]["choice"].is_object()) << "Ben's unlocked choice came along";
  second.send(rb, {{"t", "lock"}, {"kick", 0}});
  auto res = ra->take("kick_result");
  ASSERT_TRUE(res);
  EXPECT_EQ(zp::server::seed_commit((*res)["seed"].get<std::int64_t>(), (*res)["salt"].get<std::string>()),
            (*ka)["seedCommit"].get<std::string>())
      << "the kick resolves with the seed the first node committed to";
  EXPECT_TRUE(rb->take("kick_result"));
  // And plays on to its end on the second lobby's clock alone.
  second.advance(600'000);
  second.run_jobs();
  auto end = ra->take("match_end");
  ASSERT_TRUE(end);
  EXPECT_EQ((*end)["reason"], "normal");
  EXPECT_EQ(second.lobby().running_matches(), 0u);
}

// A match remembers where its players' sockets are; a second socket of a player (the old
// one still open) or one after a drop gets the match's next messages, never the old one.
TEST(ServerParts, AMatchSendsToThePlayersNewestSocket) {
  zp::test::LobbyRig r(parts_config());
  const auto a = r.account("ann"), b = r.account("ben");
  auto ca = r.connect(a), cb = r.connect(b);
  meet_in_room(r, ca, cb);
  ASSERT_TRUE(ca->take("match_start"));
  r.advance(10);
  auto ka = ca->take("kick_start"), kb = cb->take("kick_start");
  ASSERT_TRUE(ka && kb);

  auto ca2 = r.connect(a);  // replaces ca, which the test still holds
  EXPECT_EQ(ca->closed(), zp::server::CLOSE_REPLACED);
  r.send(cb, {{"t", "chat"}, {"id", "gg"}});
  EXPECT_TRUE(ca2->take("chat"));
  EXPECT_FALSE(ca->has("chat"));
  r.hub().detach(cb.get());  // ben drops and comes back
  EXPECT_TRUE(ca2->take("opponent_away"));
  auto cb2 = r.connect(b);
  EXPECT_TRUE(ca2->take("opponent_back"));
  const int k = (*ka)["kick"];
  choose(r, ca2, *ka);
  choose(r, cb2, *kb);
  for (const auto& c : {ca2, cb2}) r.send(c, {{"t", "lock"}, {"kick", k}});
  EXPECT_TRUE(ca2->take("kick_result"));
  EXPECT_TRUE(cb2->take("kick_result"));
  EXPECT_FALSE(ca->has("kick_result"));
  EXPECT_FALSE(cb->has("kick_result"));
  r.advance(10);
  EXPECT_TRUE(ca2->take("kick_start") && cb2->take("kick_start"));
  EXPECT_FALSE(ca->has("kick_start") || cb->has("kick_start"));
}

// Matches that end while the database is busy are recorded together; each end is
// announced only once its figures are stored.
TEST(ServerParts, MatchesEndingTogetherAreRecordedBeforeTheyAreAnnounced) {
  zp::test::LobbyRig r(parts_config());
  std::vector<std::shared_ptr<zp::test::HeldConn>> conns;
  std::vector<std::int64_t> ids;
  for (const char* name : {"ann", "ben", "cat", "dan"}) {
    ids.push_back(r.account(name));
    conns.push_back(r.connect(ids.back()));
  }
  for (std::size_t m = 0; m < 2; ++m) {
    auto& host = conns[2 * m];
    meet_in_room(r, host, conns[2 * m + 1]);
  }
  r.advance(600'000);  // nobody chooses: both matches run to their end
  for (auto& c : conns) EXPECT_FALSE(c->has("match_end")) << "announced before the record";
  r.run_jobs();
  for (std::size_t i = 0; i < conns.size(); ++i) {
    auto end = conns[i]->take("match_end");
    ASSERT_TRUE(end) << i;
    EXPECT_EQ((*end)["reason"], "normal");
    EXPECT_EQ(r.store().stats(ids[i]).played, 1) << i;
  }
}

}  // namespace

// The choices a player made ride in every step only when a robot reads them.
TEST(ServerParts, AStepCarriesTheHistoryOnlyWhenARobotSits) {
  using zp::server::MatchState;
  struct Case {
    std::int64_t second_uid;
    bool history_kept;
  };
  for (const Case c : {Case{2, false}, Case{0, true}}) {
    MatchState st;
    st.id = "m1";
    st.kind = c.second_uid ? "quick" : "robot";
    st.seat[0].uid = 1;
    st.seat[0].prof.username = "ann";
    st.seat[1].uid = c.second_uid;
    st.seat[1].level = c.second_uid ? "" : "hard";
    st.seat[0].history.push_back(zp::HistoryEntry{zp::Role::Keeper, std::nullopt, zp::KeeperChoice{}});
    const auto back = zp::server::match_state_from_json(zp::server::match_fixed_to_json(st),
                                                        zp::server::match_step_to_json(st));
    EXPECT_EQ(back.seat[0].history.size(), c.history_kept ? 1u : 0u) << st.kind;
    EXPECT_EQ(back.seat[0].prof.username, "ann");
    EXPECT_EQ(back.seat[1].level, st.seat[1].level);
  }
}
