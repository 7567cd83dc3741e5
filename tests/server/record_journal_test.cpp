// Match records queued while the database is away are journaled: a new process writes
// them once, a torn last line is skipped, and a journal that cannot be written is a failure.
#include "server/record_retry.hpp"
#include "server/store.hpp"
#include "server/test_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

using namespace zp::server;

namespace {

// The real SQLite store, whose record_match fails while `away` is set.
class AwayStore final : public Store {
 public:
  AwayStore(const std::filesystem::path& dir, const std::atomic<bool>& away)
      : in_(open_sqlite_store(dir.string())), away_(away) {}
  StoreResult create_user(const std::string& e, const std::string& h, std::int64_t now, std::int64_t& id) override {
    return in_->create_user(e, h, now, id);
  }
  std::optional<UserRow> user_by_id(std::int64_t id) override { return in_->user_by_id(id); }
  std::optional<UserRow> user_by_email(const std::string& e) override { return in_->user_by_email(e); }
  std::optional<std::int64_t> user_by_username(const std::string& n) override { return in_->user_by_username(n); }
  StoreResult set_username(std::int64_t id, const std::string& n, std::int64_t now) override {
    return in_->set_username(id, n, now);
  }
  StoreResult update_profile(std::int64_t id, const std::optional<std::string>& k,
                             const std::optional<std::string>& l) override {
    return in_->update_profile(id, k, l);
  }
  StoreResult delete_user(std::int64_t id) override { return in_->delete_user(id); }
  StoreResult set_banned(std::int64_t id, bool b) override { return in_->set_banned(id, b); }
  void add_token(const std::string& d, std::int64_t uid, std::int64_t now) override { in_->add_token(d, uid, now); }
  std::optional<TokenOwner> user_for_token(const std::string& d, std::int64_t now, std::int64_t idle,
                                           bool touch) override {
    return in_->user_for_token(d, now, idle, touch);
  }
  bool revoke_token(const std::string& d) override { return in_->revoke_token(d); }
  RecordResult record_match(const std::string& id, const std::vector<MatchTally>& p) override {
    if (away_) throw std::runtime_error("database is away");
    return in_->record_match(id, p);
  }
  StatsRow stats(std::int64_t id) override { return in_->stats(id); }
  std::vector<RankRow> top_players(int limit) override { return in_->top_players(limit); }
  std::optional<int> global_rank(std::int64_t id) override { return in_->global_rank(id); }
  FriendResult friend_request(std::int64_t f, std::int64_t t, int m) override { return in_->friend_request(f, t, m); }
  bool friend_accept(std::int64_t me, std::int64_t o) override { return in_->friend_accept(me, o); }
  bool friend_remove(std::int64_t me, std::int64_t o) override { return in_->friend_remove(me, o); }
  bool are_friends(std::int64_t a, std::int64_t b) override { return in_->are_friends(a, b); }
  FriendLists friends_of(std::int64_t id) override { return in_->friends_of(id); }

 private:
  std::unique_ptr<Store> in_;
  const std::atomic<bool>& away_;
};

// A data folder with two players, and "processes" on it: each a RecordRetryStore of its
// own over a new connection, gone without a flush as a killed process is.
struct Rig {
  std::filesystem::path dir = zp::test::temp_dir("journal");
  std::filesystem::path journal = record_journal_path(dir, "");
  std::atomic<bool> away{false};
  std::int64_t a = 0, b = 0;
  std::vector<MatchTally> match;

  Rig() {
    auto s = open_sqlite_store(dir.string());
    s->create_user("ana@example.com", "h", 1, a);
    s->create_user("bob@example.com", "h", 1, b);
    match = {{a, true, false, 5, 3, 2, 2, {1, 0, 2, 0, 0, 0}, 12}, {b, false, false, 5, 2, 3, 2, {}, -12}};
  }
  ~Rig() { std::filesystem::remove_all(dir); }
  // No retry falls due within a test: only flush writes.
  std::unique_ptr<RecordRetryStore> process(std::filesystem::path j = {}) {
    return std::make_unique<RecordRetryStore>(std::make_unique<AwayStore>(dir, away),
                                              RecordRetryOptions{100, 60000, 60000, j.empty() ? journal : j});
  }
  std::vector<std::string> journaled() {
    std::size_t skipped = 0;
    std::vector<std::string> ids;
    for (const auto& r : RecordJournal(journal).load(skipped)) ids.push_back(r.match_id);
    return ids;
  }
};

TEST(RecordJournal, RecordsQueuedWhileTheDatabaseIsAwayAreWrittenOnceByTheNextProcess) {
  Rig rig;
  rig.away = true;
  {
    auto p = rig.process();
    ASSERT_EQ(p->record_match("m1", rig.match), RecordResult::recorded);
    ASSERT_EQ(p->record_match("m2", rig.match), RecordResult::recorded);
    EXPECT_EQ(rig.journaled(), (std::vector<std::string>{"m1", "m2"})) << "on disk before `recorded`";
    std::size_t skipped = 0;
    const auto first = RecordJournal(rig.journal).load(skipped).at(0);
    ASSERT_EQ(first.players.size(), 2u);
    EXPECT_EQ(first.players[0].user_id, rig.a);
    EXPECT_EQ(first.players[0].zones, (std::array<int, 6>{1, 0, 2, 0, 0, 0}));
    EXPECT_EQ(first.players[1].elo_delta, -12);
    EXPECT_EQ(first.players[1].keeps, 3);
  }
  const auto stale = rig.dir / "stale.journal";
  std::filesystem::copy_file(rig.journal, stale);

  rig.away = false;
  {
    auto p = rig.process();
    EXPECT_EQ(p->queued(), 2u) << "replayed at construction";
    EXPECT_EQ(p->user_by_id(rig.a)->elo, 1024) << "the queued changes are shown";
    EXPECT_EQ(p->flush(std::chrono::milliseconds(8000)), 0u);
    EXPECT_FALSE(std::filesystem::exists(rig.journal)) << "written records leave the journal";
  }
  auto db = open_sqlite_store(rig.dir.string());
  EXPECT_EQ(db->stats(rig.a).played, 2);
  EXPECT_EQ(db->stats(rig.a).goals, 6);
  EXPECT_EQ(db->user_by_id(rig.b)->elo, 976);

  // Killed after the database took them but before the journal was rewritten: they
  // come back, and count once.
  std::filesystem::rename(stale, rig.journal);
  {
    auto p = rig.process();
    EXPECT_EQ(p->flush(std::chrono::milliseconds(8000)), 0u);
    EXPECT_FALSE(std::filesystem::exists(rig.journal));
  }
  EXPECT_EQ(db->stats(rig.a).played, 2);
  EXPECT_EQ(db->user_by_id(rig.a)->elo, 1024);
}

TEST(RecordJournal, ATornLastLineIsSkippedAndLaterRecordsStillRead) {
  Rig rig;
  rig.away = true;
  {
    auto p = rig.process();
    p->record_match("m1", rig.match);
    p->record_match("m2", rig.match);
  }
  // Power lost in the middle of the second line.
  std::filesystem::resize_file(rig.journal, std::filesystem::file_size(rig.journal) - 20);
  {
    auto p = rig.process();
    EXPECT_EQ(p->queued(), 1u);
    EXPECT_EQ(rig.journaled(), (std::vector<std::string>{"m1"}));
    EXPECT_EQ(p->record_match("m3", rig.match), RecordResult::recorded);
  }
  // And a torn tail the start-up did not clean up (it could not rewrite the file): the
  // next append still starts a line of its own.
  std::ofstream(rig.journal, std::ios::app) << R"({"match":"m9","play)";
  RecordJournal(rig.journal).append({"m4", rig.match});
  EXPECT_EQ(rig.journaled(), (std::vector<std::string>{"m1", "m3", "m4"}));
  rig.away = false;
  auto p = rig.process();
  EXPECT_EQ(p->flush(std::chrono::milliseconds(8000)), 0u);
  EXPECT_EQ(p->stats(rig.a).played, 3);
}

TEST(RecordJournal, AJournalThatCannotBeWrittenIsAFailureNotASuccess) {
  Rig rig;
  // Its folder is a file: no user, root included, can create it.
  std::ofstream(rig.dir / "plain") << "x";
  const auto bad = rig.dir / "plain" / "match-records.journal";
  auto p = rig.process(bad);
  EXPECT_EQ(p->record_match("m1", rig.match), RecordResult::recorded) << "with the database up it is not needed";
  rig.away = true;
  EXPECT_THROW(p->record_match("m2", rig.match), std::runtime_error);
  EXPECT_EQ(p->queued(), 0u);
  EXPECT_EQ(p->user_by_id(rig.a)->elo, 1012) << "nothing is shown that will not be stored";
  rig.away = false;
  EXPECT_EQ(p->record_match("m2", rig.match), RecordResult::recorded) << "the game may try again";
  EXPECT_EQ(p->stats(rig.a).played, 2);
}

}  // namespace
