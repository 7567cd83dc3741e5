#pragma once
// Many server nodes sharing one game through Redis. Each player's lobby life (queue
// place, room, match) is on one node, the player's home; the socket may be on another,
// which then relays the player's messages to the home and its answers back, over one
// pub/sub channel per node. Presence, the shared quick-play queue and the room codes
// live in Redis, so that two players on different nodes meet: one moves home to the
// other's node before the lobby there pairs them.
#include "hub.hpp"
#include "rate_limiter.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zp::server {

namespace redis {
class Client;
}

struct ClusterConfig {
  std::string node_id;          // unique per node; empty: a random one
  int presence_ttl_ms = 15000;  // a player's presence outlives a silent node this long
  int renew_ms = 5000;
  int alive_ttl_ms = 5000;           // a node that stops its heartbeat (every second) is gone after this
  int greet_timeout_ms = 3000;       // a home that does not greet a socket in time is taken as gone
  int room_ttl_ms = 10 * 60 * 1000;  // the lobby's room life: codes are known twice as long
  int move_timeout_ms = 1500;        // a home that does not answer a release is taken as gone
  // Failed room joins (guessed codes) allowed a minute, counted across every node.
  int room_join_fails_per_account_per_min = 10;
  int room_join_fails_per_ip_per_min = 30;
};

// Redis keys and channels, shared with whatever else reads the cluster's state.
namespace keys {
std::string presence(std::int64_t uid);  // node holding the player's socket
std::string home(std::int64_t uid);      // node holding the player's lobby life
std::string match(std::int64_t uid);     // node running the player's match
std::string room(const std::string& code);
std::string hosting(std::int64_t uid);  // node whose lobby holds the room the player hosts
std::string alive(const std::string& node);
std::string channel(const std::string& node);
inline constexpr const char* QUEUE = "zp:queue";
}  // namespace keys

// Rate-limit buckets in Redis, one hash per (hashed) key that expires when full again:
// the same token bucket as this process's own. Blocks for the round trip (worker threads).
class SharedLimits final : public RateLimiter::Shared {
 public:
  explicit SharedLimits(redis::Client& redis) : redis_(redis) {}
  std::optional<bool> attempt(const std::string& key, int per_minute, bool take) override;
  // The same without waiting: `done` runs on the Redis thread (nullopt: no answer).
  void attempt_async(const std::string& key, int per_minute, bool take, std::function<void(std::optional<bool>)> done);
  static std::string redis_key(const std::string& key);

 private:
  redis::Client& redis_;
};

class Cluster final : public SocketRouter {
 public:
  // `load_user`: the account's public view from the database (blocks; run on the hub's
  // blocking runner). Installs itself as the hub's router.
  Cluster(Hub& hub, redis::Client& redis, ClusterConfig config,
          std::function<std::optional<nlohmann::json>(std::int64_t)> load_user);
  ~Cluster() override;
  Cluster(const Cluster&) = delete;
  Cluster& operator=(const Cluster&) = delete;

  // How a challenge finds its friend's account (blocks; run on the blocking runner).
  void set_user_finder(std::function<std::optional<std::int64_t>(const std::string&)> find);

  // For this node's rooms: the code of a room its host closed leaves Redis at once, so it
  // sends no joiner here to hear "not_found". Safe to call after the cluster is gone.
  std::function<void(const std::string& code)> room_gone() const;

  // Before a restart: players whose home is here while their socket is on another node
  // are told to come back (`code`), like this node's own sockets.
  void drain(std::uint16_t code);

  const std::string& node_id() const;
  // Sockets on this node, and players whose home is here while their socket is elsewhere.
  std::size_t sockets() const;
  std::size_t remote_players() const;

  void opened(const Hub::ConnPtr& socket, nlohmann::json hello, std::function<void()> greeted) override;
  void message(const Hub::ConnPtr& socket, const nlohmann::json& msg) override;
  void closed(const Connection& socket) override;
  bool online(std::int64_t user_id) override;
  void account_changed(std::int64_t user_id, const nlohmann::json* user) override;
  void close_token(const std::string& digest, std::uint16_t code) override;
  void close_user(std::int64_t user_id, std::uint16_t code) override;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace zp::server
