// The queue of match records waiting for the database.
#include "record_retry.hpp"
#include "log.hpp"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace zp::server {
namespace {
// Each compaction writes out the whole remaining queue, so the interval weighs that cost against
// the records a restart would send again. A run of 600 records compacts after 256, after 512 and
// at the end.
constexpr std::size_t JOURNAL_COMPACT_EVERY = 256;
}  // namespace

RecordRetryStore::RecordRetryStore(std::unique_ptr<Store> inner, RecordRetryOptions opt)
    : ForwardingStore(std::move(inner)), opt_(std::move(opt)) {
  if (!opt_.journal.empty()) {
    journal_ = std::make_unique<RecordJournal>(opt_.journal);
    std::size_t skipped = 0;
    auto found = journal_->load(skipped);
    const auto n = found.size();
    // enqueue needs mu_, but no other thread can reach this object yet. max_queued is not applied
    // here: what the journal holds is taken back in full.
    for (auto& r : found) enqueue(std::move(r));
    if (n || skipped) {
      log::write(skipped ? log::Level::warn : log::Level::info, "match_records_replayed",
                 {{"records", n}, {"skipped_lines", skipped}, {"journal", opt_.journal.string()}},
                 std::to_string(n) + " match records from " + opt_.journal.string() + " wait for the database" +
                     (skipped ? " (" + std::to_string(skipped) + " unreadable lines skipped)" : ""));
      compact_journal();  // the unreadable lines go
    }
  }
  // Started last, once the queue is filled, since the thread uses the members right away.
  thread_ = std::thread([this] { retry_loop(); });
}

// Setting the flag under mu_ keeps the thread from missing it between its check and its wait. The
// join waits for a retry pass under way, which goes on until the queue is empty or a write fails.
RecordRetryStore::~RecordRetryStore() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

std::size_t RecordRetryStore::queued() const {
  std::lock_guard lock(mu_);
  return queue_.size();
}

// Tries the database directly when nothing waits, and otherwise journals and queues the record.
// Where locks nest, the order is write_mu_, journal_mu_, mu_; another order could deadlock with
// the retry thread.
RecordResult RecordRetryStore::record_match(const std::string& id, const std::vector<MatchTally>& players) {
  if (id.empty()) throw std::invalid_argument("record_match needs a match id");
  // Behind records already waiting, a new one waits too: a player's matches are then
  // written in the order they ended (streaks depend on it), and a match end does not
  // wait out a connect timeout while the database is known to be away.
  std::string why = "records are waiting for the database";
  {
    std::lock_guard lock(mu_);
    // An empty reason means the direct write may be tried; any text left here sends the record to
    // the queue and ends up in its log line.
    if (queue_.empty()) why.clear();
  }
  if (why.empty()) {
    try {
      return in_->record_match(id, players);
    } catch (const std::invalid_argument&) {
      throw;  // a bad call, not a database away
    } catch (const std::exception& e) {
      why = e.what();
    }
  }
  {
    std::size_t n = 0;
    {
      std::lock_guard journal(journal_mu_);
      {
        std::lock_guard lock(mu_);
        // Checked before the append, so a refused record leaves nothing on disk. journal_mu_ keeps
        // other calls from adding records until this one is queued, so the limit still holds then.
        if (queue_.size() >= opt_.max_queued)
          throw std::runtime_error("match record not written and the retry queue is full: " + why);
      }
      // Only a record on disk may be answered `recorded`: the process can die before
      // the database is back.
      if (journal_) {
        try {
          journal_->append({id, players});
        } catch (const std::exception& e) {
          log::write(log::Level::error, "match_record_not_journaled", {{"match", id}, {"error", e.what()}},
                     "match " + id + " not recorded (" + why + ") and not kept: " + e.what());
          throw std::runtime_error("match record not written (" + why + ") and not journaled: " + e.what());
        }
      }
      std::lock_guard lock(mu_);
      enqueue({id, players});
      n = queue_.size();
    }
    log::write(log::Level::warn, "match_record_queued", {{"match", id}, {"queued", n}, {"error", why}},
               "match " + id + " not recorded yet (" + why + "): kept for a retry");
    wake_.notify_all();
    return RecordResult::recorded;
  }
}

bool RecordRetryStore::record_matches(const std::vector<MatchRecord>& batch, std::vector<RecordResult>& out) {
  {
    std::lock_guard lock(mu_);
    if (!queue_.empty()) return false;  // behind the queue, in order
  }
  try {
    return ForwardingStore::record_matches(batch, out);
  } catch (const std::invalid_argument&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
}

// The count is kept apart from the rating sum because changes can cancel out: +8 and -8 leave a
// sum of 0 with two records still waiting.
void RecordRetryStore::enqueue(Pending item) {
  for (const auto& p : item.players) {
    elo_pending_[p.user_id] += p.elo_delta;
    ++records_pending_[p.user_id];
  }
  queue_.push_back(std::move(item));
}

void RecordRetryStore::compact_journal() {
  if (!journal_) return;
  std::lock_guard journal(journal_mu_);
  std::vector<Pending> left;
  {
    std::lock_guard lock(mu_);
    // Copied so that mu_ is free during the disk write; only journal_mu_ stays held, which holds
    // up other appends but not readers of the queue.
    left.assign(queue_.begin(), queue_.end());
  }
  try {
    journal_->rewrite(left);
  } catch (const std::exception& e) {
    // The file keeps records already written as well; the next start finds them
    // recorded and counts them once.
    log::write(log::Level::warn, "record_journal_not_compacted", {{"error", e.what()}}, e.what());
  }
}

// The first read takes no write lock, so players with nothing queued do not wait for a retry in
// progress.
template <class Read>
std::optional<UserRow> RecordRetryStore::with_pending(Read read) {
  auto pending = [this](const std::optional<UserRow>& row) {
    std::lock_guard lock(mu_);
    return row && records_pending_.contains(row->id);
  };
  auto row = read();
  if (!pending(row)) return row;
  // Read again with no retry in flight, and add what is still queued.
  std::lock_guard write(write_mu_);
  // The first row cannot be used: with 1200 stored and +12 queued, a retry may have stored 1212
  // before its record left the queue, and adding the change again would show 1224. Under write_mu_
  // the result is 1212 whether the record is still queued or already written.
  row = read();
  if (row) {
    std::lock_guard lock(mu_);
    if (auto e = elo_pending_.find(row->id); e != elo_pending_.end()) row->elo += e->second;
  }
  return row;
}

std::optional<UserRow> RecordRetryStore::user_by_id(std::int64_t id) {
  return with_pending([&] { return in_->user_by_id(id); });
}

std::optional<UserRow> RecordRetryStore::user_by_email(const std::string& e) {
  return with_pending([&] { return in_->user_by_email(e); });
}

// True when the front record has left the queue, false when the queue is empty or the database
// failed, which ends the caller's loop.
bool RecordRetryStore::write_front() {
  Pending item;
  {
    std::lock_guard lock(mu_);
    if (queue_.empty()) return false;
    // A copy, so that mu_ is not held during the database call and new records can still be
    // queued.
    item = queue_.front();
  }
  try {
    const auto r = in_->record_match(item.match_id, item.players);
    log::write(log::Level::info, "match_record_retried",
               {{"match", item.match_id}, {"result", r == RecordResult::recorded ? "recorded" : "already_recorded"}},
               "match " + item.match_id + " recorded on retry");
  } catch (const std::invalid_argument&) {
    // Cannot happen for a record taken once; dropped rather than retried for ever.
  } catch (const std::exception&) {
    return false;
  }
  std::lock_guard lock(mu_);
  // Still the record copied above: enqueue adds only at the back, and removals happen only here,
  // under write_mu_.
  queue_.pop_front();
  for (const auto& p : item.players) {
    elo_pending_[p.user_id] -= p.elo_delta;
    // Both entries go with the last record, since with_pending takes the mere presence of a count
    // as a sign of waiting records.
    if (--records_pending_[p.user_id] == 0) {
      records_pending_.erase(p.user_id);
      elo_pending_.erase(p.user_id);
    }
  }
  return true;
}

// With the default options the waits after repeated failures run 250, 500, 1000 and so on to 8000,
// then 15000 ms, as 16000 is over the maximum.
void RecordRetryStore::retry_loop() {
  int backoff = opt_.first_retry_ms;
  std::unique_lock lock(mu_);
  while (!stopping_) {
    if (queue_.empty()) {
      backoff = opt_.first_retry_ms;
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      continue;
    }
    // Only a stop cuts this wait short. A newly queued record also wakes the thread, but the
    // condition sends it back to sleep, so a busy server does not defeat the backoff.
    wake_.wait_for(lock, std::chrono::milliseconds(backoff), [&] { return stopping_; });
    if (stopping_) break;
    // write_front and compact_journal lock mu_ themselves, and it is not recursive.
    lock.unlock();
    bool progress = false;
    {
      std::lock_guard write(write_mu_);
      // The journal is rewritten now and then in a long run, not after every record.
      for (std::size_t written = 1; write_front(); ++written) {
        progress = true;
        if (written % JOURNAL_COMPACT_EVERY == 0) compact_journal();
      }
      if (progress) compact_journal();
    }
    lock.lock();
    // One record written is enough to start again from the short wait, even if a later one in the
    // same pass failed.
    backoff = progress ? opt_.first_retry_ms : std::min(backoff * 2, opt_.max_retry_ms);
  }
}

// The budget covers both the wait for a running retry and the writes. It is checked before each
// write, so one already begun may run past it.
std::size_t RecordRetryStore::flush(std::chrono::milliseconds budget) {
  const auto until = std::chrono::steady_clock::now() + budget;
  {
    std::unique_lock write(write_mu_, std::defer_lock);
    // If the retry thread keeps the lock for the whole budget, nothing is written here and the
    // records left are only logged.
    if (write.try_lock_until(until)) {
      bool progress = false;
      while (std::chrono::steady_clock::now() < until && write_front()) progress = true;
      if (progress) compact_journal();
    }
  }
  std::lock_guard lock(mu_);
  for (const auto& item : queue_) {
    nlohmann::json players = nlohmann::json::array();
    for (const auto& p : item.players)
      players.push_back({{"user", p.user_id},
                         {"won", p.won},
                         {"quick", p.quick},
                         {"elo_delta", p.elo_delta},
                         {"shots", p.shots},
                         {"goals", p.goals},
                         {"keeps", p.keeps},
                         {"saves", p.saves}});
    // With a journal the record is still on disk and the constructor queues it again; without one
    // this log line is all that remains, hence the error level and the figures.
    if (journal_)
      log::write(log::Level::warn, "match_record_journaled", {{"match", item.match_id}, {"players", players}},
                 "match " + item.match_id + " not recorded before the stop: it waits in " + opt_.journal.string() +
                     " for the next start");
    else
      log::write(log::Level::error, "match_record_lost", {{"match", item.match_id}, {"players", players}},
                 "match " + item.match_id + " could not be recorded before the stop");
  }
  return queue_.size();
}

}  // namespace zp::server
