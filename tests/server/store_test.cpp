// The same store suite on SQLite and on a real PostgreSQL.
#include "server/store.hpp"
#include "server/test_server.hpp"
#include "support/postgres.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

using namespace zp::server;
using zp::test::PgCluster;

namespace {

enum class Backend { sqlite, postgresql };

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the enum's namespace;
// failure messages then name the backend instead of showing a raw value.
void PrintTo(Backend b, std::ostream* os) { *os << (b == Backend::sqlite ? "SQLite" : "PostgreSQL"); }

// Gives each test a new, empty database, so ids, names and match ids can repeat from test to test.
// The main handle is store_, and open() adds further handles on the same data.
class StoreTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::sqlite) {
      dir_ = zp::test::temp_dir("store");
    } else {
      auto& pg = PgCluster::shared();
      // Skipping here returns from SetUp and keeps the test body from running, but TearDown still
      // runs, with store_ null and dir_ empty.
      if (!pg.ok()) GTEST_SKIP() << pg.error();
      url_ = pg.new_database();
      ASSERT_FALSE(url_.empty()) << pg.error();
    }
    store_ = open();
  }
  void TearDown() override {
    // The store is released before its folder is removed, so no database file is still open when
    // it is deleted. dir_ is set only for SQLite, hence the check.
    store_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // Another handle on the same database: a second node, or the same node restarted.
  std::unique_ptr<Store> open() {
    return GetParam() == Backend::sqlite ? open_sqlite_store(dir_.string()) : open_postgres_store(url_, 4);
  }

  // Email and password hash both derive from the name, so a name can be used once per test unless
  // its account is deleted in between. With named = false the account stays without a username,
  // which keeps it off the leaderboard.
  std::int64_t user(const std::string& name, bool named = true) {
    std::int64_t id = 0;
    EXPECT_EQ(store().create_user(name + "@example.com", "hash-" + name, 1000, id), StoreResult::ok);
    if (named) {
      EXPECT_EQ(store().set_username(id, name, 2000), StoreResult::ok);
    }
    return id;
  }

  Store& store() { return *store_; }

  std::filesystem::path dir_;
  std::string url_;
  std::unique_ptr<Store> store_;
};

// Values go in by position, so reordering MatchTally's fields would shift them. A winner gets 4
// goals and 3 saves, a loser 2 and 1, and the tests compare against these. The rating change is
// independent of won: a caller may pair a win with any delta.
MatchTally tally(std::int64_t id, bool won, int elo_delta) {
  return {id, won, true, 5, won ? 4 : 2, 5, won ? 3 : 1, {1, 0, 2, 0, 1, 1}, elo_delta};
}

TEST_P(StoreTest, AccountsByEmailIdAndCaseInsensitiveName) {
  std::int64_t a = 0, b = 0, again = 0;
  ASSERT_EQ(store().create_user("ana@example.com", "h1", 111, a), StoreResult::ok);
  ASSERT_EQ(store().create_user("bob@example.com", "h2", 222, b), StoreResult::ok);
  EXPECT_NE(a, b);
  EXPECT_EQ(store().create_user("ana@example.com", "h3", 333, again), StoreResult::email_taken);

  auto u = store().user_by_email("ana@example.com");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->id, a);
  EXPECT_EQ(u->password_hash, "h1");
  EXPECT_EQ(u->created_ms, 111);
  // The starting rating comes from the store, not from create_user's arguments; the rating sums in
  // the later tests build on this 1000.
  EXPECT_EQ(u->elo, 1000);
  EXPECT_FALSE(u->username);
  EXPECT_FALSE(u->banned);
  EXPECT_EQ(store().user_by_id(b)->email, "bob@example.com");
  EXPECT_FALSE(store().user_by_id(0)) << "the readiness ping";
  EXPECT_FALSE(store().user_by_email("nobody@example.com"));

  EXPECT_EQ(store().set_username(a, "Ana_10", 500), StoreResult::ok);
  EXPECT_EQ(store().user_by_username("aNA_10"), a);
  EXPECT_EQ(store().set_username(b, "ANA_10", 600), StoreResult::username_taken);
  // The uniqueness check has to leave out the account's own row. The call still writes: the time
  // read back below is 700, not 500.
  EXPECT_EQ(store().set_username(a, "Ana_10", 700), StoreResult::ok) << "keeping one's own name";
  EXPECT_EQ(store().set_username(987654, "ghost", 700), StoreResult::not_found);
  EXPECT_EQ(store().user_by_id(a)->username_set_ms, 700);
  // Only part of the stored name Ana_10, so the lookup must ignore case but still match the whole
  // name.
  EXPECT_FALSE(store().user_by_username("ana"));

  EXPECT_EQ(store().update_profile(a, std::string(R"({"flag":"RO"})"), std::nullopt), StoreResult::ok);
  EXPECT_EQ(store().update_profile(a, std::nullopt, std::string("ro")), StoreResult::ok);
  u = store().user_by_id(a);
  EXPECT_EQ(u->kit_json, R"({"flag":"RO"})") << "a field left empty is kept";
  EXPECT_EQ(u->lang, "ro");
  EXPECT_EQ(store().update_profile(987654, std::nullopt, std::string("en")), StoreResult::not_found);
  // Quotes and other SQL characters are data, never SQL.
  const std::string odd = "o'hara\"; DROP TABLE users; --@example.com";
  std::int64_t c = 0;
  ASSERT_EQ(store().create_user(odd, "h", 1, c), StoreResult::ok);
  EXPECT_EQ(store().user_by_email(odd)->id, c);
}

TEST_P(StoreTest, ADeletedAccountTakesItsDataAndItsIdIsNeverReused) {
  // Bob is created last and so holds the highest id. That is the case at risk, since SQLite
  // without AUTOINCREMENT hands out the highest remaining rowid plus one and would give bob's id
  // away again.
  const auto a = user("ana"), b = user("bob");
  store().add_token("tok-b", b, 0);
  ASSERT_EQ(store().record_match("m1", {tally(a, false, -10), tally(b, true, 10)}), RecordResult::recorded);
  ASSERT_EQ(store().friend_request(a, b, 10), FriendResult::requested);
  ASSERT_EQ(store().delete_user(b), StoreResult::ok);
  EXPECT_EQ(store().delete_user(b), StoreResult::not_found);
  EXPECT_FALSE(store().user_by_id(b));
  // Idle 0 turns expiry off, so the missing owner can only be the result of the deletion.
  EXPECT_FALSE(store().user_for_token("tok-b", 1, 0));
  EXPECT_EQ(store().stats(b).played, 0);
  EXPECT_TRUE(store().friends_of(a).outgoing.empty());
  EXPECT_FALSE(store().user_by_username("bob")) << "the name is free again";
  // Works only if the deletion freed the email as well as the username, because user() builds the
  // same address again.
  const auto c = user("bob");
  EXPECT_GT(c, b) << "a new account never inherits a deleted one's id";
  EXPECT_EQ(store().stats(c).played, 0);
}

TEST_P(StoreTest, TokensExpireWhenIdleAndABanRevokesThem) {
  const auto a = user("ana"), b = user("bob");
  const std::int64_t idle = 3 * DAY_MS;
  store().add_token("a1", a, 0);
  store().add_token("a2", a, 0);
  store().add_token("b1", b, 0);
  // Each use refreshes the token at most once a day; touch=false never does.
  struct Step {
    double day;
    bool touch;
    bool alive;
  } steps[] = {{2, true, true}, {4.5, true, true}, {7, false, true}, {7.6, true, false}, {7.7, true, false}};
  // With three idle days allowed, day 2 refreshes the token and day 4.5 is 2.5 days later, so it
  // refreshes again. Day 7 is also 2.5 days on, but does not touch. Day 7.6 is therefore 3.1 days
  // after the last refresh and fails; had day 7 refreshed it, only 0.6 days would have passed. Day
  // 7.7 shows that a failed lookup does not revive the token.
  for (const auto& s : steps) {
    auto owner = store().user_for_token("a1", static_cast<std::int64_t>(s.day * DAY_MS), idle, s.touch);
    EXPECT_EQ(owner.has_value(), s.alive) << "day " << s.day;
    if (owner) {
      EXPECT_EQ(owner->user_id, a);
    }
  }
  // The result says whether there was a token to remove, so a second call returns false rather
  // than failing.
  EXPECT_TRUE(store().revoke_token("b1"));
  EXPECT_FALSE(store().revoke_token("b1"));
  EXPECT_FALSE(store().user_for_token("b1", 1, idle));

  EXPECT_TRUE(store().user_for_token("a2", 1, 0)) << "idle 0: no expiry";
  ASSERT_EQ(store().set_banned(a, true), StoreResult::ok);
  EXPECT_TRUE(store().user_by_id(a)->banned);
  EXPECT_FALSE(store().user_for_token("a2", 2, 0)) << "a ban revokes every token";
  ASSERT_EQ(store().set_banned(a, false), StoreResult::ok);
  // A token issued after the ban is lifted works, and the lookup returns the account's ban flag
  // along with its id.
  store().add_token("a3", a, 3);
  auto owner = store().user_for_token("a3", 4, 0);
  ASSERT_TRUE(owner);
  EXPECT_FALSE(owner->banned);
  EXPECT_EQ(store().set_banned(987654, true), StoreResult::not_found);
}

TEST_P(StoreTest, AMatchCountsOnceWhateverTheRetries) {
  const auto a = user("ana"), b = user("bob");
  ASSERT_EQ(store().record_match("m1", {tally(a, true, 16), tally(b, false, -16)}), RecordResult::recorded);
  // The same match again (a retry, or another node that took it over), even with other figures.
  EXPECT_EQ(store().record_match("m1", {tally(a, true, 16), tally(b, false, -16)}), RecordResult::already_recorded);
  // Both the result and the set of players differ here, so only the match id can mark it as a
  // repeat. The ratings below stay at 1000 + 16 and 1000 - 16.
  EXPECT_EQ(store().record_match("m1", {tally(a, false, -99)}), RecordResult::already_recorded);
  EXPECT_EQ(store().user_by_id(a)->elo, 1016);
  EXPECT_EQ(store().user_by_id(b)->elo, 984);
  auto s = store().stats(a);
  EXPECT_EQ(s.played, 1);
  EXPECT_EQ(s.wins, 1);
  EXPECT_EQ(s.quick_played, 1);
  EXPECT_EQ(s.goals, 4);
  EXPECT_EQ(s.saves, 3);
  EXPECT_EQ(s.zones, (std::array<int, 6>{1, 0, 2, 0, 1, 1}));
  EXPECT_EQ(store().stats(b).wins, 0);

  ASSERT_EQ(store().record_match("m2", {tally(a, true, 10)}), RecordResult::recorded);
  ASSERT_EQ(store().record_match("m3", {tally(a, false, -10)}), RecordResult::recorded);
  // Two wins bring the streak to 2, then the loss resets it to 0 while the best stays 2. The
  // rating goes 1016, 1026, 1016.
  s = store().stats(a);
  EXPECT_EQ(s.played, 3);
  EXPECT_EQ(s.streak, 0);
  EXPECT_EQ(s.best_streak, 2);
  EXPECT_EQ(store().user_by_id(a)->elo, 1016);

  // Matches are told apart by id alone, so an empty id is rejected by an exception rather than by
  // a result code.
  EXPECT_THROW(store().record_match("", {tally(a, true, 10)}), std::invalid_argument);
  // A player deleted before the record lands is skipped; the other still counts.
  EXPECT_EQ(store().record_match("m4", {tally(987654, true, 10), tally(b, false, -10)}), RecordResult::recorded);
  EXPECT_EQ(store().stats(b).played, 2);
  // The ids survive a restart: an old match recorded again is still a no-op.
  store_ = open();
  // This handle was opened after m2 was recorded, so the repeat can only be recognised from the
  // database, not from anything the old handle kept in memory.
  EXPECT_EQ(store().record_match("m2", {tally(a, true, 10)}), RecordResult::already_recorded);
  EXPECT_EQ(store().stats(a).played, 3);
}

// Match ends written as one transaction count as each would alone, in their order.
TEST_P(StoreTest, MatchEndsWrittenTogetherCountAsEachAlone) {
  const auto a = user("ana"), b = user("bob");
  ASSERT_EQ(store().record_match("m1", {tally(a, true, 16), tally(b, false, -16)}), RecordResult::recorded);
  // The deltas of 99 belong to records that must not count, so if either slipped through, the
  // rating check below would show it.
  const std::vector<MatchRecord> batch{{"m2", {tally(a, true, 10), tally(b, false, -10)}},
                                       {"m1", {tally(a, true, 99)}},  // recorded before
                                       {"m2", {tally(a, true, 99)}},  // twice in the batch
                                       {"m3", {tally(a, false, -5), tally(b, true, 5)}}};
  std::vector<RecordResult> out;
  // A false return means the store does not take batches and has left the data alone, so the
  // caller has to record the matches one by one.
  const bool together = store().record_matches(batch, out);
  if (GetParam() == Backend::postgresql) {
    EXPECT_FALSE(together) << "PostgreSQL records one match at a time";
    EXPECT_EQ(store().stats(a).played, 1) << "a store that answers false writes nothing";
    return;
  }
  ASSERT_TRUE(together);
  using R = RecordResult;
  EXPECT_EQ(out, (std::vector<R>{R::recorded, R::already_recorded, R::already_recorded, R::recorded}));
  // Ana goes 1016, 1026, 1021 and bob 984, 974, 979. Ana's win in m2 before the loss in m3 gives a
  // best streak of 2 and a current one of 0, which also shows that the batch was applied in order.
  const auto s = store().stats(a);
  EXPECT_EQ(s.played, 3);
  EXPECT_EQ(s.streak, 0);
  EXPECT_EQ(s.best_streak, 2);
  EXPECT_EQ(store().user_by_id(a)->elo, 1021);
  EXPECT_EQ(store().user_by_id(b)->elo, 979);
  EXPECT_EQ(store().stats(b).wins, 1);
  // A batch with a bad record writes none of it.
  EXPECT_THROW(store().record_matches({{"m4", {tally(a, true, 1)}}, {"", {tally(a, true, 1)}}}, out),
               std::invalid_argument);
  EXPECT_EQ(store().stats(a).played, 3);
  EXPECT_EQ(store().record_match("m4", {tally(a, true, 1)}), RecordResult::recorded);
}

TEST_P(StoreTest, NodesRecordingTheSameMatchesAtOnceCountEachOnce) {
  const auto a = user("ana"), b = user("bob");
  constexpr int NODES = 4, MATCHES = 12;
  // Each thread gets a store handle of its own, so the nodes meet only in the database, as
  // separate servers would.
  std::vector<std::unique_ptr<Store>> nodes;
  for (int i = 0; i < NODES; ++i) nodes.push_back(open());
  std::atomic<int> recorded{0}, repeated{0}, failed{0};
  std::vector<std::thread> threads;
  for (int n = 0; n < NODES; ++n)
    threads.emplace_back([&, n] {
      std::vector<int> order(MATCHES);
      for (int i = 0; i < MATCHES; ++i) order[static_cast<std::size_t>(i)] = i;
      // Seeding with the node number gives each node its own order, repeatable from run to run
      // with the same library, so different nodes reach the same match at different moments.
      std::shuffle(order.begin(), order.end(), std::mt19937(static_cast<unsigned>(n)));
      for (int m : order) {
        // Half the matches name the players the other way round: locks taken in any order.
        std::vector<MatchTally> t{tally(a, true, 3), tally(b, false, -3)};
        // Odd matches list bob first. A store that locked rows in the order given could have two
        // transactions each waiting for the other's row.
        if (m % 2) std::swap(t[0], t[1]);
        // An exception leaving a thread function would end the whole process, so it is counted
        // here and checked after the join.
        try {
          (nodes[static_cast<std::size_t>(n)]->record_match("race-" + std::to_string(m), t) == RecordResult::recorded
               ? recorded
               : repeated)++;
        } catch (const std::exception&) {
          ++failed;
        }
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failed, 0);
  // Of the 4 attempts at each match one records and three repeat, giving 12 and 36. With 3 points
  // a match, ana ends at 1036 and bob at 964.
  EXPECT_EQ(recorded, MATCHES);
  EXPECT_EQ(repeated, MATCHES * (NODES - 1));
  EXPECT_EQ(store().stats(a).played, MATCHES);
  EXPECT_EQ(store().stats(b).played, MATCHES);
  EXPECT_EQ(store().user_by_id(a)->elo, 1000 + 3 * MATCHES);
  EXPECT_EQ(store().user_by_id(b)->elo, 1000 - 3 * MATCHES);
}

TEST_P(StoreTest, LeaderboardOrderAndPlaces) {
  // Declarators are initialised from left to right, so bob's account is older than cid's; the tie
  // at 1000 below depends on that.
  const auto a = user("ana"), b = user("bob"), c = user("cid"), nameless = user("x", false), banned = user("eve");
  // The account banned next reaches 1500 and would lead the board, so the places checked below
  // also show that a banned player takes up no rank.
  ASSERT_EQ(store().record_match("m1", {tally(a, true, 50), tally(banned, true, 500)}), RecordResult::recorded);
  ASSERT_EQ(store().set_banned(banned, true), StoreResult::ok);
  auto top = store().top_players(10);
  ASSERT_EQ(top.size(), 3u) << "no nameless, no banned players";
  EXPECT_EQ(top[0].id, a);
  EXPECT_EQ(top[0].elo, 1050);
  EXPECT_EQ(top[1].id, b) << "a tie goes to the older account";
  EXPECT_EQ(top[2].id, c);
  EXPECT_EQ(top[2].username, "cid");
  EXPECT_EQ(store().top_players(2).size(), 2u);
  EXPECT_EQ(store().global_rank(a), 1);
  EXPECT_EQ(store().global_rank(c), 3);
  EXPECT_FALSE(store().global_rank(nameless));
  EXPECT_FALSE(store().global_rank(987654));
}

TEST_P(StoreTest, FriendRequestsCrossAcceptAndStayBounded) {
  const auto a = user("ana"), b = user("bob"), c = user("cid"), d = user("dan"), e = user("eli");
  EXPECT_EQ(store().friend_request(a, b, 10), FriendResult::requested);
  EXPECT_EQ(store().friend_request(a, b, 10), FriendResult::already_requested);
  EXPECT_FALSE(store().are_friends(a, b));
  EXPECT_EQ(store().friend_request(b, a, 10), FriendResult::accepted) << "crossing requests make friends";
  EXPECT_TRUE(store().are_friends(a, b));
  EXPECT_TRUE(store().are_friends(b, a));
  EXPECT_EQ(store().friend_request(a, b, 10), FriendResult::already_friends);

  // Ana now has a friend and an unanswered request at the same time, so the lists below show that
  // friends_of() keeps the two apart.
  EXPECT_EQ(store().friend_request(c, a, 10), FriendResult::requested);
  auto la = store().friends_of(a);
  ASSERT_EQ(la.friends.size(), 1u);
  EXPECT_EQ(la.friends[0].id, b);
  ASSERT_EQ(la.incoming.size(), 1u);
  EXPECT_EQ(la.incoming[0].username, "cid");
  ASSERT_EQ(store().friends_of(c).outgoing.size(), 1u);
  // The first argument is the side that accepts and the second the one that asked; cid asked, so
  // only ana's call can succeed.
  EXPECT_FALSE(store().friend_accept(c, a)) << "only the asked side accepts";
  EXPECT_TRUE(store().friend_accept(a, c));
  EXPECT_FALSE(store().friend_accept(a, c));
  EXPECT_EQ(store().friends_of(a).friends.size(), 2u);
  // Either side may end a friendship, here the one that asked. It is gone for both, so ana's own
  // removal finds nothing and returns false.
  EXPECT_TRUE(store().friend_remove(c, a));
  EXPECT_FALSE(store().friend_remove(a, c));
  EXPECT_FALSE(store().are_friends(a, c));

  // With a limit of 1, this unanswered request already fills both sides. Dan's next request fails
  // on his own count. Cid has no ties left after the removal above, so the last refusal can only
  // come from eli's incoming request.
  EXPECT_EQ(store().friend_request(d, e, 1), FriendResult::requested);
  EXPECT_EQ(store().friend_request(d, c, 1), FriendResult::too_many);
  EXPECT_EQ(store().friend_request(c, e, 1), FriendResult::too_many) << "the bound holds for the asked side too";
}

// Runs each test once per backend. The lambda supplies the last part of the test name, which
// GoogleTest requires to be unique and made of letters, digits or underscores, so a test filter
// can pick one backend.
INSTANTIATE_TEST_SUITE_P(Stores, StoreTest, ::testing::Values(Backend::sqlite, Backend::postgresql),
                         [](const auto& info) { return info.param == Backend::sqlite ? "SQLite" : "PostgreSQL"; });

}  // namespace
