#pragma once
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace zp::server {

// Token bucket per key: `per_minute` attempts, refilled evenly over a minute.
// A limit of 0 turns the limiter off. Thread-safe.
class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  explicit RateLimiter(int per_minute) : per_minute_(per_minute) {}

  // Buckets every node sees (Redis, when many nodes serve the game). May block.
  class Shared {
   public:
    virtual ~Shared() = default;
    // Takes an attempt from `key`'s bucket (or, without `take`, only looks);
    // nullopt when the shared store did not answer.
    virtual std::optional<bool> attempt(const std::string& key, int per_minute, bool take) = 0;
  };
  // From now on the buckets are the shared ones, under `name`; this process's own
  // stay the fallback while the shared store does not answer.
  void share(Shared* shared, std::string name) {
    shared_ = shared;
    name_ = std::move(name);
  }

  // Takes one attempt for `key`; false when the key is over its limit.
  bool take(const std::string& key, Clock::time_point now = Clock::now());
  // Whether `key` has an attempt left, without taking it.
  bool has(const std::string& key, Clock::time_point now = Clock::now());

 private:
  struct Bucket {
    double tokens;
    Clock::time_point at;
  };
  void prune(Clock::time_point now);

  int per_minute_;
  Shared* shared_ = nullptr;
  std::string name_;
  std::mutex mu_;
  std::unordered_map<std::string, Bucket> buckets_;
  Clock::time_point last_prune_{};
};

}  // namespace zp::server
