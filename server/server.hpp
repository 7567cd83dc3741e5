#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zp::server {

class Api;
class Hub;
class Ops;
class Scheduler;

struct ListenOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = 8787;  // 0 picks a free port
  std::string tls_cert;       // PEM files; TLS is on when both are given
  std::string tls_key;
  int threads = 0;  // network threads (and REST workers); 0: default_network_threads()
  std::size_t max_body_bytes = 16 * 1024;
  int max_conns_per_ip = 64;   // open connections from one address (0: no cap)
  int max_login_queue = 64;    // logins and registrations waiting to hash; past it 429
  int revoke_check_ms = 5000;  // how often open sockets' tokens are checked again (0: never)
  // Proxies (HAProxy) whose X-Forwarded-For names the client: limits count per client,
  // not per proxy. Only these peers are believed.
  std::vector<std::string> trusted_proxies;
};

// Network threads when none are asked for. A loop handles some 50,000 game messages a
// second on one core, and 10,000 matches send about 12,000: two loops carry that with room
// for the bursts when many kicks open at once. A match's players share its loop, so more
// loops add no hand-offs, but more threads to wake; four did no better than two.
inline constexpr int DEFAULT_NETWORK_THREADS = 2;
int default_network_threads(int cores);

// HTTP and WebSocket on one port: REST to the Api, "/ws" to the Hub.
// Keeps Beast out of every other file.
class Server {
 public:
  Server(Api& api, Hub& hub, ListenOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and starts the threads; throws std::runtime_error when it cannot listen.
  // Returns the bound port.
  std::uint16_t start();
  // Closes sockets politely (1001), stops the threads and joins them. Idempotent.
  void stop();

  // Strands and timers on the server's event loop, for the lobby and its matches.
  // Work posted there runs once start() has started the threads.
  Scheduler& scheduler();

  // Serves /healthz, /readyz and /metrics from `ops` (set before start; may be null).
  void set_ops(Ops* ops);
  // For a restart: stops accepting, closes every game socket with `code` after its
  // queued frames, and waits up to `budget` for them to finish. Returns how many are
  // still open. Call stop() afterwards.
  std::size_t drain(std::uint16_t code, std::chrono::milliseconds budget);
  // Game sockets moved to another loop so far (each match brings its players together).
  std::size_t sockets_moved() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zp::server
