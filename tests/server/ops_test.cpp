// What operators rely on: health and readiness, metrics, JSON logs without secrets,
// and a restart that sends players elsewhere politely. Against the real binary.
#include "server/log.hpp"
#include "server/metrics.hpp"
#include "server/ops.hpp"
#include "server/proc.hpp"
#include "server/test_server.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>

using nlohmann::json;
using zp::test::poll_until;
using zp::test::Proc;

namespace {

int tcp_connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

// One request on a kept-alive connection; the status code, 0 when the answer broke off.
int keepalive_get(int fd, const std::string& path) {
  const std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n";
  if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) return 0;
  std::string in;
  char buf[4096];
  while (true) {
    const auto head_end = in.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      auto cl = in.find("Content-Length: ");
      const std::size_t len = cl == std::string::npos ? 0 : std::stoul(in.substr(cl + 16));
      if (in.size() >= head_end + 4 + len) break;
    }
    const auto n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return 0;
    in.append(buf, static_cast<std::size_t>(n));
  }
  return in.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(in.c_str() + 9) : 0;
}

std::string metrics_page(const std::string& base) { return zp::test::http("GET", base + "/metrics").raw; }

// The value of one sample line ("name{labels} value"), -1 when missing.
double sample(const std::string& page, const std::string& series) {
  std::istringstream in(page);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(series + " ", 0) == 0) return std::stod(line.substr(series.size() + 1));
  return -1;
}

struct Binary {
  std::filesystem::path dir = zp::test::temp_dir("ops");
  std::unique_ptr<Proc> proc;
  int port = 0;
  std::string base;

  explicit Binary(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--listen",  "127.0.0.1:0", "--data",       (dir / "db").string(),
                                  "--threads", "2",           "--log-format", "json"};
    args.insert(args.end(), extra.begin(), extra.end());
    proc = std::make_unique<Proc>(args);
    const auto ready = json::parse(proc->line(), nullptr, false);
    EXPECT_EQ(ready.value("event", ""), "listening") << ready;
    port = ready.value("port", 0);
    base = "http://127.0.0.1:" + std::to_string(port);
  }
  ~Binary() {
    proc.reset();
    std::filesystem::remove_all(dir);
  }
};

TEST(OpsMetrics, RoutesKeepNamesOutOfLabels) {
  using zp::server::metrics::route_of;
  const std::pair<const char*, const char*> cases[] = {
      {"/api/me", "/api/me"},
      {"/api/me/stats?x=1", "/api/me/stats"},
      {"/api/friends/ana", "/api/friends/{name}"},
      {"/api/friends/ana/accept", "/api/friends/{name}/accept"},
      {"/api/friends//accept", "other"},
      {"/api/friends/a/b", "other"},
      {"/api/users/Ion%20X/stats", "/api/users/{name}/stats"},
      {"/api/users/ion", "other"},
      {"/ws?v=3", "/ws"},
      {"/nope/secret@example.com", "other"},
  };
  for (auto [path, route] : cases) EXPECT_EQ(route_of(path), route) << path;
}

TEST(OpsMetrics, HistogramsAreCumulativeAndErrorLabelsBounded) {
  namespace m = zp::server::metrics;
  m::observe_db(0.0002);  // in the 0.00025 bucket
  m::observe_db(0.003);   // 0.005
  m::observe_db(100.0);   // only +Inf
  for (int i = 0; i < 100; ++i) m::error_sent("code_" + std::to_string(i));
  m::error_sent("Bad Code\"}");
  const auto page = m::render();
  const double below = sample(page, "zanto_db_seconds_bucket{le=\"0.00025\"}");
  EXPECT_GE(below, 1);
  EXPECT_EQ(sample(page, "zanto_db_seconds_bucket{le=\"0.005\"}"), below + 1);
  EXPECT_EQ(sample(page, "zanto_db_seconds_bucket{le=\"+Inf\"}"), below + 2);
  EXPECT_EQ(sample(page, "zanto_db_seconds_count"), below + 2);
  EXPECT_GE(sample(page, "zanto_db_seconds_sum"), 100.0);
  EXPECT_EQ(sample(page, "zanto_errors_total{code=\"code_99\"}"), -1);
  EXPECT_GE(sample(page, "zanto_errors_total{code=\"other\"}"), 37);
  EXPECT_EQ(page.find("Bad Code"), std::string::npos);
}

TEST(OpsLog, ScrubTakesOutAddressesAndSecrets) {
  using zp::server::log::scrub;
  const std::pair<const char*, const char*> cases[] = {
      {"login ana.pop+x@mail.example.ro failed", "login <email> failed"},
      {"Bearer yg-g3RYci6GA-S2Adddd1UM-2xBTbpFsWII-WNhMxYQ", "Bearer <secret>"},
      {"digest 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", "digest <secret>"},
      {"match 0123456789abcdef01234567 at 2026-12-30T09:54:03.655Z",
       "match 0123456789abcdef01234567 at 2026-12-30T09:54:03.655Z"},
      {"a @ b, user@localhost", "a @ b, user@localhost"},
      {"db postgresql://zanto:s3cr3t@db.example.ro:5432/zanto down",
       "db postgresql://zanto:<secret>@db.example.ro:5432/zanto down"},
      {"redis://:pw@127.0.0.1:6379/0", "redis://:<secret>@127.0.0.1:6379/0"},
      {"host=db user=zp Password=s3cr3t dbname=z", "host=db user=zp Password=<secret> dbname=z"},
      {"postgresql:///zanto?host=/run&password=s3cr3t&sslmode=require",
       "postgresql:///zanto?host=/run&password=<secret>&sslmode=require"},
      {"see https://zantopellar.ro/help and user:x", "see https://zantopellar.ro/help and user:x"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(scrub(in), out) << in;
}

TEST(OpsBinary, HealthAndReadinessAnswer) {
  Binary b;
  EXPECT_EQ(zp::test::http("GET", b.base + "/healthz").status, 200);
  auto r = zp::test::http("GET", b.base + "/readyz");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body["status"], "ready");
  EXPECT_EQ(zp::test::http("POST", b.base + "/readyz", "{}").status, 405);
  EXPECT_EQ(b.proc->terminate(), 0);
}

// Readiness through each state, with a database that stops answering (a ping that throws,
// as the store does when SQLite reports an error).
TEST(OpsServer, ReadyOnlyWhenRunningAndTheDatabaseAnswers) {
  const auto dir = zp::test::temp_dir("ready");
  auto store = zp::server::open_sqlite_store(dir.string());
  zp::server::Hub hub;
  zp::server::Api api(*store, zp::test::fast_config(), &hub);
  std::atomic<bool> db_up{true};
  zp::server::Ops ops([&] {
    if (!db_up) throw std::runtime_error("database is locked");
    store->user_by_id(0);
    return true;
  });
  zp::server::ListenOptions listen;
  listen.port = 0;
  listen.threads = 2;
  zp::server::Server server(api, hub, listen);
  server.set_ops(&ops);
  const std::string base = "http://127.0.0.1:" + std::to_string(server.start());
  using S = zp::server::Ops::State;
  const struct {
    S state;
    bool db;
    int status;
    const char* why;
  } cases[] = {{S::starting, true, 503, "starting"},
               {S::ready, true, 200, "ready"},
               {S::ready, false, 503, "database_unavailable"},
               {S::draining, true, 503, "draining"}};
  for (const auto& c : cases) {
    ops.set_state(c.state);
    db_up = c.db;
    auto r = zp::test::http("GET", base + "/readyz");
    EXPECT_EQ(r.status, c.status) << c.why;
    EXPECT_EQ(r.body["status"], c.why);
    EXPECT_EQ(zp::test::http("GET", base + "/healthz").status, 200) << c.why;
  }
  server.stop();
  std::filesystem::remove_all(dir);
}

TEST(OpsBinary, MetricsCountAndJsonLogsCarryNoSecrets) {
  Binary b;
  const std::string email = "Secret.Player@mail.example.ro", password = "hunter2-Pass";
  auto reg = zp::test::http("POST", b.base + "/api/auth/register",
                            json{{"email", email}, {"password", password}}.dump());
  ASSERT_EQ(reg.status, 201) << reg.raw;
  auto login = zp::test::http("POST", b.base + "/api/auth/login",
                              json{{"email", email}, {"password", password}}.dump());
  ASSERT_EQ(login.status, 200) << login.raw;
  auto wrong = zp::test::http("POST", b.base + "/api/auth/login",
                              json{{"email", email}, {"password", "nope-nope1"}}.dump());
  EXPECT_EQ(wrong.status, 401);
  const std::string token = login.body["token"];
  EXPECT_EQ(zp::test::http("POST", b.base + "/api/me/username", R"({"username":"Tudor"})", token).status, 200);
  zp::test::http("GET", b.base + "/api/username-available?u=" + email);

  zp::eng::WebSocketClient ws;
  ASSERT_TRUE(ws.connect("ws://127.0.0.1:" + std::to_string(b.port) + "/ws?v=1", zp::test::bearer(token)));
  ASSERT_TRUE(poll_until(ws, [&] { return ws.pending() > 0; })) << ws.error();
  ws.take_message();  // hello
  ws.send_text(R"({"t":"queue"})");
  ws.send_text(R"({"t":"lock","kick":0})");  // no match: error invalid
  ASSERT_TRUE(poll_until(ws, [&] { return ws.pending() >= 2; }));

  const auto page = metrics_page(b.base);
  EXPECT_EQ(sample(page, "zanto_connections"), 1) << page;
  EXPECT_EQ(sample(page, "zanto_queue_length"), 1);
  EXPECT_EQ(sample(page, "zanto_matches_running"), 0);
  EXPECT_EQ(sample(page, "zanto_messages_total{dir=\"in\",t=\"queue\"}"), 1);
  EXPECT_EQ(sample(page, "zanto_messages_total{dir=\"out\",t=\"hello\"}"), 1);
  EXPECT_EQ(sample(page, "zanto_messages_total{dir=\"out\",t=\"queued\"}"), 1);
  EXPECT_EQ(sample(page, "zanto_errors_total{code=\"invalid\"}"), 1);
  EXPECT_EQ(sample(page, "zanto_errors_total{code=\"bad_credentials\"}"), 1);
  EXPECT_EQ(sample(page, "zanto_http_request_seconds_count{route=\"/api/auth/login\"}"), 2);
  EXPECT_GE(sample(page, "zanto_db_seconds_count"), 4);
  EXPECT_NE(page.find("# TYPE zanto_kick_result_seconds histogram"), std::string::npos);

  ws.close();
  poll_until(ws, [&] { return ws.state() == zp::eng::WebSocketClient::State::closed; });
  EXPECT_EQ(b.proc->terminate(), 0);
  const auto log = b.proc->rest();
  std::istringstream lines(log);
  int n = 0;
  for (std::string line; std::getline(lines, line); ++n) {
    const auto j = json::parse(line, nullptr, false);
    ASSERT_TRUE(j.is_object()) << line;
    for (auto key : {"time", "level", "event"}) EXPECT_TRUE(j.contains(key) && j[key].is_string()) << line;
  }
  EXPECT_GE(n, 8);
  std::string lower = log;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const std::string& secret : {std::string("secret.player"), std::string("mail.example"), password, token,
                                    reg.body["token"].get<std::string>()})
    EXPECT_EQ(log.find(secret) == std::string::npos && lower.find(secret) == std::string::npos, true) << secret;
  EXPECT_EQ(log.find('@'), std::string::npos);
}

TEST(OpsBinary, SigtermDrainsWith1012AndExitsInTime) {
  Binary b({"--drain-ms", "2500"});
  const std::string token = zp::test::http("POST", b.base + "/api/auth/register",
                                           R"({"email":"drain@example.com","password":"password1"})")
                                .body["token"];
  zp::eng::WebSocketClient ws;
  ASSERT_TRUE(ws.connect("ws://127.0.0.1:" + std::to_string(b.port) + "/ws?v=1", zp::test::bearer(token)));
  ASSERT_TRUE(poll_until(ws, [&] { return ws.pending() > 0; }));
  // A second account whose client never answers the close, so the drain lasts its budget.
  const std::string token2 = zp::test::http("POST", b.base + "/api/auth/register",
                                            R"({"email":"stubborn@example.com","password":"password1"})")
                                 .body["token"];
  const int stubborn = tcp_connect(b.port);
  ASSERT_GE(stubborn, 0);
  const std::string up =
      "GET /ws?v=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
      "Authorization: Bearer " +
      token2 + "\r\n\r\n";
  ASSERT_EQ(send(stubborn, up.data(), up.size(), MSG_NOSIGNAL), static_cast<ssize_t>(up.size()));
  char buf[512];
  ASSERT_GT(recv(stubborn, buf, sizeof buf, 0), 12);
  EXPECT_EQ(std::string(buf, 12), "HTTP/1.1 101");
  const int probe = tcp_connect(b.port);
  ASSERT_EQ(keepalive_get(probe, "/readyz"), 200);
  poll_until(ws, [&] { return metrics_page(b.base).find("zanto_connections 2") != std::string::npos; });

  const auto t0 = std::chrono::steady_clock::now();
  b.proc->signal(SIGTERM);
  ASSERT_TRUE(poll_until(ws, [&] { return ws.state() == zp::eng::WebSocketClient::State::closed; }));
  EXPECT_EQ(ws.close_code(), 1012);
  EXPECT_EQ(json::parse(ws.take_message())["t"], "hello") << "frames sent before the close still arrive";
  EXPECT_EQ(keepalive_get(probe, "/readyz"), 503);
  const int late = tcp_connect(b.port);
  EXPECT_LT(late, 0) << "no new connections while draining";
  if (late >= 0) close(late);
  EXPECT_EQ(b.proc->wait_exit_within(10.0), 0);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(secs, 2.0);   // it waited for the stubborn socket...
  EXPECT_LT(secs, 10.0);  // ...but not past its budget
  close(probe);
  close(stubborn);
  EXPECT_NE(b.proc->rest().find("\"sockets_cut\":1"), std::string::npos);
}

}  // namespace
