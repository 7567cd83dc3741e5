#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zp::eng {

struct WsOptions {
  std::vector<std::pair<std::string, std::string>> headers;  // added to the opening handshake
  double connect_timeout_s = 10.0;                           // resolve + connect + TLS + handshake
  std::string ca_file;                                       // extra trusted root (PEM); empty: the system's roots
  std::size_t max_message_bytes = 1u << 20;
};

// A WebSocket client (ws:// and wss://, TLS verifying the peer and host name).
// The network work runs on a background thread; everything the caller sees changes only
// inside poll(), on the caller's thread: the state, the queue of received text frames,
// the close code, and the callbacks.
class WebSocketClient {
 public:
  enum class State { connecting, open, closing, closed };
  enum class SendResult { ok, not_open };

  // The close code reported when the connection ended without a close frame.
  static constexpr int ABNORMAL_CLOSE = 1006;

  using Options = WsOptions;

  WebSocketClient();
  // Never waits: a connection still closing finishes on a background thread.
  ~WebSocketClient();
  WebSocketClient(const WebSocketClient&) = delete;
  WebSocketClient& operator=(const WebSocketClient&) = delete;

  // Starts connecting; the state is then `connecting`. False (state unchanged) for a
  // malformed URL, a TLS set-up that fails, or while a connection is still active.
  // The trusted roots are loaded once a run, at the first secure connection.
  bool connect(const std::string& url, Options options = {});
  void poll();

  State state() const { return state_; }
  SendResult send_text(std::string text);
  // Starts the closing handshake; `closed` follows in a later poll().
  void close(int code = 1000, std::string reason = {});

  // Received text frames, oldest first.
  std::size_t pending() const { return inbox_.size(); }
  std::string take_message();

  // Valid once closed: the peer's close code (or our own, echoed), ABNORMAL_CLOSE when
  // the connection broke or never opened.
  int close_code() const { return close_code_; }
  const std::string& close_reason() const { return close_reason_; }
  // Why a connection failed (resolve, connect, TLS, handshake status, ...).
  const std::string& error() const { return error_; }

  // Optional; run inside poll().
  std::function<void(State)> on_state;
  std::function<void(std::string_view)> on_message;

  // Clients destroyed whose network thread has not finished yet (tests).
  static std::size_t finishing_in_background();
  // Connections (with their TLS state) not yet freed, of all clients (tests).
  static std::size_t live_sessions();

  struct Link;  // shared with the network thread
  struct Impl;  // the network thread and its session

 private:
  void set_state(State s);

  std::unique_ptr<Impl> impl_;
  State state_ = State::closed;
  std::deque<std::string> inbox_;
  int close_code_ = 0;
  std::string close_reason_;
  std::string error_;
};

// ws[s]://host[:port][/path][?query] split into its parts; false when malformed.
struct WsUrl {
  bool tls = false;
  std::string host;
  std::string port;
  std::string target;  // path and query, "/" at least
};
bool parse_ws_url(const std::string& url, WsUrl& out);

}  // namespace zp::eng
