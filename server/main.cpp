#include "api.hpp"
#include "hub.hpp"
#include "lobby.hpp"
#include "log.hpp"
#include "metrics.hpp"
#include "ops.hpp"
#include "options.hpp"
#include "server.hpp"
#include "store.hpp"
#include "record_retry.hpp"

#include "common/data_path.hpp"
#include "core/balance.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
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
    // Ready means the database answers a trivial read.
    Ops ops([&store] {
      store->user_by_id(0);
      return true;
    });
    // The matches run on the server's event loop; the lobby goes before the server does.
    Server server(api, hub, opt.listen);
    Lobby lobby(hub, *store, *balance.table, server.scheduler(), opt.lobby);
    server.set_ops(&ops);
    metrics::set_gauge("zanto_matches_running", "Matches not yet ended.",
                       [&lobby] { return static_cast<double>(lobby.running_matches()); });
    metrics::set_gauge("zanto_queue_length", "Players waiting in the quick-match queue.",
                       [&lobby] { return static_cast<double>(lobby.queue_length()); });
    const auto port = server.start();
    ops.set_state(Ops::State::ready);
    // The database is named by its kind only: its URL may hold a password.
    log::notice("listening", {{"host", opt.listen.host}, {"port", port}, {"db", opt.db.empty() ? "sqlite" : "postgresql"}},
               "listening on " + opt.listen.host + ":" + std::to_string(port));
    int sig = 0;
    sigwait(&stop_signals, &sig);
    const char* name = sig == SIGTERM ? "SIGTERM" : "SIGINT";
    log::notice("stopping", {{"signal", name}}, std::string("stopping (") + name + ")");
    // Load balancers see 503 from here on; clients are told to come back (1012).
    ops.set_state(Ops::State::draining);
    const auto stop_began = std::chrono::steady_clock::now();
    const auto left = server.drain(kCloseRestart, std::chrono::milliseconds(opt.drain_ms));
    server.stop();
    // One last try for records still waiting, within what is left of the ten seconds.
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stop_began);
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
