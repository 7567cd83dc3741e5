#include "api.hpp"
#include "cluster.hpp"
#include "handover.hpp"
#include "hub.hpp"
#include "lobby.hpp"
#include "log.hpp"
#include "metrics.hpp"
#include "ops.hpp"
#include "options.hpp"
#include "redis.hpp"
#include "server.hpp"
#include "store.hpp"
#include "record_retry.hpp"

#include "common/data_path.hpp"
#include "core/balance.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <fstream>
#include <cstdlib>
#include <iostream>
#include <pthread.h>

int main(int argc, char** argv) {
  using namespace zp::server;
  const EnvLookup env = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
  };
  if (argc > 1 && std::string(argv[1]) == "admin") {
    std::string out;
    const int rc = run_admin(std::vector<std::string>(argv + 2, argv + argc), env, out);
    (rc == 0 ? std::cout : std::cerr) << out;
    return rc;
  }
  Options opt;
  try {
    opt = parse_options(std::vector<std::string>(argv + 1, argv + argc), env);
  } catch (const std::exception& e) {
    std::cerr << "zanto-server: " << e.what() << "\n";
    return 2;
  }
  if (opt.help) {
    std::cout << usage();
    return 0;
  }

  // The signals are taken by sigwait below, never by a handler on some network thread.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  log::configure(opt.log_format, opt.log_level);
  try {
    // Match records the database could not take wait in `store` and are retried.
    auto store = std::make_unique<RecordRetryStore>(
        slowed_store(open_store(opt.db, opt.data_dir, opt.db_pool), opt.db_delay_ms));
    Hub hub;
    Api api(*store, opt.api, &hub);
    // Kicks resolve with the game's own balance table, so online plays like offline.
    const auto balance = zp::Balance::load(zp::data_path("data/balance.json"));
    if (!balance.table) throw std::runtime_error("balance table data/balance.json: " + balance.error);
    // The matches run on the server's event loop; the lobby goes before the server does.
    Server server(api, hub, opt.listen);
    // Many nodes: presence, the queue, room codes and routing go through Redis.
    std::unique_ptr<redis::Client> shared;
    std::unique_ptr<redis::Client> keeping;
    std::unique_ptr<Handover> handover;
    if (!opt.redis_url.empty()) {
      auto url = *redis::parse_url(opt.redis_url);
      if (!opt.redis_password_file.empty()) {
        std::ifstream f(opt.redis_password_file);
        if (!f || !std::getline(f, url.password) || url.password.empty())
          throw std::runtime_error("cannot read a password from --redis-password-file " + opt.redis_password_file);
        while (!url.password.empty() && (url.password.back() == '\r' || url.password.back() == ' '))
          url.password.pop_back();
      }
      shared = std::make_unique<redis::Client>(url);
      // Every match is kept in Redis under this node's lease, for another node to take
      // over should this one die; a takeover routes the players' sockets to the taker.
      if (opt.lease_ms >= opt.lobby.grace_ms)
        throw std::runtime_error("--lease-ms must be shorter than --grace-ms, or a dead node's players forfeit");
      if (opt.lease_ms > 0) {
        HandoverConfig hc;
        hc.node = opt.node_id;
        hc.lease_ms = opt.lease_ms;
        hc.route_prefix = keys::match(0);
        hc.route_prefix.pop_back();  // "<prefix><user id>"
        // A connection (and thread) of its own: every step of every match is written
        // there, and should not queue behind the routing's traffic or hold it up.
        keeping = std::make_unique<redis::Client>(url);
        handover = std::make_unique<Handover>(*keeping, hc);
      }
    }
    LobbyParts parts;
    parts.handover = handover.get();
    // With a cluster, a room its host closes also leaves Redis; the cluster comes later.
    std::function<void(const std::string&)> room_gone;
    parts.rooms = make_local_rooms(opt.lobby.room_ttl_ms, [&room_gone](const std::string& code) {
      if (room_gone) room_gone(code);
    });
    Lobby lobby(hub, *store, *balance.table, server.scheduler(), opt.lobby, std::move(parts));
    std::unique_ptr<Cluster> cluster;
    std::unique_ptr<SharedLimits> limits;
    if (shared) {
      ClusterConfig cc;
      cc.node_id = handover ? handover->node() : opt.node_id;  // one name for both
      cc.room_ttl_ms = opt.lobby.room_ttl_ms;
      cc.room_join_fails_per_account_per_min = opt.lobby.room_join_fails_per_account_per_min;
      cc.room_join_fails_per_ip_per_min = opt.lobby.room_join_fails_per_ip_per_min;
      cluster = std::make_unique<Cluster>(hub, *shared, cc, [&api](std::int64_t id) { return api.user_json(id); });
      cluster->set_user_finder([&store](const std::string& name) { return store->user_by_username(name); });
      room_gone = cluster->room_gone();
      limits = std::make_unique<SharedLimits>(*shared);
      api.share_limits(limits.get());
    }
    // Ready means the database answers a trivial read. Redis is not asked: every node
    // shares it, and without it each node still serves the players it holds.
    Ops ops([&store] {
      store->user_by_id(0);
      return true;
    });
    server.set_ops(&ops);
    metrics::set_gauge("zanto_matches_running", "Matches not yet ended.",
                       [&lobby] { return static_cast<double>(lobby.running_matches()); });
    if (cluster) {
      metrics::set_gauge("zanto_redis_connected", "1 while the node's Redis connection is up.",
                         [&shared] { return shared->connected() ? 1.0 : 0.0; });
      metrics::set_gauge("zanto_cluster_remote_players", "Players whose lobby is here and socket on another node.",
                         [&cluster] { return static_cast<double>(cluster->remote_players()); });
    }
    metrics::set_gauge("zanto_queue_length", "Players waiting in the quick-match queue.",
                       [&lobby] { return static_cast<double>(lobby.queue_length()); });
    const auto port = server.start();
    ops.set_state(Ops::State::ready);
    // The database is named by its kind only: its URL may hold a password.
    log::notice("listening",
                {{"host", opt.listen.host}, {"port", port}, {"db", opt.db.empty() ? "sqlite" : "postgresql"}},
                "listening on " + opt.listen.host + ":" + std::to_string(port));
    int sig = 0;
    sigwait(&stop_signals, &sig);
    const char* name = sig == SIGTERM ? "SIGTERM" : "SIGINT";
    log::notice("stopping", {{"signal", name}}, std::string("stopping (") + name + ")");
    // Load balancers see 503 from here on; clients are told to come back (1012).
    ops.set_state(Ops::State::draining);
    const auto stop_began = std::chrono::steady_clock::now();
    if (cluster) cluster->drain(CLOSE_RESTART);
    const auto left = server.drain(CLOSE_RESTART, std::chrono::milliseconds(opt.drain_ms));
    server.stop();
    // One last try for records still waiting, within what is left of the ten seconds.
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                             stop_began);
    store->flush(std::max(std::chrono::milliseconds(500), std::chrono::milliseconds(9500) - spent));
    metrics::clear_gauges();
    log::notice("stopped", {{"sockets_cut", left}},
                "stopped" + (left ? " (" + std::to_string(left) + " sockets cut)" : std::string()));
  } catch (const std::exception& e) {
    std::cerr << "zanto-server: " << log::scrub(e.what()) << "\n";
    return 1;
  }
  return 0;
}
