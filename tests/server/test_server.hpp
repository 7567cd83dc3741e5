#pragma once
// A real server on a free loopback port with a temporary database, and blocking
// helpers over the engine's own clients for the tests.
#include "engine/net/http_client.hpp"
#include "engine/net/websocket_client.hpp"
#include "server/api.hpp"
#include "server/exec.hpp"
#include "server/hub.hpp"
#include "server/lobby.hpp"
#include "core/balance.hpp"
#include "server/server.hpp"
#include "server/store.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>

namespace zp::test {

inline std::filesystem::path temp_dir(const std::string& tag) {
  std::random_device rd;
  auto p = std::filesystem::temp_directory_path() / ("zp-" + tag + "-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(p);
  return p;
}

struct Reply {
  bool transport_ok = false;
  int status = 0;
  nlohmann::json body;  // discarded when not JSON
  std::string raw;
  std::string error;
};

inline Reply http(const std::string& method, const std::string& url, const std::string& body = {},
                  const std::string& token = {}, double timeout_s = 10.0, const std::string& ca_file = {}) {
  eng::HttpClient client;
  eng::HttpRequest req;
  req.method = method;
  req.url = url;
  req.body = body;
  req.timeout_s = timeout_s;
  req.ca_file = ca_file;
  req.headers.push_back("Accept: application/json");
  if (!token.empty()) req.headers.push_back("Authorization: Bearer " + token);
  if (!body.empty()) req.headers.push_back("Content-Type: application/json");
  Reply out;
  bool done = false;
  const auto id = client.start(req, [&](const eng::HttpResponse& r) {
    done = true;
    out.transport_ok = r.transport_ok;
    out.status = r.status;
    out.raw = r.body;
    out.error = r.error;
    out.body = nlohmann::json::parse(r.body, nullptr, false);
  });
  if (id == 0) return out;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s + 5);
  while (!done && std::chrono::steady_clock::now() < until) {
    client.poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return out;
}

// Polls until `pred` holds or `secs` pass; returns pred's last value.
template <class Pred>
bool poll_until(eng::WebSocketClient& ws, Pred pred, double secs = 5.0) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(secs);
  while (std::chrono::steady_clock::now() < until) {
    ws.poll();
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return pred();
}

inline eng::WsOptions bearer(const std::string& token) {
  eng::WsOptions o;
  if (!token.empty()) o.headers.push_back({"Authorization", "Bearer " + token});
  return o;
}

// Cheap hashing keeps the suites fast; the binary's tests use the real cost.
inline server::ApiConfig fast_config() {
  server::ApiConfig c;
  c.hash_cost.ops = 1;
  c.hash_cost.mem_bytes = 64 * 1024;
  c.auth_per_ip_per_min = 0;
  c.auth_per_account_per_min = 0;
  return c;
}

// Where a test server or rig gets its store when the test names no folder: SQLite in a
// new folder, unless a test binary sets this (test_server does, to run its suites on
// PostgreSQL too, with ZANTO_TEST_STORE=postgresql).
inline std::function<std::unique_ptr<server::Store>()>& test_store_factory() {
  static std::function<std::unique_ptr<server::Store>()> factory;
  return factory;
}

inline std::unique_ptr<server::Store> open_test_store(const std::filesystem::path& dir, bool own_dir) {
  if (own_dir && test_store_factory()) return test_store_factory()();
  return server::open_sqlite_store(dir.string());
}

class TestServer {
 public:
  // `stepped`: the lobby's clock stands still until the test advances it (real sockets,
  // deadlines on the test's command).
  explicit TestServer(server::ApiConfig cfg = fast_config(), std::filesystem::path dir = {},
                      server::ListenOptions listen = {}, server::LobbyConfig lobby = {}, bool stepped = false)
      : dir_(dir.empty() ? temp_dir("srv") : dir), own_dir_(dir.empty()) {
    if (stepped) clock_ = std::make_unique<server::ManualScheduler>(server::now_ms());
    store_ = open_test_store(dir_, own_dir_);
    api_ = std::make_unique<server::Api>(*store_, cfg, &hub_);
    listen.host = "127.0.0.1";
    listen.port = 0;
    if (listen.threads == 0) listen.threads = 2;
    server_ = std::make_unique<server::Server>(*api_, hub_, listen);
    lobby_ = std::make_unique<server::Lobby>(hub_, *store_, Balance::load_default(),
                                             clock_ ? *clock_ : server_->scheduler(), lobby);
    // The hub forgets a socket before the lobby hears of the drop: tests wait for the
    // lobby's part to be over, not for the hub.
    hub_.set_drop_hook([this, lobby_drop = hub_.drop_hook()](const server::Connection& c) {
      if (lobby_drop) lobby_drop(c);
      std::lock_guard lock(drops_mu_);
      ++drops_[c.user_id()];
    });
    port_ = server_->start();
  }
  ~TestServer() {
    // The network stops first, then the lobby goes while its event loop still exists.
    server_->stop();
    lobby_.reset();
    server_.reset();
    api_.reset();
    store_.reset();
    if (own_dir_) std::filesystem::remove_all(dir_);
  }

  std::string base(const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_);
  }
  std::string ws_url(int code = 0) const {
    return "ws://127.0.0.1:" + std::to_string(port_) + "/ws?v=" + std::to_string(code);
  }
  Reply call(const std::string& method, const std::string& path, const nlohmann::json& body = nullptr,
             const std::string& token = {}) const {
    return http(method, base() + path, body.is_null() ? std::string() : body.dump(), token);
  }
  // Registers and returns the token.
  std::string signup(const std::string& email, const std::string& password = "password1") const {
    auto r = call("POST", "/api/auth/register", {{"email", email}, {"password", password}});
    return r.status == 201 ? r.body["token"].get<std::string>() : std::string();
  }

  server::Hub& hub() { return hub_; }
  server::Store& store() { return *store_; }
  server::Lobby& lobby() { return *lobby_; }
  // The server's own strands and timers (the network loops), whether or not the lobby is stepped.
  server::Scheduler& scheduler() { return server_->scheduler(); }
  // Only for a stepped server.
  void advance(std::int64_t ms) { clock_->advance(ms); }
  bool stepped() const { return clock_ != nullptr; }
  // Drops of the player's sockets the lobby has dealt with so far.
  int drops_handled(std::int64_t user_id) const {
    std::lock_guard lock(drops_mu_);
    auto it = drops_.find(user_id);
    return it == drops_.end() ? 0 : it->second;
  }
  const std::filesystem::path& dir() const { return dir_; }
  std::uint16_t port() const { return port_; }

 private:
  std::filesystem::path dir_;
  bool own_dir_;
  std::unique_ptr<server::ManualScheduler> clock_;
  std::unique_ptr<server::Store> store_;
  server::Hub hub_;
  std::unique_ptr<server::Api> api_;
  std::unique_ptr<server::Lobby> lobby_;
  std::unique_ptr<server::Server> server_;
  std::uint16_t port_ = 0;
  mutable std::mutex drops_mu_;
  std::unordered_map<std::int64_t, int> drops_;
};

}  // namespace zp::test
