// Kick-result latency on a real zanto-server over loopback: robot matches whose players
// lock at once, timed from the lock to the kick_result. Run with a slowed database
// (--db-delay-ms) and with a client flooding the server, to show that neither the disk
// nor a flood holds up the kicks of other matches. Bounded: a few seconds per scenario.
//   bench_kick_latency [SECONDS_PER_SCENARIO] [CLIENTS]
#include "server/crypto.hpp"
#include "server/raw_ws.hpp"
#include "server/store.hpp"
#include "common/json_text.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
using zp::test::RawSocket;

// Handle of one server process: start() fills in both fields, run() needs only the port, and
// stop() uses the pid.
struct Server {
  pid_t pid = -1;
  std::uint16_t port = 0;
};

// Forks the server with its stdout on a pipe and blocks until it prints its first line. Port 0
// lets the system choose a free port, so the real one is read from the text after the line's last
// colon: a line ending in ":40123" gives 40123.
Server start(const std::filesystem::path& dir, int db_delay_ms) {
  int fd[2];
  if (pipe(fd) != 0) std::abort();
  Server s;
  s.pid = fork();
  if (s.pid == 0) {
    dup2(fd[1], 1);
    close(fd[0]);
    const std::string delay = std::to_string(db_delay_ms);
    execl(ZANTO_SERVER_BIN, ZANTO_SERVER_BIN, "--listen", "127.0.0.1:0", "--data", dir.c_str(), "--threads", "4",
          "--robot-offer-ms", "0", "--max-conns-per-ip", "0", "--db-delay-ms", delay.c_str(), nullptr);
    // Reached only when execl fails. It leaves without running the exit handlers or flushing the
    // stdio buffers copied from the parent.
    _exit(127);
  }
  // The parent has to drop its copy of the write end. Otherwise a child that dies before printing
  // would never cause an end of file, and the fgets below would wait forever.
  close(fd[1]);
  FILE* out = fdopen(fd[0], "r");
  char line[256] = {};
  if (!fgets(line, sizeof line, out)) std::abort();
  s.port = static_cast<std::uint16_t>(std::atoi(std::strrchr(line, ':') + 1));
  return s;
}

// Waits for the process to be gone, because main deletes its data directory right afterwards.
void stop(Server& s) {
  kill(s.pid, SIGTERM);
  waitpid(s.pid, nullptr, 0);
}

// One connection and its open measurement; `locked` means something only while `waiting` is true.
struct Player {
  RawSocket sock;
  Clock::time_point locked{};
  bool waiting = false;
};

// Takes the vector by value because it sorts it. The index is p times the size, capped at the last
// element: with 200 samples, p = 0.99 reads index 198, and p = 1.0 would be 200 but is capped to
// 199, the maximum. An empty vector gives 0.
double pct(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

struct Figures {
  std::vector<double> lat;
  int matches = 0;
  int flood_frames = 0;
};

// One thread serves all players by reading each socket in turn without waiting and answering what
// arrived. A latency therefore includes the time until the loop gets back to that player's socket,
// not just the server's own work.
Figures run(std::uint16_t port, const std::vector<std::string>& tokens, const std::string& flood_token, double secs) {
  Figures f;
  std::vector<Player> players(tokens.size());
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (!players[i].sock.connect(port) || !players[i].sock.upgrade("/ws?v=0", tokens[i])) std::abort();
  }
  RawSocket flood;
  std::string burst;
  // Joined into one string so that a single write hands the server 64 messages.
  for (int i = 0; i < 64; ++i) burst += RawSocket::frame(R"({"t":"cancel_queue"})");
  // Everyone greeted first (a slowed database makes greetings slow), then the clock runs.
  auto start_at = Clock::now() + std::chrono::seconds(600);
  // Until everyone is greeted, this far-off time is also the limit on waiting for the greetings.
  auto until = start_at;
  std::size_t greeted = 0;
  while (Clock::now() < until) {
    // The second condition lets this block run only once: after start_at is set to now, it is no
    // longer more than a second ahead. Kicks and matches from the warm-up are thrown away here.
    if (greeted == players.size() && start_at > Clock::now() + std::chrono::seconds(1)) {
      start_at = Clock::now();
      // The cast is needed because fractional seconds do not convert implicitly to the clock's
      // whole ticks; 2.5 becomes 2500 ms.
      until = start_at + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(secs));
      f.lat.clear();
      f.matches = 0;
    }
    if (!flood_token.empty()) {
      // A flooder that comes back each time it is thrown out.
      if (!flood.open() || !flood.write_all(burst)) {
        flood.close_fin();
        if (flood.connect(port)) flood.upgrade("/ws?v=0", flood_token, 1000);
      } else {
        f.flood_frames += 64;
        flood.read_some(0);
        flood.texts();
      }
    }
    for (auto& p : players) {
      p.sock.read_some(0);
      for (const auto& text : p.sock.texts()) {
        auto m = zp::parse_json(text);
        const std::string t = m.value("t", "");
        if (t == "hello") ++greeted;
        // Queueing again after each match_end keeps the load up for the whole scenario.
        if (t == "hello" || t == "match_end") {
          if (t == "match_end") ++f.matches;
          p.sock.write_all(RawSocket::frame(R"({"t":"queue"})"));
        } else if (t == "robot_offer") {
          p.sock.write_all(RawSocket::frame(R"({"t":"robot_accept"})"));
        } else if (t == "kick_start") {
          const int kick = m["kick"];
          json choice{{"t", "choice"}, {"kick", kick}};
          // Varied choices, so matches end and their records load the database.
          static const char* zones[] = {"left_low", "left_high", "right_low", "right_high", "center_high", "stay"};
          // The ranges are -3.0 to 3.0 for aimX, 0 to 2.0 for aimY and 0.5 to 0.9 for power, all
          // in steps of 0.1.
          if (m["role"] == "shooter")
            choice["shot"] = {{"aimX", (std::rand() % 61 - 30) / 10.0},
                              {"aimY", (std::rand() % 21) / 10.0},
                              {"power", 0.5 + (std::rand() % 5) / 10.0},
                              {"curve", 0.0}};
          else choice["keeper"] = {{"zone", zones[std::rand() % 6]}, {"intensity", 0.7}};
          // Choice and lock leave in one write, and the clock starts only when that write has
          // returned.
          p.sock.write_all(RawSocket::frame(zp::dump_json(choice)) +
                           RawSocket::frame(zp::dump_json(json{{"t", "lock"}, {"kick", kick}})));
          p.locked = Clock::now();
          p.waiting = true;
        } else if (t == "kick_result" && p.waiting) {
          // Clearing `waiting` below makes each lock count at most once.
          f.lat.push_back(std::chrono::duration<double, std::milli>(Clock::now() - p.locked).count());
          p.waiting = false;
        }
      }
    }
    // Keeps the loop from spinning on a core, at the price of at least 0.2 ms between passes,
    // which can show up in the latencies.
    usleep(200);
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const double secs = argc > 1 ? std::atof(argv[1]) : 40.0;
  const int clients = argc > 2 ? std::atoi(argv[2]) : 150;
  std::printf("%d robot matches at a time, %.0f s per scenario\n", clients, secs);
  struct Scenario {
    const char* name;
    int delay;
    bool flood;
  };
  for (const Scenario sc : {Scenario{"database 0 ms", 0, false}, Scenario{"database 200 ms per call", 200, false},
                            Scenario{"database 0 ms + flood", 0, true}}) {
    const auto dir = std::filesystem::temp_directory_path() / ("zp-kicklat-" + std::to_string(getpid()));
    // All scenarios of a run share this path, since it is built from the pid, so each must begin
    // with an empty directory.
    std::filesystem::remove_all(dir);
    std::vector<std::string> tokens;
    std::string flood_token;
    {
      // The store lives only in this block, so it is closed before the server opens the same
      // directory.
      auto store = zp::server::open_sqlite_store(dir.string());
      zp::server::crypto_init();
      // Makes one account more than there are players: with 150 clients, accounts 0 to 149 play
      // and account 150 supplies the flooder's token.
      for (int i = 0; i <= clients; ++i) {
        std::int64_t id = 0;
        store->create_user("p" + std::to_string(i) + "@bench.example", "x", 0, id);
        store->set_username(id, "p" + std::to_string(i), 0);
        const auto tok = zp::server::new_token();
        store->add_token(zp::server::token_digest(tok), id, zp::server::DAY_MS * 30000);
        (i < clients ? tokens.push_back(tok) : (void)(flood_token = tok));
      }
    }
    auto srv = start(dir, sc.delay);
    auto f = run(srv.port, tokens, sc.flood ? flood_token : std::string(), secs);
    stop(srv);
    std::filesystem::remove_all(dir);
    std::printf("%-28s kicks %5zu  p50 %6.2f ms  p99 %6.2f ms  max %7.2f ms  matches ended %4d  flood frames %d\n",
                sc.name, f.lat.size(), pct(f.lat, 0.5), pct(f.lat, 0.99), pct(f.lat, 1.0), f.matches, f.flood_frames);
  }
  return 0;
}
