#pragma once
// A whole cluster on loopback for end-to-end tests: Redis, the database (PostgreSQL when
// the server speaks it, else one SQLite folder shared by the nodes), N zanto-server
// processes and HAProxy in front, each on a free port, all stopped when the rig goes.
// Players are real WebSocket clients, connected to the node (or the proxy) a test names.
#include "server/proc.hpp"
#include "server/test_server.hpp"
#include "support/services/service.hpp"
#include "support/test_socket.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zp::test {

struct ClusterOptions {
  int nodes = 3;
  bool proxy = true;
  std::vector<std::string> node_args;  // added to every node's command line
};

class ClusterRig {
 public:
  explicit ClusterRig(ClusterOptions o = {}) : opt_(std::move(o)), root_(temp_dir("cluster")) {
    redis_ = std::make_unique<Service>("redis.sh", root_ / "redis");
    if (!redis_->ok()) {
      missing("Redis: " + redis_->error());
      return;
    }
    if (server_speaks("--db")) {
      pg_ = std::make_unique<Service>("postgres.sh", root_ / "pg");
      if (!pg_->ok()) {
        missing("PostgreSQL: " + pg_->error());
        return;
      }
      db_args_ = {"--db", pg_->out(), "--data", (root_ / "data").string()};
    } else {
      db_args_ = {"--data", (root_ / "data").string()};
    }
    for (int i = 0; i < opt_.nodes; ++i)
      if (!start_node(i)) return;
    if (opt_.proxy) {
      std::vector<std::string> ports;
      for (auto& n : nodes_) ports.push_back(std::to_string(n->port));
      proxy_ = std::make_unique<Service>("haproxy.sh", root_ / "haproxy", ports);
      if (!proxy_->ok()) {
        missing("HAProxy: " + proxy_->error());
        return;
      }
      // Until the proxy's health checks have seen a node up, it answers 503.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (http("GET", proxy_base() + "/readyz").status != 200) {
        if (std::chrono::steady_clock::now() > until) {
          fail("HAProxy never saw a node ready");
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    ok_ = true;
  }
  ~ClusterRig() {
    proxy_.reset();
    for (auto& n : nodes_) stop_proc(*n);
    nodes_.clear();
    pg_.reset();
    redis_.reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  ClusterRig(const ClusterRig&) = delete;
  ClusterRig& operator=(const ClusterRig&) = delete;

  // False (with why()) when something could not start. A service of the machine that is
  // missing (service_missing()) makes the test skip; a node that fails is a failure.
  bool ok() const { return ok_; }
  bool service_missing() const { return service_missing_; }
  const std::string& why() const { return why_; }
  bool on_postgres() const { return pg_ != nullptr; }

  int size() const { return static_cast<int>(nodes_.size()); }
  std::string base(int i) const {
    return "http://127.0.0.1:" + std::to_string(nodes_.at(static_cast<std::size_t>(i))->port);
  }
  std::string ws_url(int i) const {
    return "ws://127.0.0.1:" + std::to_string(nodes_.at(static_cast<std::size_t>(i))->port) + "/ws?v=0";
  }
  std::string proxy_base() const { return "http://127.0.0.1:" + std::to_string(proxy_->port()); }
  std::string proxy_ws() const { return "ws://127.0.0.1:" + std::to_string(proxy_->port()) + "/ws?v=0"; }
  std::string redis_url() const { return "redis://127.0.0.1:" + std::to_string(redis_->port()); }
  int redis_port() const { return redis_->port(); }
  Proc& proc(int i) { return *nodes_.at(static_cast<std::size_t>(i))->proc; }
  // A crash: the node is gone at once, its sockets cut.
  void kill_node(int i) {
    auto& n = *nodes_.at(static_cast<std::size_t>(i));
    if (n.gone) return;
    n.proc->kill_hard();
    n.gone = true;
    if (n.drain.joinable()) n.drain.join();
  }
  // What a node printed so far (for failure messages).
  std::string log_of(int i) const {
    auto& n = *nodes_.at(static_cast<std::size_t>(i));
    std::lock_guard lock(n.mu);
    return n.log;
  }

 private:
  struct Node {
    std::unique_ptr<Proc> proc;
    int port = 0;
    bool gone = false;  // killed and reaped
    std::thread drain;
    mutable std::mutex mu;
    std::string log;
  };

  void fail(std::string why) { why_ = std::move(why); }
  void missing(std::string why) {
    service_missing_ = true;
    fail(std::move(why));
  }

  static bool server_speaks(const std::string& flag) {
    std::string out;
    if (FILE* p = popen((std::string(ZANTO_SERVER_BIN) + " --help").c_str(), "r")) {
      char buf[512];
      while (fgets(buf, sizeof buf, p)) out += buf;
      pclose(p);
    }
    return out.find("  " + flag + " ") != std::string::npos;
  }

  bool start_node(int i) {
    auto n = std::make_unique<Node>();
    std::vector<std::string> args = {"--listen",
                                     "127.0.0.1:0",
                                     "--redis",
                                     redis_url(),
                                     "--node-id",
                                     "node" + std::to_string(i + 1),
                                     "--threads",
                                     "2",
                                     "--match-timing-ms",
                                     "20,1500,20",
                                     "--grace-ms",
                                     "8000",
                                     "--rematch-ms",
                                     "2000",
                                     "--robot-offer-ms",
                                     "60000",
                                     "--auth-ip-per-min",
                                     "0",
                                     "--max-conns-per-ip",
                                     "0",
                                     "--drain-ms",
                                     "1000"};
    args.insert(args.end(), db_args_.begin(), db_args_.end());
    args.insert(args.end(), opt_.node_args.begin(), opt_.node_args.end());
    n->proc = std::make_unique<Proc>(args);
    // Startup lines until the listening one; an empty line is the end of the output.
    for (int k = 0; k < 50; ++k) {
      const std::string l = n->proc->line();
      if (l.empty()) break;
      n->log += l + "\n";
      if (l.find("listening on") != std::string::npos) {
        n->port = n->proc->port_from(l);
        break;
      }
    }
    if (!n->port) {
      fail("node " + std::to_string(i + 1) + " did not start: " + n->log);
      return false;
    }
    // The node's later output is read all along, so a full pipe never stalls it.
    Node* raw = n.get();
    n->drain = std::thread([raw] {
      std::string l;
      while (!(l = raw->proc->line()).empty()) {
        std::lock_guard lock(raw->mu);
        if (raw->log.size() < 256 * 1024) raw->log += l + "\n";
      }
    });
    nodes_.push_back(std::move(n));
    return true;
  }

  static void stop_proc(Node& n) {
    if (n.proc && !n.gone && n.proc->terminate() < 0) n.proc->kill_hard();
    if (n.drain.joinable()) n.drain.join();
  }

  ClusterOptions opt_;
  std::filesystem::path root_;
  std::unique_ptr<Service> redis_, pg_, proxy_;
  std::vector<std::string> db_args_;
  std::vector<std::unique_ptr<Node>> nodes_;
  bool ok_ = false;
  bool service_missing_ = false;
  std::string why_;
};

// A signed-in player whose socket sits on the node (or proxy) its URL names.
class NetPlayer : public TestSocket {
 public:
  // Registers through `base` and takes the username.
  NetPlayer(const std::string& base, const std::string& name) : TestSocket(name, 10.0), base_(base) {
    auto r = http("POST", base + "/api/auth/register",
                  nlohmann::json{{"email", name + "@example.com"}, {"password", "password1"}}.dump());
    EXPECT_EQ(r.status, 201) << r.raw;
    if (r.status == 201) token_ = r.body["token"].get<std::string>();
    auto u = http("POST", base + "/api/me/username", nlohmann::json{{"username", name}}.dump(), token_);
    EXPECT_EQ(u.status, 200) << u.raw;
    if (u.status == 200) id_ = u.body["user"]["id"].get<std::int64_t>();
  }

  // Opens the socket on `ws_url` and returns the greeting.
  nlohmann::json connect(const std::string& ws_url) { return open(ws_url, token_); }
  void drop() {
    ws().close(1000);
    poll_until(ws(), [&] { return ws().state() == eng::WebSocketClient::State::closed; });
  }
  bool closed() {
    ws().poll();
    return ws().state() == eng::WebSocketClient::State::closed;
  }
  int close_code() { return ws().close_code(); }

  Reply call(const std::string& method, const std::string& path, const nlohmann::json& body = nullptr) const {
    return http(method, base_ + path, body.is_null() ? std::string() : body.dump(), token_);
  }
  std::int64_t id() const { return id_; }

 private:
  std::string base_;
  std::string token_;
  std::int64_t id_ = 0;
};

// What both seats saw of a match played to its end.
struct PlayedMatch {
  std::vector<nlohmann::json> results;  // kick_result as A saw them
  nlohmann::json end_a, end_b;
};

// Both players answer every kick at once (a shot to the top corner, a dive to the right)
// until both have the match's end, or `secs` pass.
inline PlayedMatch play_to_end(NetPlayer& a, NetPlayer& b, double secs = 120) {
  PlayedMatch out;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(secs);
  while ((out.end_a.is_null() || out.end_b.is_null()) && std::chrono::steady_clock::now() < until) {
    for (NetPlayer* p : {&a, &b}) {
      auto m = p->next_any({"kick_start", "kick_result", "match_end"}, 0.005);
      if (!m) continue;
      const auto& t = (*m)["t"];
      if (t == "kick_start") {
        const int kick = (*m)["kick"].get<int>();
        if ((*m)["role"] == "shooter")
          p->send({{"t", "choice"},
                   {"kick", kick},
                   {"shot", {{"aimX", -3.0}, {"aimY", 2.0}, {"power", 0.9}, {"curve", 0.1}}}});
        else p->send({{"t", "choice"}, {"kick", kick}, {"keeper", {{"zone", "right_low"}, {"intensity", 0.8}}}});
        p->send({{"t", "lock"}, {"kick", kick}});
      } else if (t == "kick_result") {
        if (p == &a) out.results.push_back(*m);
      } else {
        (p == &a ? out.end_a : out.end_b) = *m;
      }
    }
  }
  return out;
}

}  // namespace zp::test
