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
class RecordRetryStore final : public Store {
 public:
  // Throws std::runtime_error when the journal is there but cannot be read.
  explicit RecordRetryStore(std::unique_ptr<Store> inner, RecordRetryOptions opt = {});
  ~RecordRetryStore() override;  // stops retrying; call flush first to write what is left

  // One more try of every queued record within `budget`; those still unwritten are
  // logged (match id and figures, nothing secret). Returns how many are left.
  std::size_t flush(std::chrono::milliseconds budget);
  std::size_t queued() const;

  StoreResult create_user(const std::string& e, const std::string& h, std::int64_t now, std::int64_t& id) override {
    return in_->create_user(e, h, now, id);
  }
  std::optional<UserRow> user_by_id(std::int64_t id) override;
  std::optional<UserRow> user_by_email(const std::string& e) override;
  std::optional<std::int64_t> user_by_username(const std::string& n) override { return in_->user_by_username(n); }
  StoreResult set_username(std::int64_t id, const std::string& n, std::int64_t now) override {
    return in_->set_username(id, n, now);
  }
  StoreResult update_profile(std::int64_t id, const std::optional<std::string>& kit,
                             const std::optional<std::string>& lang) override {
    return in_->update_profile(id, kit, lang);
  }
  StoreResult delete_user(std::int64_t id) override { return in_->delete_user(id); }
  StoreResult set_banned(std::int64_t id, bool b) override { return in_->set_banned(id, b); }
  void add_token(const std::string& d, std::int64_t uid, std::int64_t now) override { in_->add_token(d, uid, now); }
  std::optional<TokenOwner> user_for_token(const std::string& d, std::int64_t now, std::int64_t idle,
                                           bool touch) override {
    return in_->user_for_token(d, now, idle, touch);
  }
  bool revoke_token(const std::string& d) override { return in_->revoke_token(d); }
  std::vector<std::string> dead_tokens(const std::vector<std::string>& d, std::int64_t now,
                                       std::int64_t idle) override {
    return in_->dead_tokens(d, now, idle);
  }
  std::optional<std::uint64_t> outside_change_mark() override { return in_->outside_change_mark(); }
  RecordResult record_match(const std::string& id, const std::vector<MatchTally>& p) override;
  StatsRow stats(std::int64_t id) override { return in_->stats(id); }
  std::vector<RankRow> top_players(int limit) override { return in_->top_players(limit); }
  std::optional<int> global_rank(std::int64_t id) override { return in_->global_rank(id); }
  FriendResult friend_request(std::int64_t f, std::int64_t t, int m) override { return in_->friend_request(f, t, m); }
  bool friend_accept(std::int64_t me, std::int64_t o) override { return in_->friend_accept(me, o); }
  bool friend_remove(std::int64_t me, std::int64_t o) override { return in_->friend_remove(me, o); }
  bool are_friends(std::int64_t a, std::int64_t b) override { return in_->are_friends(a, b); }
  FriendLists friends_of(std::int64_t id) override { return in_->friends_of(id); }

 private:
  using Pending = QueuedRecord;
  void enqueue(Pending item);  // under mu_
  void compact_journal();
  template <class Read>
  std::optional<UserRow> with_pending(Read read);
  bool write_front();  // under write_mu_
  void retry_loop();

  std::unique_ptr<Store> in_;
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
