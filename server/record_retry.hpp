#pragma once
// Match records that the database could not take (it was away) are kept here and written
// later. record_match is idempotent by match id, so a record written twice counts once.
#include "record_journal.hpp"
#include "store.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace zp::server {

struct RecordRetryOptions {
  std::size_t max_queued = 10000;  // records kept at most; past it a failure is reported
  int first_retry_ms = 250;        // doubled after every failed retry
  int max_retry_ms = 15000;
  // Where queued records are kept on disk as well (empty: in memory only). Records found
  // there at construction are queued again, for a process killed while they waited.
  std::filesystem::path journal;
};

// Forwards every call; a record_match that fails is queued (and journaled) and answers
// `recorded`, and a thread retries the queue with backoff until the database answers. Until then the
// ratings it reads are shown with the queued changes added, as they will be stored.
class RecordRetryStore final : public ForwardingStore {
 public:
  // Throws std::runtime_error when the journal is there but cannot be read.
  explicit RecordRetryStore(std::unique_ptr<Store> inner, RecordRetryOptions opt = {});
  ~RecordRetryStore() override;  // stops retrying; call flush first to write what is left

  // One more try of every queued record within `budget`; those still unwritten are
  // logged (match id and figures, nothing secret). Returns how many are left.
  std::size_t flush(std::chrono::milliseconds budget);
  std::size_t queued() const;

  std::optional<UserRow> user_by_id(std::int64_t id) override;
  std::optional<UserRow> user_by_email(const std::string& e) override;
  RecordResult record_match(const std::string& id, const std::vector<MatchTally>& p) override;
  // As one transaction only while nothing waits; a batch that fails writes nothing and is
  // answered false, so that each record takes record_match's way (its retry, its journal).
  bool record_matches(const std::vector<MatchRecord>& batch, std::vector<RecordResult>& out) override;

 private:
  using Pending = QueuedRecord;
  void enqueue(Pending item);  // under mu_
  void compact_journal();
  template <class Read>
  std::optional<UserRow> with_pending(Read read);
  bool write_front();  // under write_mu_
  void retry_loop();

  RecordRetryOptions opt_;
  std::unique_ptr<RecordJournal> journal_;
  // Held across a journal write and the queue change it stands for, so a rewrite of the
  // file from the queue never drops a record appended meanwhile.
  std::mutex journal_mu_;
  // write_mu_ is held across a retry's write and by reads of a player with queued
  // records, so a read never sees a record both stored and still queued.
  std::timed_mutex write_mu_;
  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::deque<Pending> queue_;
  std::unordered_map<std::int64_t, int> elo_pending_, records_pending_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace zp::server
