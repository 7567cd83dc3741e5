// The store's hot calls on SQLite and on a real PostgreSQL on loopback: the token check
// every REST call makes, and a finished match's record. PostgreSQL comes from the tests'
// cluster script; where it cannot start, its cases report an error and the rest runs.
#include "server/record_journal.hpp"
#include "server/store.hpp"
#include "support/postgres.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>

namespace {

using namespace zp::server;

enum Backend { SQLITE = 0, POSTGRES = 1 };

// One database per backend for the whole run, shared by the threads of a case.
struct Db {
  std::unique_ptr<Store> store;
  std::int64_t a = 0, b = 0;
  std::string error;
};

Db& db(Backend which) {
  static std::mutex mu;
  static Db dbs[2];
  std::lock_guard lock(mu);
  Db& d = dbs[which];
  if (d.store || !d.error.empty()) return d;
  try {
    if (which == SQLITE) {
      std::random_device rd;
      const auto dir = std::filesystem::temp_directory_path() / ("zp-store-bench-" + std::to_string(rd()));
      d.store = open_sqlite_store(dir.string());
    } else {
      auto& pg = zp::test::PgCluster::shared();
      const auto url = pg.ok() ? pg.new_database() : std::string();
      if (url.empty()) {
        d.error = pg.error();
        return d;
      }
      d.store = open_postgres_store(url, 16);
    }
    d.store->create_user("a@example.com", "h", 1, d.a);
    d.store->create_user("b@example.com", "h", 1, d.b);
    d.store->add_token("bench-token", d.a, 1);
  } catch (const std::exception& e) {
    d.store.reset();
    d.error = e.what();
  }
  return d;
}

void BM_TokenCheck(benchmark::State& state) {
  Db& d = db(static_cast<Backend>(state.range(0)));
  if (!d.store) {
    state.SkipWithError(d.error.c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(d.store->user_for_token("bench-token", 2, 0, false));
  state.SetItemsProcessed(state.iterations());
}

// A won match's tallies for both of the bench's accounts.
std::vector<MatchTally> both_players(const Db& d) {
  return {{d.a, true, true, 5, 3, 5, 2, {1, 0, 1, 0, 1, 0}, 8}, {d.b, false, true, 5, 2, 5, 2, {0, 1, 0, 1, 0, 1}, -8}};
}

void BM_RecordMatch(benchmark::State& state) {
  Db& d = db(static_cast<Backend>(state.range(0)));
  if (!d.store) {
    state.SkipWithError(d.error.c_str());
    return;
  }
  static std::atomic<long> next{0};
  const std::vector<MatchTally> t = both_players(d);
  for (auto _ : state) d.store->record_match("bench-" + std::to_string(next++), t);
  state.SetItemsProcessed(state.iterations());
}

// Match ends written as one transaction (SQLite; range: matches per transaction), per match.
void BM_RecordMatches(benchmark::State& state) {
  Db& d = db(SQLITE);
  if (!d.store) {
    state.SkipWithError(d.error.c_str());
    return;
  }
  static std::atomic<long> next{0};
  const std::vector<MatchTally> t = both_players(d);
  std::vector<MatchRecord> batch(static_cast<std::size_t>(state.range(0)));
  std::vector<RecordResult> out;
  for (auto _ : state) {
    for (auto& m : batch) m = {"bench-b" + std::to_string(next++), t};
    d.store->record_matches(batch, out);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The second write of a match that is already recorded: what a retry or a takeover costs.
void BM_RecordMatchAgain(benchmark::State& state) {
  Db& d = db(static_cast<Backend>(state.range(0)));
  if (!d.store) {
    state.SkipWithError(d.error.c_str());
    return;
  }
  const std::vector<MatchTally> t{{d.a, true, true, 5, 3, 5, 2, {}, 8}};
  d.store->record_match("bench-once", t);
  for (auto _ : state) benchmark::DoNotOptimize(d.store->record_match("bench-once", t));
  state.SetItemsProcessed(state.iterations());
}

// The check of every open socket's token: one statement for the whole set, against one
// query per socket (the base class's fallback), and the change mark read in between.
void BM_OpenSocketCheck(benchmark::State& state) {
  Db& d = db(static_cast<Backend>(state.range(0)));
  if (!d.store) {
    state.SkipWithError(d.error.c_str());
    return;
  }
  static std::mutex mu;
  static std::size_t issued = 0;
  const auto sockets = static_cast<std::size_t>(state.range(1));
  std::vector<std::string> digests;
  for (std::size_t i = 0; i < sockets; ++i) digests.push_back("sock-" + std::to_string(i));
  {
    std::lock_guard lock(mu);
    for (; issued < sockets; ++issued) d.store->add_token("sock-" + std::to_string(issued), d.b, 1);
  }
  const bool per_socket = state.range(2) != 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(per_socket ? d.store->Store::dead_tokens(digests, 2, 0)
                                        : d.store->dead_tokens(digests, 2, 0));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sockets));
}

void BM_ChangeMark(benchmark::State& state) {
  Db& d = db(static_cast<Backend>(state.range(0)));
  if (!d.store) {
    state.SkipWithError(d.error.c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(d.store->outside_change_mark());
}

// While the database is away every finished match is appended to the journal and synced
// before it counts; when records reach the database the file is rewritten whole with
// what still waits (range: records left).
std::filesystem::path journal_file(const char* tag) {
  std::random_device rd;
  return std::filesystem::temp_directory_path() / (std::string("zp-journal-bench-") + tag + std::to_string(rd()));
}
const QueuedRecord JOURNAL_RECORD{
    "bench-match-0123456789abcdef",
    {{1, true, true, 5, 3, 5, 2, {1, 0, 1, 0, 1, 0}, 8}, {2, false, true, 5, 2, 5, 2, {0, 1, 0, 1, 0, 1}, -8}}};

void BM_JournalAppend(benchmark::State& state) {
  const auto file = journal_file("append");
  {
    RecordJournal j(file);
    for (auto _ : state) j.append(JOURNAL_RECORD);
  }
  std::filesystem::remove(file);
  state.SetItemsProcessed(state.iterations());
}

void BM_JournalRewrite(benchmark::State& state) {
  const auto file = journal_file("rewrite");
  const std::vector<QueuedRecord> left(static_cast<std::size_t>(state.range(0)), JOURNAL_RECORD);
  {
    RecordJournal j(file);
    for (auto _ : state) j.rewrite(left);
  }
  std::filesystem::remove(file);
}

void backends(benchmark::internal::Benchmark* b) { b->ArgNames({"pg"})->Arg(SQLITE)->Arg(POSTGRES)->UseRealTime(); }

BENCHMARK(BM_TokenCheck)->Apply(backends)->Threads(1)->Threads(4);
BENCHMARK(BM_RecordMatch)->Apply(backends)->Threads(1)->Threads(4);
BENCHMARK(BM_RecordMatches)->ArgName("batch")->Arg(1)->Arg(8)->Arg(32)->UseRealTime();
BENCHMARK(BM_RecordMatchAgain)->Apply(backends);
BENCHMARK(BM_OpenSocketCheck)
    ->ArgNames({"pg", "sockets", "per_socket"})
    ->Args({SQLITE, 2000, 1})
    ->Args({SQLITE, 2000, 0})
    ->Args({SQLITE, 19000, 0})
    ->Args({POSTGRES, 2000, 1})
    ->Args({POSTGRES, 2000, 0})
    ->Args({POSTGRES, 19000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ChangeMark)->Apply(backends);
BENCHMARK(BM_JournalAppend)->UseRealTime();
BENCHMARK(BM_JournalRewrite)->ArgName("left")->Arg(1)->Arg(256)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
