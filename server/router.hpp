#pragma once
// Where "a message for player X" goes. On one node: the player's socket here; with
// several nodes, wherever the player is connected.
#include <cstdint>
#include <memory>
#include <string>

namespace zp::server {

class Hub;

// Where a sender's last message to a player went, so that the next one skips the lookup
// while the hub's players are unchanged. Kept and used by one strand.
struct RouteCache {
  std::weak_ptr<void> target;
  std::uint64_t epoch = 0;  // 0: nothing remembered
};

class Router {
 public:
  virtual ~Router() = default;
  // Hands `text` to the player's connection; false when the player is connected nowhere.
  virtual bool deliver(std::int64_t uid, std::string text) = 0;
  // The same, remembering the connection in `cache` where the router can.
  virtual bool deliver(std::int64_t uid, std::string text, RouteCache& cache) {
    (void)cache;
    return deliver(uid, std::move(text));
  }
  virtual bool online(std::int64_t uid) const = 0;
};

// The players connected to this node's hub.
std::unique_ptr<Router> make_local_router(Hub& hub);

}  // namespace zp::server
