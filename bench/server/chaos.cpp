// Chaos on loopback against a real zanto-server: CLIENTS players play quick and room
// matches for ROUNDS rounds while a tenth of them drop at random moments (some come back
// within the grace, some too late). Bounded in count and time; exits non-zero when a
// promise broke:
//   - every match ends, and both seats that saw the end saw the same match_end;
//   - the ratings of all accounts still sum to 1000 per account (no change counted twice);
//   - the server's resident memory does not grow from one round to the next.
//   bench_chaos [CLIENTS] [ROUNDS] [DROP_PERCENT]
#include "server/crypto.hpp"
#include "server/raw_ws.hpp"
#include "server/store.hpp"
#include "common/json_text.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
using zp::test::RawSocket;

long rss_kb(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

struct Client {
  std::string token;
  std::unique_ptr<RawSocket> sock;
  bool room_host = false;  // room players come in pairs: host i, joiner i+1
  bool quick = false;
  std::string match;  // the running match's id
  bool done = false;  // this round's match is over for this client
  bool drop_planned = false;
  int drop_at_kick = 0;
  Clock::time_point back_at{};  // when a dropped client reconnects
  int kicks_seen = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const int drop_pct = argc > 3 ? std::atoi(argv[3]) : 10;
  const int grace_ms = 1500;
  std::mt19937 rng(12345);
  const auto dir = std::filesystem::temp_directory_path() / ("zp-chaos-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::vector<Client> cl(static_cast<std::size_t>(n));
  {
    auto store = zp::server::open_sqlite_store(dir.string());
    zp::server::crypto_init();
    for (int i = 0; i < n; ++i) {
      std::int64_t id = 0;
      store->create_user("c" + std::to_string(i) + "@chaos.example", "x", 0, id);
      store->set_username(id, "c" + std::to_string(i), 0);
      cl[static_cast<std::size_t>(i)].token = zp::server::new_token();
      store->add_token(zp::server::token_digest(cl[static_cast<std::size_t>(i)].token), id, zp::server::DAY_MS * 30000);
    }
  }
  int fd[2];
  if (pipe(fd) != 0) return 2;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fd[1], 1);
    close(fd[0]);
    const std::string grace = std::to_string(grace_ms);
    execl(ZANTO_SERVER_BIN, ZANTO_SERVER_BIN, "--listen", "127.0.0.1:0", "--data", dir.c_str(), "--threads", "4",
          "--max-conns-per-ip", "0", "--grace-ms", grace.c_str(), "--robot-offer-ms", "600000", "--match-timing-ms",
          "30,300,30", nullptr);
    _exit(127);
  }
  close(fd[1]);
  FILE* out = fdopen(fd[0], "r");
  char line[256] = {};
  if (!fgets(line, sizeof line, out)) return 2;
  const auto port = static_cast<std::uint16_t>(std::atoi(std::strrchr(line, ':') + 1));

  // matchId -> the match_end each seat saw
  std::map<std::string, std::vector<json>> ends;
  std::map<std::string, int> seats_started;
  int mismatched = 0, unfinished = 0, drops = 0, late_returns = 0;
  std::vector<long> rss;
  const auto t_all = Clock::now();
  std::uniform_int_distribution<int> pct(0, 99);

  auto open = [&](Client& c) {
    c.sock = std::make_unique<RawSocket>();
    return c.sock->connect(port) && c.sock->upgrade("/ws?v=0", c.token, 10000);
  };
  auto send = [&](Client& c, const json& m) {
    if (c.sock) c.sock->write_all(RawSocket::frame(zp::dump_json(m)));
  };

  for (int round = 0; round < rounds; ++round) {
    std::vector<int> order(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), rng);
    for (int k = 0; k < n; ++k) {
      auto& c = cl[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])];
      c.quick = k < n / 2;
      c.room_host = !c.quick && (k - n / 2) % 2 == 0;
      c.done = false;
      c.match.clear();
      c.kicks_seen = 0;
      c.drop_planned = pct(rng) < drop_pct;
      c.drop_at_kick = std::uniform_int_distribution<int>(0, 8)(rng);
      c.back_at = {};
      if (!c.sock && !open(c)) {
        std::fprintf(stderr, "cannot connect\n");
        return 2;
      }
    }
    // Room pairs: host order[k], joiner order[k+1].
    std::map<int, int> joiner_of;
    for (int k = n / 2; k + 1 < n; k += 2)
      joiner_of[order[static_cast<std::size_t>(k)]] = order[static_cast<std::size_t>(k + 1)];
    for (int k = 0; k < n; ++k) {
      auto& c = cl[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])];
      if (c.quick) send(c, {{"t", "queue"}});
      else if (c.room_host) send(c, {{"t", "room_create"}});
    }
    // An odd one out in a room pair or the queue has nobody: it counts as done.
    if ((n - n / 2) % 2) cl[static_cast<std::size_t>(order.back())].done = true;
    const auto round_until = Clock::now() + std::chrono::seconds(90);
    for (;;) {
      int open_count = 0;
      for (int i = 0; i < n; ++i) {
        auto& c = cl[static_cast<std::size_t>(i)];
        if (!c.done) ++open_count;
        if (!c.sock) {
          if (Clock::now() >= c.back_at) {
            open(c);
          }
          continue;
        }
        if (!c.sock->read_some(0)) {
          c.sock.reset();
          c.back_at = Clock::now();
          continue;
        }
        for (const auto& text : c.sock->texts()) {
          auto m = zp::parse_json(text);
          const std::string t = m.value("t", "");
          if (t == "room_created") {
            auto& j = cl[static_cast<std::size_t>(joiner_of[i])];
            send(j, {{"t", "room_join"}, {"code", m["code"]}});
          } else if (t == "match_start") {
            c.match = m["matchId"];
            ++seats_started[c.match];
          } else if (t == "hello") {
            if (!m.contains("resume") && !c.match.empty() && !c.done) {
              // The match ended while away: the end went to the old socket.
              c.done = true;
            }
          } else if (t == "kick_start") {
            ++c.kicks_seen;
            const int kick = m["kick"];
            if (c.drop_planned && c.kicks_seen > c.drop_at_kick) {
              // Drop now; most come back within the grace, one in four too late.
              c.drop_planned = false;
              ++drops;
              const bool late = pct(rng) < 25;
              late_returns += late;
              if (pct(rng) < 50) c.sock->close_reset();
              else c.sock->close_fin();
              c.sock.reset();
              c.back_at = Clock::now() + std::chrono::milliseconds(late ? grace_ms + 500 : pct(rng) * grace_ms / 200);
              break;
            }
            json choice{{"t", "choice"}, {"kick", kick}};
            static const char* zones[] = {"left_low", "left_high", "right_low", "right_high", "center_high", "stay"};
            if (m["role"] == "shooter")
              choice["shot"] = {{"aimX", (pct(rng) - 50) / 10.0},
                                {"aimY", pct(rng) / 40.0},
                                {"power", 0.5 + pct(rng) / 200.0},
                                {"curve", 0.0}};
            else choice["keeper"] = {{"zone", zones[pct(rng) % 6]}, {"intensity", 0.7}};
            send(c, choice);
            send(c, {{"t", "lock"}, {"kick", kick}});
          } else if (t == "match_end") {
            m.erase("serverNow");  // each seat's own send time
            ends[c.match].push_back(m);
            c.done = true;
            send(c, {{"t", "leave_match"}});
          }
        }
      }
      if (open_count == 0) break;
      if (Clock::now() > round_until) {
        unfinished += open_count;
        break;
      }
      usleep(500);
    }
    // Memory after the round, once its matches are gone (the rematch window is 15 s,
    // but every client left its match).
    usleep(300000);
    rss.push_back(rss_kb(pid));
    std::printf("round %d: %zu matches so far, drops %d, server RSS %ld kB, %.1f s\n", round + 1, seats_started.size(),
                drops, rss.back(), std::chrono::duration<double>(Clock::now() - t_all).count());
  }
  int both = 0, one = 0;
  for (auto& [id, e] : ends) {
    if (e.size() == 2) {
      ++both;
      if (e[0] != e[1]) ++mismatched;
    } else {
      ++one;
    }
  }
  const int never = static_cast<int>(seats_started.size()) - static_cast<int>(ends.size());
  for (auto& c : cl) c.sock.reset();
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  long long sum = 0;
  {
    auto store = zp::server::open_sqlite_store(dir.string());
    for (const auto& r : store->top_players(n + 10)) sum += r.elo;
  }
  std::filesystem::remove_all(dir);
  const long long expected = 1000LL * n;
  const bool rss_ok = rss.size() < 2 || rss.back() <= rss[1] + rss[1] / 10;
  std::printf("matches %zu: both seats saw the end %d (different %d), one seat (the other away) %d, none %d\n",
              seats_started.size(), both, mismatched, one, never);
  std::printf("drops %d (%d came back too late); clients unfinished at the time limit %d\n", drops, late_returns,
              unfinished);
  std::printf("Elo sum %lld, expected %lld; RSS per round (kB):", sum, expected);
  for (auto r : rss) std::printf(" %ld", r);
  std::printf("\n");
  const bool ok = mismatched == 0 && unfinished == 0 && sum == expected && rss_ok;
  std::printf("%s\n", ok ? "OK" : "BROKEN");
  return ok ? 0 : 1;
}
