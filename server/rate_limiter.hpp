#pragma once
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace zp::server {

// Token bucket per key: `per_minute` attempts, refilled evenly over a minute.
// A limit of 0 turns the limiter off. Thread-safe.
class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  explicit RateLimiter(int per_minute) : per_minute_(per_minute) {}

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
  std::mutex mu_;
  std::unordered_map<std::string, Bucket> buckets_;
  Clock::time_point last_prune_{};
};

}  // namespace zp::server
