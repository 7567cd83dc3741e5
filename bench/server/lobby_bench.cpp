// Many simultaneous robot matches on the lobby, in process: finished matches per second
// (every kick resolved, statistics written to SQLite) and memory per running match.
// The players are in-process connections that answer every kick at once, so the figure
// is the match engine's own cost without the network.
#include "core/balance.hpp"
#include "server/exec.hpp"
#include "server/hub.hpp"
#include "server/lobby.hpp"
#include "server/store.hpp"
#include "common/json_text.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using zp::server::Connection;

// Stands in for a network client: what the server sends is kept in memory until the benchmark loop
// collects it with take(). Sending and taking use the same lock, and closing does nothing.
class BotConn final : public Connection {
 public:
  using Connection::Connection;
  void send_text(std::string text) override {
    std::lock_guard lock(mu_);
    inbox_.push_back(std::move(text));
  }
  void close(std::uint16_t) override {}
  std::vector<std::string> take() {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    // Swapping hands over the whole backlog and leaves the inbox empty. Messages caused by the
    // caller's replies go into the new inbox, so they cannot disturb the batch being walked and
    // wait for the next take().
    out.swap(inbox_);
    return out;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> inbox_;
};

// A line such as "VmRSS:   5120 kB" loses its six-character label, and stol skips the blanks and
// stops at the unit, giving 5120. Without such a line the result is 0.
long rss_kb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// Starts n bots against the robot, then alternates between moving a hand-driven clock and
// answering everything the bots received. One iteration is one such pass, not one match.
void BM_RobotMatches(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::random_device rd;
  const auto dir = std::filesystem::temp_directory_path() / ("zp-lobby-bench-" + std::to_string(rd()));
  auto store = zp::server::open_sqlite_store(dir.string());
  zp::server::Hub hub;
  zp::server::LobbyConfig cfg;
  cfg.coin_ms = 0;
  cfg.result_ms = 0;
  const auto balance = zp::Balance::load_default();
  std::vector<std::shared_ptr<BotConn>> conns;
  {
    // This scope ends the lobby and its clock before the store they work with is released below.
    zp::server::ManualScheduler clock(zp::server::now_ms());
    zp::server::Lobby lobby(hub, *store, balance, clock, cfg);
    for (int i = 0; i < n; ++i) {
      std::int64_t id = 0;
      store->create_user("bot" + std::to_string(i) + "@bench.example", "x", 0, id);
      store->set_username(id, "bot" + std::to_string(i), 0);
      auto c = std::make_shared<BotConn>(id, "digest");
      hub.attach(c);
      json hello{{"t", "hello"}, {"user", {{"username", "bot" + std::to_string(i)}, {"elo", 1000}}}};
      hub.fill_greeting(id, std::move(hello), [](json) {});
      conns.push_back(c);
    }
    // Sampled after accounts, connections and greetings exist, so that the difference to the
    // second sample comes from starting the matches.
    const long before = rss_kb();
    for (auto& c : conns) hub.dispatch(c, R"({"t":"robot_accept"})");
    clock.advance(1);
    const long after = rss_kb();

    std::size_t done = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
      clock.advance(1);
      for (auto& c : conns)
        for (auto& text : c->take()) {
          auto m = zp::parse_json_or_throw(text);
          // Refers into m, so m has to stay alive and unchanged while t is in use.
          const auto& t = m["t"];
          if (t == "kick_start") {
            const int k = m["kick"];
            if (m["role"] == "shooter")
              hub.dispatch(
                  c, zp::dump_json(json{{"t", "choice"},
                                        {"kick", k},
                                        {"shot", {{"aimX", 2.5}, {"aimY", 1.8}, {"power", 0.8}, {"curve", 0.2}}}}));
            else
              hub.dispatch(
                  c, zp::dump_json(
                         json{{"t", "choice"}, {"kick", k}, {"keeper", {{"zone", "left_low"}, {"intensity", 0.6}}}}));
            // Sent after the choice and with the same kick number, so the choice is already in
            // when the kick is locked.
            hub.dispatch(c, zp::dump_json(json{{"t", "lock"}, {"kick", k}}));
          } else if (t == "match_end") {
            ++done;
            // Asking for a rematch keeps the bots busy through the remaining passes.
            hub.dispatch(c, R"({"t":"rematch"})");
          }
        }
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The floor of 1e-9 seconds avoids a division by zero.
    state.counters["matches_per_s"] = benchmark::Counter(static_cast<double>(done) / std::max(secs, 1e-9));
    // Growth shared out over the n bots: 8000 kB more with 1000 bots reads as 8.
    state.counters["kb_per_match"] = benchmark::Counter(static_cast<double>(after - before) / n);
    state.counters["running"] = benchmark::Counter(static_cast<double>(lobby.running_matches()));
  }
  // The order matters: connections go first, then the store closes its database, and only then are
  // the files deleted.
  conns.clear();
  store.reset();
  std::filesystem::remove_all(dir);
}
// The fixed count makes both sizes run the same 300 passes, rather than a number the library picks
// from the timing.
BENCHMARK(BM_RobotMatches)->Arg(100)->Arg(1000)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
