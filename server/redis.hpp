#pragma once
// A Redis client for the shared state of many server nodes. Commands are sent without
// blocking from any thread; replies and channel messages arrive on the client's own
// connection thread, so a callback must be short and hand longer work on.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zp::server::redis {

struct Reply {
  enum class Type { nil, integer, string, status, array, error };
  Type type = Type::nil;
  long long integer = 0;
  std::string str;  // string, status and error replies
  std::vector<Reply> elements;

  bool is_error() const { return type == Type::error; }
  bool is_nil() const { return type == Type::nil; }
  static Reply failure(std::string why) {
    Reply r;
    r.type = Type::error;
    r.str = std::move(why);
    return r;
  }
};

// redis://[[user]:password@]host[:port][/db]; nullopt when the text is not one.
struct Url {
  std::string host = "127.0.0.1";
  int port = 6379;
  std::string user;
  std::string password;
  int db = 0;
  // The address without the password, for logs.
  std::string shown() const;
};
std::optional<Url> parse_url(const std::string& text);

class Client {
 public:
  using Callback = std::function<void(const Reply&)>;
  using MessageHandler = std::function<void(const std::string& channel, const std::string& payload)>;

  // Connects at once (throws std::runtime_error when the server does not answer within
  // `timeout`), then keeps reconnecting on its own while it lives.
  explicit Client(const Url& url, std::chrono::milliseconds timeout = std::chrono::seconds(3));
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends a command; `done` (optional) runs on the connection thread with the reply, or
  // with an error reply when the connection is down. Any thread; never blocks.
  void command(std::vector<std::string> args, Callback done = {});
  // Waits for the reply. For startup, tests and worker threads: never on a strand that
  // serves matches or sockets.
  Reply call(std::vector<std::string> args, std::chrono::milliseconds timeout = std::chrono::seconds(2));

  // Messages published on `channel` (on a connection of their own); kept over reconnects.
  void subscribe(const std::string& channel, MessageHandler handler);

  bool connected() const;
  // Commands sent and replies received so far, for the metrics.
  std::uint64_t commands_sent() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace zp::server::redis
