#pragma once
// Where "a message for player X" goes. On one node: the player's socket here; with
// several nodes, wherever the player is connected.
#include <cstdint>
#include <memory>
#include <string>

namespace zp::server {

class Hub;

class Router {
 public:
  virtual ~Router() = default;
  // Hands `text` to the player's connection; false when the player is connected nowhere.
  virtual bool deliver(std::int64_t uid, std::string text) = 0;
  virtual bool online(std::int64_t uid) const = 0;
};

// The players connected to this node's hub.
std::unique_ptr<Router> make_local_router(Hub& hub);

}  // namespace zp::server
