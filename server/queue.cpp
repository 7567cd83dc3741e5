/*
 * Pairs players for a quick game from a list held in memory, and offers a robot to one who waits
 * too long. A join takes a waiting player out as the opponent or adds the caller to the list.
 * due_offers marks an offer on the entry but leaves it in place, so the player can still be paired
 * until take_offer or leave removes it.
 */
#include "queue.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace zp::server {

// Each bound belongs to the level above it: 999 is easy, 1000 and 1299 are medium, 1300 is hard.
// The views point at literals, so they stay valid.
std::string_view robot_level_for(int elo) {
  if (elo < 1000) return "easy";
  if (elo < 1300) return "medium";
  return "hard";
}

namespace {

struct Entry {
  std::int64_t uid = 0;
  int elo = 1000;
  std::int64_t since = 0;
  std::string offered;  // the robot level offered, once offered
  bool again = false;   // queued again since: the offer may have gone to a lost connection
};

class LocalQueue final : public QuickQueue {
 public:
  std::optional<std::int64_t> join(std::int64_t uid, int elo, std::int64_t now) override {
    std::lock_guard lock(mu_);
    if (auto it = find(uid); it != q_.end()) {
      it->again = !it->offered.empty();
      return std::nullopt;
    }
    auto best = q_.end();
    for (auto it = q_.begin(); it != q_.end(); ++it)
      if (best == q_.end() || std::abs(it->elo - elo) < std::abs(best->elo - elo)) best = it;
    if (best != q_.end()) {
      const auto other = best->uid;
      q_.erase(best);
      return other;
    }
    // Reached only when the list is empty, since anyone waiting would have been paired above.
    q_.push_back(Entry{uid, elo, now, {}});
    return std::nullopt;
  }
  bool leave(std::int64_t uid) override {
    std::lock_guard lock(mu_);
    return std::erase_if(q_, [&](const Entry& e) { return e.uid == uid; }) > 0;
  }
  bool contains(std::int64_t uid) const override {
    std::lock_guard lock(mu_);
    return std::any_of(q_.begin(), q_.end(), [&](const Entry& e) { return e.uid == uid; });
  }
  std::optional<std::string> take_offer(std::int64_t uid) override {
    std::lock_guard lock(mu_);
    auto it = find(uid);
    if (it == q_.end() || it->offered.empty()) return std::nullopt;
    std::string level = std::move(it->offered);
    q_.erase(it);
    return level;
  }
  std::vector<std::pair<std::int64_t, std::string>> due_offers(std::int64_t now, int wait_ms) override {
    std::lock_guard lock(mu_);
    std::vector<std::pair<std::int64_t, std::string>> out;
    for (auto& e : q_)
      if (e.offered.empty() && now - e.since >= wait_ms) {
        e.offered = std::string(robot_level_for(e.elo));
        out.emplace_back(e.uid, e.offered);
      } else if (e.again) {
        e.again = false;
        out.emplace_back(e.uid, e.offered);
      }
    return out;
  }
  std::size_t size() const override {
    std::lock_guard lock(mu_);
    return q_.size();
  }

 private:
  // Call with mu_ held; the iterator is good only until the vector changes.
  std::vector<Entry>::iterator find(std::int64_t uid) {
    return std::find_if(q_.begin(), q_.end(), [&](const Entry& e) { return e.uid == uid; });
  }
  mutable std::mutex mu_;
  std::vector<Entry> q_;
};

}  // namespace

std::unique_ptr<QuickQueue> make_local_queue() { return std::make_unique<LocalQueue>(); }

}  // namespace zp::server
