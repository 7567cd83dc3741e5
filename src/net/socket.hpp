#pragma once
#include <array>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/scene/signal.hpp"

namespace zp::eng {
class SceneTree;
class WebSocketClient;
}  // namespace zp::eng

namespace zp {

class Session;

// The one connection to the game socket: connects with the session's token
// and the build's version, reconnects after drops with a short back-off, and
// turns every JSON object received into a `message`. It knows nothing about
// what the messages mean.
class Socket {
 public:
  static constexpr std::array<double, 4> BACKOFF{0.5, 1.0, 2.0, 4.0};
  static constexpr double CONNECT_TIMEOUT_S = 10.0;
  static constexpr std::size_t MAX_MESSAGE_BYTES = 2048;
  static constexpr int CLOSE_REPLACED = 4000;
  static constexpr int CLOSE_BAD_TOKEN = 4401;
  static constexpr int CLOSE_OUTDATED = 4426;

  enum class SendResult { ok, connection_error, range_error };

  // The process-wide instance.
  static Socket& instance();

  Socket();
  explicit Socket(Session& session);
  ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // "offline", "connecting", "online", "replaced" or "outdated".
  std::string state = "offline";
  int last_close_code = 0;
  std::string last_url;

  eng::Signal<const nlohmann::json&> message;
  eng::Signal<const std::string&> state_changed;

  // Connects with the session to url_override, else Net's socket URL; that
  // server stays the one for every retry and reconnect until the next call.
  void connect_session();
  void disconnect_session();
  // A fresh connection to the same server, for a socket that is wanted
  // (connecting or connected); false, and nothing done, for one that is not.
  bool reconnect();
  SendResult send(const nlohmann::json& msg);

  // Appends every message received to FILE as one JSON line, and every message sent as
  // {"out": MESSAGE}: a transcript zanto-rules verify can check. "" stops it.
  void set_log(const std::string& path);

  // "%s?v=%d".
  static std::string url_with_version(std::string_view url, int code);

  // The per-frame step with the frame's delta in seconds.
  void step(double dt);
  // Steps from the tree's frame (with its unscaled delta), for the whole run.
  void attach(eng::SceneTree& tree);

  // Where the next attempt goes; by default Net's socket URL and the build's code.
  std::string url_override;
  int version_override = -1;

  // Seen by tests: whether the step runs, the wait before the next attempt,
  // the retry counter and whether a connection is held.
  bool stepping() const { return stepping_; }
  double wait_left() const { return wait_; }
  int retries() const { return retries_; }
  bool has_connection() const { return bool(conn_); }
  bool wanted() const { return wanted_; }

 private:
  void open_attempt();
  void handle_close(int code);
  void schedule_retry();
  void drop_connection(bool close_first);
  void set_state(const std::string& s);
  void poll_retiring(double dt);

  void log_line(const std::string& line);

  Session* session_;
  std::string server_url_;  // without the version
  std::FILE* log_ = nullptr;
  std::unique_ptr<eng::WebSocketClient> conn_;
  std::uint64_t generation_ = 0;  // grows with every new connection
  // Connections closed on purpose, kept until their closing handshake ends.
  struct Retiring {
    std::unique_ptr<eng::WebSocketClient> conn;
    double left;
  };
  std::vector<Retiring> retiring_;
  bool wanted_ = false;
  bool stepping_ = false;
  int retries_ = 0;
  double wait_ = 0;
  double connecting_ = 0;
  eng::ScopedConnection pump_;
};

}  // namespace zp
