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
class AwayStore final : public ForwardingStore {
 public:
  AwayStore(const std::filesystem::path& dir, const std::atomic<bool>& away)
      : ForwardingStore(open_sqlite_store(dir.string())), away_(away) {}
  RecordResult record_match(const std::string& id, const std::vector<MatchTally>& p) override {
    if (away_) throw std::runtime_error("database is away");
    return in_->record_match(id, p);
  }

 private:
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
