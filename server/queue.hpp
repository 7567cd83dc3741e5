#pragma once
// The quick-play queue: who waits, since when, and the robot offered after a wait.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zp::server {

class QuickQueue {
 public:
  virtual ~QuickQueue() = default;
  // Pairs `uid` with the waiting player nearest in rating, who leaves the queue, or else
  // queues `uid`. Queuing again while queued keeps the place (returns nullopt), and an
  // offer already made is due again: a player queues again after a reconnect, and the
  // offer may have gone to the lost connection.
  virtual std::optional<std::int64_t> join(std::int64_t uid, int elo, std::int64_t now) = 0;
  virtual bool leave(std::int64_t uid) = 0;
  virtual bool contains(std::int64_t uid) const = 0;
  // The robot level offered to a waiting `uid`, taken out of the queue with it.
  virtual std::optional<std::string> take_offer(std::int64_t uid) = 0;
  // Players who have waited `wait_ms` without an offer get one now, and those who queued
  // again since theirs get it again: (player, level).
  virtual std::vector<std::pair<std::int64_t, std::string>> due_offers(std::int64_t now, int wait_ms) = 0;
  virtual std::size_t size() const = 0;
};

// This node's queue, behind one small lock of its own.
std::unique_ptr<QuickQueue> make_local_queue();

// The robot level offered for a rating.
std::string_view robot_level_for(int elo);

}  // namespace zp::server
