/*
 * Drives one websocket from a per-frame step. attach hooks step to the tree, connect_session picks
 * the server and opens an attempt, and step polls the connection, emits the JSON objects it
 * receives and handles closes. After a loss, schedule_retry sets a wait that step counts down
 * before open_attempt runs again. wanted_ says whether a lost connection should come back, and
 * stepping_ whether step has work beyond retiring old connections. Signals fire from inside these
 * methods, so a listener may call back into connect, reconnect or disconnect.
 */
#include "net/socket.hpp"

#include <cstdio>

#include "engine/net/websocket_client.hpp"
#include "engine/scene/scene_tree.hpp"
#include "net/net.hpp"
#include "net/session.hpp"
#include "net/version_gate.hpp"
#include "common/json_text.hpp"

namespace zp {
namespace {
// How long a connection closed on purpose may take to finish its handshake.
constexpr double RETIRE_S = 2.0;
}  // namespace

Socket& Socket::instance() {
  static Socket s;
  return s;
}

Socket::Socket() : Socket(Session::instance()) {}
Socket::Socket(Session& session) : session_(&session) {}
Socket::~Socket() {
  if (log_) std::fclose(log_);
}

std::string Socket::url_with_version(std::string_view url, int code) {
  return std::string(url) + "?v=" + std::to_string(code);
}

void Socket::set_state(const std::string& s) {
  if (state == s) return;
  state = s;
  state_changed.emit(state);
}

void Socket::connect_session() {
  if (!session_->is_logged_in()) {
    set_state("offline");
    return;
  }
  server_url_ = url_override.empty() ? Net::ws_url() : url_override;
  wanted_ = true;
  retries_ = 0;
  last_close_code = 0;
  open_attempt();
}

bool Socket::reconnect() {
  if (!wanted_ || !session_->is_logged_in()) return false;
  retries_ = 0;
  last_close_code = 0;
  open_attempt();
  return true;
}

void Socket::open_attempt() {
  // The old connection goes first, so at most one is current; the token and version are read again
  // for each attempt.
  drop_connection(true);
  conn_ = std::make_unique<eng::WebSocketClient>();
  ++generation_;
  eng::WsOptions opts;
  opts.headers.push_back({"Authorization", "Bearer " + session_->token});
  opts.connect_timeout_s = CONNECT_TIMEOUT_S;
  const int code = version_override >= 0 ? version_override : VersionGate::current_code();
  last_url = url_with_version(server_url_, code);
  const bool started = conn_->connect(last_url, std::move(opts));
  connecting_ = 0;
  wait_ = 0;
  stepping_ = true;
  set_state("connecting");
  if (!started) {
    conn_.reset();
    schedule_retry();
  }
}

void Socket::schedule_retry() {
  // Failures in a row wait 0.5, 1, 2 and then 4 seconds; the index stops at 3, the last entry of
  // BACKOFF, while retries_ keeps counting.
  const std::size_t i = static_cast<std::size_t>(retries_ < 3 ? retries_ : 3);
  wait_ = BACKOFF[i];
  ++retries_;
  set_state("connecting");
}

void Socket::drop_connection(bool close_first) {
  if (!conn_) return;
  if (close_first && (conn_->state() == eng::WebSocketClient::State::open ||
                      conn_->state() == eng::WebSocketClient::State::connecting)) {
    conn_->close(1000);
    // The close handshake needs further polling, so the connection moves to retiring_, where
    // poll_retiring drops it once closed or after RETIRE_S. conn_ is empty from here on, which is
    // how step sees that it is gone.
    retiring_.push_back({std::move(conn_), RETIRE_S});
  }
  conn_.reset();
}

void Socket::handle_close(int code) {
  conn_.reset();
  last_close_code = code;
  // These codes end the retries: with wanted_ false, reconnect also refuses until connect_session
  // is called again. A bad token shows as "offline", the other two under their own names.
  if (code == CLOSE_REPLACED || code == CLOSE_OUTDATED || code == CLOSE_BAD_TOKEN) {
    wanted_ = false;
    stepping_ = false;
    wait_ = 0;
    set_state(code == CLOSE_REPLACED ? "replaced" : code == CLOSE_OUTDATED ? "outdated" : "offline");
    return;
  }
  if (wanted_) {
    schedule_retry();
  } else {
    stepping_ = false;
    set_state("offline");
  }
}

void Socket::poll_retiring(double dt) {
  for (std::size_t i = 0; i < retiring_.size();) {
    auto& r = retiring_[i];
    r.conn->poll();
    r.left -= dt;
    if (r.conn->state() == eng::WebSocketClient::State::closed || r.left <= 0) {
      // The next entry slides into this index, so i advances only when nothing is erased.
      retiring_.erase(retiring_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

void Socket::step(double dt) {
  if (!retiring_.empty()) poll_retiring(dt);
  if (!stepping_) return;
  if (wait_ > 0) {
    wait_ -= dt;
    if (wait_ <= 0) {
      wait_ = 0;
      // The step returns after opening, so the new connection is first polled on the next one.
      if (wanted_) open_attempt();
    }
    return;
  }
  if (!conn_) return;
  eng::WebSocketClient* c = conn_.get();
  // A listener may drop this connection (and a new one may take its address): the
  // generation tells whether the one being read is still the one held.
  const std::uint64_t gen = generation_;
  auto still = [&] { return conn_ && generation_ == gen; };
  c->poll();
  using S = eng::WebSocketClient::State;
  // Frames that came before a close are still delivered.
  auto drain = [&] {
    // still() must come before c is touched: a listener may have destroyed the connection, leaving
    // c dangling.
    while (still() && c->pending() > 0) {
      const std::string text = c->take_message();
      nlohmann::json msg = zp::parse_json(text);
      if (msg.is_discarded() || !msg.is_object()) continue;
      if (log_) log_line(text);
      // Online starts with the first JSON object, not with the open socket. A server that accepts
      // and then closes without a word therefore keeps lengthening the back-off instead of
      // resetting it.
      if (state != "online") {
        retries_ = 0;
        set_state("online");
      }
      message.emit(msg);
    }
  };
  switch (c->state()) {
    case S::connecting:
      connecting_ += dt;
      if (connecting_ > CONNECT_TIMEOUT_S) {
        drop_connection(true);
        schedule_retry();
      }
      break;
    case S::open:
      // A listener may disconnect or reconnect: the drain stops once this connection is gone.
      drain();
      break;
    case S::closed:
      drain();
      // A listener run by the drain may already have replaced this connection; its close must not
      // then be charged to the new one.
      if (still()) handle_close(c->close_code());
      break;
    case S::closing: break;
  }
}

Socket::SendResult Socket::send(const nlohmann::json& msg) {
  if (!conn_ || conn_->state() != eng::WebSocketClient::State::open) return SendResult::connection_error;
  std::string text = zp::dump_json_lossy(msg);
  // The limit counts bytes of the serialized text: 2048 still goes out, 2049 does not.
  if (text.size() > MAX_MESSAGE_BYTES) return SendResult::range_error;
  if (log_) log_line("{\"out\":" + text + "}");
  return conn_->send_text(std::move(text)) == eng::WebSocketClient::SendResult::ok ? SendResult::ok
                                                                                   : SendResult::connection_error;
}

void Socket::set_log(const std::string& path) {
  if (log_) std::fclose(log_);
  log_ = path.empty() ? nullptr : std::fopen(path.c_str(), "a");
  if (!path.empty() && !log_) std::fprintf(stderr, "zanto: cannot write net_log %s\n", path.c_str());
}

void Socket::log_line(const std::string& line) {
  // Callers check log_ first, as it must be open here. The flush after each line keeps the
  // transcript complete if the program dies.
  std::fwrite(line.data(), 1, line.size(), log_);
  std::fputc('\n', log_);
  std::fflush(log_);
}

void Socket::disconnect_session() {
  wanted_ = false;
  wait_ = 0;
  drop_connection(true);
  stepping_ = false;
  set_state("offline");
}

void Socket::attach(eng::SceneTree& tree) {
  pump_ = tree.process_frame.connect([this, &tree](double) { step(tree.real_delta()); });
}

}  // namespace zp
