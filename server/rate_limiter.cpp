/*
 * Limits attempts per key, asking the shared store first and falling back to buckets in this
 * process when it gives no answer. A local bucket is refilled only when its key is used, from the
 * time since its last use.
 */
#include "rate_limiter.hpp"

#include <algorithm>

namespace zp::server {

bool RateLimiter::take(const std::string& key, Clock::time_point now) {
  if (per_minute_ <= 0) return true;
  if (shared_)
    if (auto r = shared_->attempt(name_ + ":" + key, per_minute_, true)) return *r;
  std::lock_guard lock(mu_);
  prune(now);
  const double cap = per_minute_;
  auto [it, fresh] = buckets_.try_emplace(key, Bucket{cap, now});
  Bucket& b = it->second;
  if (!fresh) {
    const double secs = std::chrono::duration<double>(now - b.at).count();
    // With a limit of 30, a token returns every 2 seconds, and the cap stops an idle key from
    // saving up more than 30.
    b.tokens = std::min(cap, b.tokens + secs * cap / 60.0);
    b.at = now;
  }
  if (b.tokens < 1.0) return false;
  b.tokens -= 1.0;
  return true;
}

bool RateLimiter::has(const std::string& key, Clock::time_point now) {
  if (per_minute_ <= 0) return true;
  if (shared_)
    if (auto r = shared_->attempt(name_ + ":" + key, per_minute_, false)) return *r;
  std::lock_guard lock(mu_);
  auto it = buckets_.find(key);
  // An unknown key stands for a full bucket, and looking must not create one.
  if (it == buckets_.end()) return true;
  const double cap = per_minute_;
  const double secs = std::chrono::duration<double>(now - it->second.at).count();
  return std::min(cap, it->second.tokens + secs * cap / 60.0) >= 1.0;
}

void RateLimiter::prune(Clock::time_point now) {
  // Full buckets carry no information; dropping them keeps memory bounded under a flood
  // of distinct keys.
  if (now - last_prune_ < std::chrono::seconds(60)) return;
  last_prune_ = now;
  for (auto it = buckets_.begin(); it != buckets_.end();) {
    if (now - it->second.at >= std::chrono::seconds(60)) it = buckets_.erase(it);
    else ++it;
  }
}

}  // namespace zp::server
