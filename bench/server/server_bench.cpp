// Load on a real zanto-server process over loopback: REST throughput and latency of
// GET /api/me and of login, and game sockets held per 100 MB of server memory.
#include "engine/net/http_client.hpp"
#include "server/crypto.hpp"
#include "server/store.hpp"
#include "common/json_text.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Also the number of sockets BM_SocketsHeld opens. That benchmark indexes the tokens directly, so
// its argument must not exceed this value, while BM_GetMe wraps around instead.
constexpr int ACCOUNTS = 3000;
const char* PASSWORD = "bench-password-1";

struct Child {
  pid_t pid = -1;
  int port = 0;
  std::filesystem::path dir;
  std::vector<std::string> tokens;  // one per account
  // Has to name account 0, the one whose password is stored with the full-cost hash.
  std::string login_email = "user0@bench.example";
};

// The static is set up on the first call, so the accounts and the server process are made once, by
// whichever benchmark runs first, and then shared by the others.
Child& server() {
  static Child c = [] {
    Child s;
    s.dir = std::filesystem::temp_directory_path() / ("zp-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(s.dir);
    {
      // Accounts straight into the database: registering thousands through Argon2 would
      // take minutes. Account 0 gets a real-cost hash for the login bench.
      auto store = zp::server::open_sqlite_store(s.dir.string());
      zp::server::crypto_init();
      zp::server::HashCost cheap{1, 64 * 1024};
      // Each hash is computed once and reused, so filling the table costs two hashes and not one
      // per account.
      const std::string real = zp::server::hash_password(PASSWORD, zp::server::HashCost{});
      const std::string fast = zp::server::hash_password(PASSWORD, cheap);
      for (int i = 0; i < ACCOUNTS; ++i) {
        std::int64_t id = 0;
        store->create_user("user" + std::to_string(i) + "@bench.example", i == 0 ? real : fast, 0, id);
        // The plain token stays here for the requests, while the database gets only its digest.
        s.tokens.push_back(zp::server::new_token());
        store->add_token(zp::server::token_digest(s.tokens.back()), id, 0);
      }
    }
    int fd[2];
    if (pipe(fd) != 0) std::abort();
    s.pid = fork();
    if (s.pid == 0) {
      // The server's stdout becomes the pipe, which is how its chosen port reaches this process.
      dup2(fd[1], 1);
      close(fd[0]);
      execl(ZANTO_SERVER_BIN, ZANTO_SERVER_BIN, "--listen", "127.0.0.1:0", "--data", s.dir.c_str(), "--threads", "4",
            "--auth-ip-per-min", "0", "--auth-account-per-min", "0", nullptr);
      _exit(127);
    }
    // With the parent's write end closed, a server that dies early gives fgets an end of file and
    // the bench aborts instead of hanging.
    close(fd[1]);
    FILE* out = fdopen(fd[0], "r");
    char line[256] = {};
    if (!fgets(line, sizeof line, out)) std::abort();
    s.port = std::atoi(std::strrchr(line, ':') + 1);
    std::atexit([] {
      auto& c = server();
      kill(c.pid, SIGTERM);
      waitpid(c.pid, nullptr, 0);
      std::filesystem::remove_all(c.dir);
    });
    return s;
  }();
  return c;
}

// With few samples the high percentiles fall together: for the 48 logins, p = 0.99 gives index 47,
// which is the slowest one.
double pct(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// Runs `total` requests with `parallel` in flight; returns the latencies in ms.
std::vector<double> load(int total, int parallel, const std::function<zp::eng::HttpRequest(int)>& make, int& failures) {
  zp::eng::HttpClient client;
  std::vector<double> lat;
  lat.reserve(static_cast<std::size_t>(total));
  int started = 0, done = 0;
  // A std::function so that the completion callback can call it again. Each finished request
  // starts the next, which holds the number in flight steady: with total 48 and parallel 4, four
  // start at once, and the count falls only after the 48th has been launched.
  std::function<void()> launch = [&] {
    const int i = started++;
    const auto t0 = Clock::now();
    // t0 is copied because it is gone when launch returns. The rest is captured by reference,
    // which holds because load() does not return before every request is done.
    client.start(make(i), [&, t0](const zp::eng::HttpResponse& r) {
      // Failed requests are timed too, so lat ends up with exactly `total` entries.
      lat.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      if (!r.transport_ok || r.status != 200) ++failures;
      ++done;
      if (started < total) launch();
    });
  };
  // The second test covers a `parallel` larger than `total`.
  for (int i = 0; i < parallel && started < total; ++i) launch();
  while (done < total) client.poll();
  return lat;
}

// Failed requests count towards the rate as well, so read it together with `failures`: 5000
// answers in 2 s give 2500 per second.
void report(benchmark::State& st, const std::vector<double>& lat, double secs, int failures) {
  st.counters["req_per_s"] = static_cast<double>(lat.size()) / secs;
  st.counters["p50_ms"] = pct(lat, 0.50);
  st.counters["p99_ms"] = pct(lat, 0.99);
  st.counters["failures"] = failures;
}

// Spreads 5000 requests over the accounts in turn; request 3000 starts again with the first token.
void BM_GetMe(benchmark::State& st) {
  auto& s = server();
  const std::string url = "http://127.0.0.1:" + std::to_string(s.port) + "/api/me";
  const int parallel = static_cast<int>(st.range(0));
  for (auto _ : st) {
    int failures = 0;
    const auto t0 = Clock::now();
    auto lat = load(
        5000, parallel,
        [&](int i) {
          return zp::eng::HttpRequest{
              "GET", url, {"Authorization: Bearer " + s.tokens[static_cast<std::size_t>(i % ACCOUNTS)]}, {}, 10, {}};
        },
        failures);
    report(st, lat, std::chrono::duration<double>(Clock::now() - t0).count(), failures);
  }
}
// A single iteration is enough, as it already holds thousands of requests, and a further one would
// overwrite the counters.
BENCHMARK(BM_GetMe)->Arg(1)->Arg(32)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// All requests log in to the same account and carry the full hash cost, hence the far smaller
// total of 48.
void BM_Login(benchmark::State& st) {
  auto& s = server();
  const std::string url = "http://127.0.0.1:" + std::to_string(s.port) + "/api/auth/login";
  const std::string body = zp::dump_json(nlohmann::json{{"email", s.login_email}, {"password", PASSWORD}});
  const int parallel = static_cast<int>(st.range(0));
  for (auto _ : st) {
    int failures = 0;
    const auto t0 = Clock::now();
    auto lat = load(
        48, parallel,
        [&](int) { return zp::eng::HttpRequest{"POST", url, {"Content-Type: application/json"}, body, 30, {}}; },
        failures);
    report(st, lat, std::chrono::duration<double>(Clock::now() - t0).count(), failures);
  }
}
BENCHMARK(BM_Login)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Reads the first word of each line and skips the rest until the label matches; the number after
// it is in kB. A process that no longer exists gives 0.
long rss_kb(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long v = 0;
  while (f >> key) {
    if (key == "VmRSS:") {
      f >> v;
      return v;
    }
    f.ignore(1 << 12, '\n');
  }
  return 0;
}

// A bare WebSocket opening on a blocking socket: enough to hold a connection open
// without a thread per client. Returns the fd, or -1 when there was no greeting.
int open_socket(int port, const std::string& token) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  // The key can be a constant because the accept value in the answer is not checked here.
  const std::string req =
      "GET /ws?v=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
      "Authorization: Bearer " +
      token + "\r\n\r\n";
  // A partial write counts as a failure, since the server would be left waiting for the rest of
  // the request.
  if (write(fd, req.data(), req.size()) != static_cast<ssize_t>(req.size())) {
    close(fd);
    return -1;
  }
  // Read the 101 answer and the start of the greeting frame.
  std::string got;
  char buf[4096];
  // Searches everything received so far, so the word is found even when it is split between two
  // reads. The size limit keeps the loop finite.
  while (got.find("\"hello\"") == std::string::npos && got.size() < 16384) {
    const ssize_t n = read(fd, buf, sizeof buf);
    // Zero means the server closed the connection, a negative value an error.
    if (n <= 0) {
      close(fd);
      return -1;
    }
    got.append(buf, static_cast<std::size_t>(n));
  }
  return fd;
}

// Compares the server's resident memory before and after opening n sockets, which all stay open
// until the second sample is taken. The pauses give the server time to settle before each sample.
void BM_SocketsHeld(benchmark::State& st) {
  auto& s = server();
  const int n = static_cast<int>(st.range(0));
  for (auto _ : st) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long before = rss_kb(s.pid);
    std::vector<int> fds;
    for (int i = 0; i < n; ++i) {
      const int fd = open_socket(s.port, s.tokens[static_cast<std::size_t>(i)]);
      // Only sockets that really opened are counted, so a refused one does not improve the figure.
      if (fd >= 0) fds.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long after = rss_kb(s.pid);
    const double mb = static_cast<double>(after - before) / 1024.0;
    st.counters["open"] = static_cast<double>(fds.size());
    st.counters["server_rss_mb"] = static_cast<double>(after) / 1024.0;
    st.counters["delta_mb"] = mb;
    // For 3000 sockets and 61440 kB of growth, mb is 60 and the result is 5000. Memory that did
    // not grow gives 0, which avoids a division by zero or a negative count.
    st.counters["per_100mb"] = mb > 0 ? static_cast<double>(fds.size()) * 100.0 / mb : 0;
    for (int fd : fds) close(fd);
  }
}
BENCHMARK(BM_SocketsHeld)->Arg(ACCOUNTS)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
