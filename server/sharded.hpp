#pragma once
// A map split over many small locks: players of different matches rarely meet on one.
#include <array>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace zp::server {

template <class K, class V, std::size_t N = 64>
class ShardedMap {
 public:
  using Map = std::unordered_map<K, V>;

  std::optional<V> get(const K& k) const {
    const Shard& s = shard(k);
    std::lock_guard lock(s.mu);
    auto it = s.map.find(k);
    if (it == s.map.end()) return std::nullopt;
    return it->second;
  }
  bool contains(const K& k) const {
    const Shard& s = shard(k);
    std::lock_guard lock(s.mu);
    return s.map.count(k) != 0;
  }
  void set(const K& k, V v) {
    Shard& s = shard(k);
    std::lock_guard lock(s.mu);
    s.map[k] = std::move(v);
  }
  bool erase(const K& k) {
    Shard& s = shard(k);
    std::lock_guard lock(s.mu);
    return s.map.erase(k) != 0;
  }
  // `f(map)` under the lock of `k`'s shard: read-modify-write of one key in one step.
  template <class F>
  decltype(auto) with(const K& k, F&& f) {
    Shard& s = shard(k);
    std::lock_guard lock(s.mu);
    return f(s.map);
  }
  // Visits every entry, one shard at a time (a snapshot of no single instant).
  template <class F>
  void for_each(F&& f) const {
    for (const Shard& s : shards_) {
      std::lock_guard lock(s.mu);
      for (const auto& [k, v] : s.map) f(k, v);
    }
  }
  std::size_t size() const {
    std::size_t n = 0;
    for (const Shard& s : shards_) {
      std::lock_guard lock(s.mu);
      n += s.map.size();
    }
    return n;
  }

 private:
  struct alignas(64) Shard {
    mutable std::mutex mu;
    Map map;
  };
  Shard& shard(const K& k) { return shards_[std::hash<K>{}(k) % N]; }
  const Shard& shard(const K& k) const { return shards_[std::hash<K>{}(k) % N]; }
  std::array<Shard, N> shards_;
};

}  // namespace zp::server
