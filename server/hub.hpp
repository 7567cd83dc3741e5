#pragma once
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "inbound.hpp"
#include "router.hpp"
#include "sharded.hpp"

namespace zp::server {

// Close codes of the game socket.
inline constexpr std::uint16_t CLOSE_RESTART = 1012;    // the server restarts: come back
inline constexpr std::uint16_t CLOSE_TRY_LATER = 1013;  // the database did not answer: come back
inline constexpr std::uint16_t CLOSE_REPLACED = 4000;
inline constexpr std::uint16_t CLOSE_BAD_TOKEN = 4401;
inline constexpr std::uint16_t CLOSE_OUTDATED = 4426;
inline constexpr std::uint16_t CLOSE_POLICY = 1008;

// Messages a connection may send: `per_second` on average, `burst` at once. Past it a
// message is answered `error rate_limited`; `strikes` refusals within 5 s close the socket.
struct MessageBudget {
  double per_second = 20;
  double burst = 40;
  int strikes = 40;
};

// One open game socket of a signed-in player. The transport implements it; every
// call may come from any thread (the transport hops to its own strand).
class Connection {
 public:
  Connection(std::int64_t user_id, std::string token_digest, std::string remote_ip = {})
      : user_id_(user_id), token_digest_(std::move(token_digest)), remote_ip_(std::move(remote_ip)) {}
  virtual ~Connection() = default;
  virtual void send_text(std::string text) = 0;
  virtual void close(std::uint16_t code) = 0;
  // Moves the socket onto the event loop of `loop` (a Strand's), so that a match and both
  // its players run on one thread; a transport that cannot move ignores it.
  virtual void move_to_loop(void* loop) { (void)loop; }

  std::int64_t user_id() const { return user_id_; }
  const std::string& token_digest() const { return token_digest_; }
  const std::string& remote_ip() const { return remote_ip_; }
  // Set by the hub when attached; a newer connection of the player has a larger one.
  std::uint64_t generation() const { return generation_; }

 private:
  friend class Hub;
  std::int64_t user_id_;
  std::string token_digest_;
  std::string remote_ip_;
  std::uint64_t generation_ = 0;
  // The message budget; only the connection's own strand touches it.
  double tokens_ = -1;
  std::int64_t tokens_at_ = 0;
  int strikes_ = 0;
  std::int64_t strikes_at_ = 0;
};

// Where this node's sockets meet the lobby when several nodes share the game: a player's
// lobby may be on another node. Without one, every socket here is a player of this
// node's lobby. Calls come from the sockets' strands.
class SocketRouter {
 public:
  virtual ~SocketRouter() = default;
  // A signed-in socket opened; `hello` holds its `user`. The router greets it itself,
  // and calls `greeted` (on any thread) once the socket may be read.
  virtual void opened(const std::shared_ptr<Connection>& socket, nlohmann::json hello,
                      std::function<void()> greeted) = 0;
  // A message of a socket here, within its budget.
  virtual void message(const std::shared_ptr<Connection>& socket, const nlohmann::json& msg) = 0;
  virtual void closed(const Connection& socket) = 0;
  // Whether the player has a socket on any node; may block (worker threads only).
  virtual bool online(std::int64_t user_id) = 0;
  // Closes the player's socket wherever it is.
  virtual void close_user(std::int64_t user_id, std::uint16_t code) = 0;
  // An account changed here (`user` its new view, null: gone): the other nodes follow.
  virtual void account_changed(std::int64_t user_id, const nlohmann::json* user) = 0;
  // A token was revoked here: its socket closes wherever it is.
  virtual void close_token(const std::string& digest, std::uint16_t code) = 0;
};

// Registry of connected players and router of their messages by "t".
class Hub {
 public:
  using ConnPtr = std::shared_ptr<Connection>;
  using Handler = std::function<void(const ConnPtr&, const nlohmann::json&)>;
  // The same handler for a message read without a parsed object (see inbound.hpp).
  using FastHandler = std::function<void(const ConnPtr&, const inbound::Message&)>;

  // Register before the server starts (they are read without a lock); handlers run on
  // the sender's strand. With `fast`, a message of the small usual shape goes there
  // instead, unparsed; the two must do the same.
  void on(std::string type, Handler handler, FastHandler fast = {});

  // Hooks of the connection's life, for the lobby and matches that build on this:
  // add keys to the greeting (a match to resume), and learn of a dropped player.
  // The greeting may be finished later, on another thread: `done` gets the final hello.
  using GreetingDone = std::function<void(nlohmann::json hello)>;
  using GreetingHook = std::function<void(std::int64_t user_id, nlohmann::json hello, GreetingDone done)>;
  using DropHook = std::function<void(const Connection&)>;
  void set_greeting_hook(GreetingHook hook) { greeting_hook_ = std::move(hook); }
  void set_drop_hook(DropHook hook) { drop_hook_ = std::move(hook); }
  const DropHook& drop_hook() const { return drop_hook_; }
  void fill_greeting(std::int64_t user_id, nlohmann::json hello, GreetingDone done) const;
  // Runs off the network threads once a socket's token is checked, before its greeting:
  // it may block (a match of the player kept on another node is taken over here).
  using PrepareHook = std::function<void(std::int64_t user_id)>;
  void set_prepare_hook(PrepareHook hook) { prepare_hook_ = std::move(hook); }
  void prepare_greeting(std::int64_t user_id) const {
    if (prepare_hook_) prepare_hook_(user_id);
  }
  // The account changed over REST (`user` is its new public view), or is gone (null):
  // the lobby keeps its copy current without reading the database on a message.
  using AccountHook = std::function<void(std::int64_t user_id, const nlohmann::json* user)>;
  void set_account_hook(AccountHook hook) { account_hook_ = std::move(hook); }
  void account_changed(std::int64_t user_id, const nlohmann::json* user) const {
    apply_account_change(user_id, user);
    if (router_) router_->account_changed(user_id, user);
  }
  // This node's lobby only (a change another node announced).
  void apply_account_change(std::int64_t user_id, const nlohmann::json* user) const {
    if (account_hook_) account_hook_(user_id, user);
  }

  void set_message_budget(MessageBudget b) { budget_ = b; }

  // Every connection with its token digest, for the sweep that drops revoked ones.
  std::vector<std::pair<ConnPtr, std::string>> connections() const;

  // Work that blocks (the database) goes through here, off the network threads.
  // The server installs its worker pool; without one the work runs at once.
  using BlockingRunner = std::function<void(std::function<void()>)>;
  void set_blocking_runner(BlockingRunner runner) { blocking_ = std::move(runner); }
  void run_blocking(std::function<void()> work) const {
    if (blocking_) blocking_(std::move(work));
    else work();
  }

  // With a router, sockets go through it (set before the server starts).
  void set_router(SocketRouter* router) { router_ = router; }
  // The transport's side: a signed-in socket opened (`hello` is its greeting, sent on it
  // once filled, which may be later; then `greeted` runs), a text frame, the socket's end.
  void open_socket(const ConnPtr& conn, nlohmann::json hello, std::function<void()> greeted);
  void close_socket(const Connection* conn);
  // Runs the handler of `msg` for a player of this node's lobby.
  void handle(const ConnPtr& conn, const nlohmann::json& msg) const;
  // Whether the player has a socket here (or, with a router, anywhere). May block.
  bool online(std::int64_t user_id) const;

  // Makes `conn` the player's connection; an older one is closed with 4000.
  void attach(const ConnPtr& conn);
  // Forgets `conn` if it is still the player's current one.
  void detach(const Connection* conn);
  // Parses one text frame and routes it; frames that are not objects with a text "t",
  // and unknown types, are ignored.
  void dispatch(const ConnPtr& conn, std::string_view text) const;

  ConnPtr find(std::int64_t user_id) const;
  // The same through `cache`: no lookup while no player came or went since it was filled.
  ConnPtr find(std::int64_t user_id, RouteCache& cache) const;
  std::size_t size() const;
  void close_user(std::int64_t user_id, std::uint16_t code);
  // Closes the socket of the token (its digest) here and, with a router, on every node.
  void close_token(const std::string& digest, std::uint16_t code);
  // This node's players only.
  void close_token_here(const std::string& digest, std::uint16_t code);
  void close_all(std::uint16_t code);

 private:
  struct Handlers {
    Handler full;
    FastHandler fast;
  };
  // Looked up by the message's "t" as it lies in the text, without a string made for it.
  struct TypeHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  ShardedMap<std::int64_t, ConnPtr> by_user_;
  std::unordered_map<std::string, Handlers, TypeHash, std::equal_to<>> handlers_;
  GreetingHook greeting_hook_;
  DropHook drop_hook_;
  PrepareHook prepare_hook_;
  AccountHook account_hook_;
  BlockingRunner blocking_;
  SocketRouter* router_ = nullptr;
  MessageBudget budget_;
  std::atomic<std::uint64_t> next_generation_{0};
  // Moves on after every change of by_user_, so a RouteCache filled before it is stale.
  std::atomic<std::uint64_t> epoch_{1};
};

// Milliseconds of the server clock, as carried in `serverNow`.
std::int64_t now_ms();

}  // namespace zp::server
