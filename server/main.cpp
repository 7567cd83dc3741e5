#include "api.hpp"
#include "hub.hpp"
#include "lobby.hpp"
#include "options.hpp"
#include "server.hpp"
#include "store.hpp"

#include "common/data_path.hpp"
#include "core/balance.hpp"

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

  try {
    auto store = slowed_store(open_sqlite_store(opt.data_dir), opt.db_delay_ms);
    Hub hub;
    Api api(*store, opt.api, &hub);
    // Kicks resolve with the game's own balance table, so online plays like offline.
    const auto balance = zp::Balance::load(zp::data_path("data/balance.json"));
    if (!balance.table) throw std::runtime_error("balance table data/balance.json: " + balance.error);
    Lobby lobby(hub, *store, *balance.table, opt.lobby);
    Server server(api, hub, opt.listen);
    const auto port = server.start();
    std::cout << "listening on " << opt.listen.host << ":" << port << std::endl;
    int sig = 0;
    sigwait(&stop_signals, &sig);
    std::cout << "stopping (" << (sig == SIGTERM ? "SIGTERM" : "SIGINT") << ")" << std::endl;
    server.stop();
  } catch (const std::exception& e) {
    std::cerr << "zanto-server: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
