#pragma once
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zp::server {

// Close codes of the game socket.
inline constexpr std::uint16_t kCloseRestart = 1012;  // the server restarts: come back
inline constexpr std::uint16_t kCloseReplaced = 4000;
inline constexpr std::uint16_t kCloseBadToken = 4401;
inline constexpr std::uint16_t kCloseOutdated = 4426;

// One open game socket of a signed-in player. The transport implements it; every
// call may come from any thread (the transport hops to its own strand).
class Connection {
 public:
  Connection(std::int64_t user_id, std::string token_digest)
      : user_id_(user_id), token_digest_(std::move(token_digest)) {}
  virtual ~Connection() = default;
  virtual void send_text(std::string text) = 0;
  virtual void close(std::uint16_t code) = 0;

  std::int64_t user_id() const { return user_id_; }
  const std::string& token_digest() const { return token_digest_; }

 private:
  std::int64_t user_id_;
  std::string token_digest_;
};

// Registry of connected players and router of their messages by "t".
class Hub {
 public:
  using ConnPtr = std::shared_ptr<Connection>;
  using Handler = std::function<void(const ConnPtr&, const nlohmann::json&)>;

  // Register before the server starts; handlers run on the sender's strand.
  void on(std::string type, Handler handler);

  // Hooks of the connection's life, for the lobby and matches that build on this:
  // add keys to the greeting (a match to resume), and learn of a dropped player.
  using GreetingHook = std::function<void(std::int64_t user_id, nlohmann::json& hello)>;
  using DropHook = std::function<void(const Connection&)>;
  void set_greeting_hook(GreetingHook hook) { greeting_hook_ = std::move(hook); }
  void set_drop_hook(DropHook hook) { drop_hook_ = std::move(hook); }
  void fill_greeting(std::int64_t user_id, nlohmann::json& hello) const {
    if (greeting_hook_) greeting_hook_(user_id, hello);
  }

  // Work that blocks (the database) goes through here, off the network threads.
  // The server installs its worker pool; without one the work runs at once.
  using BlockingRunner = std::function<void(std::function<void()>)>;
  void set_blocking_runner(BlockingRunner runner) { blocking_ = std::move(runner); }
  void run_blocking(std::function<void()> work) const {
    if (blocking_) blocking_(std::move(work));
    else work();
  }

  // Makes `conn` the player's connection; an older one is closed with 4000.
  void attach(const ConnPtr& conn);
  // Forgets `conn` if it is still the player's current one.
  void detach(const Connection* conn);
  // Parses one text frame and routes it; frames that are not objects with a text "t",
  // and unknown types, are ignored.
  void dispatch(const ConnPtr& conn, std::string_view text) const;

  ConnPtr find(std::int64_t user_id) const;
  std::size_t size() const;
  void close_user(std::int64_t user_id, std::uint16_t code);
  void close_token(const std::string& digest, std::uint16_t code);
  void close_all(std::uint16_t code);

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::int64_t, ConnPtr> by_user_;
  std::unordered_map<std::string, Handler> handlers_;
  GreetingHook greeting_hook_;
  DropHook drop_hook_;
  BlockingRunner blocking_;
};

// Milliseconds of the server clock, as carried in `serverNow`.
std::int64_t now_ms();

}  // namespace zp::server
