// A node is killed (SIGKILL) in the middle of a match: both players come back through
// HAProxy, another node takes the match over and it plays to the end with the same score,
// every kick once, and one record of it in PostgreSQL.
#include "engine/net/http_client.hpp"
#include "engine/net/websocket_client.hpp"
#include "support/services/service.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zp::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Handed to each node as `--lease-ms`.
constexpr int LEASE_MS = 1500;
// Handed to each node as `--grace-ms`; the test also uses it, as 20 s, to bound how long the
// players may take to come back.
constexpr int GRACE_MS = 20000;

// Runs a shell command and returns its standard output without trailing line ends. A command that
// exits non-zero gives an empty string even if it printed something, so callers check for the text
// they expect rather than for an error.
std::string run(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    if (pclose(p) != 0) return {};
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// One zanto-server node; its output goes to a file so that nothing blocks on a pipe.
class Node {
 public:
  // Forks and execs the server, then waits until it has announced its port. On failure nothing is
  // thrown: `port()` stays 0, and the caller is expected to check it and show `log()`.
  Node(std::string name, fs::path dir, std::vector<std::string> args) : name_(std::move(name)), dir_(std::move(dir)) {
    fs::create_directories(dir_);
    log_ = dir_ / "server.log";
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test
      FILE* f = fopen(log_.c_str(), "w");
      if (f) {
        dup2(fileno(f), 1);
        dup2(fileno(f), 2);
      }
      std::vector<std::string> all{ZANTO_SERVER_BIN, "--listen",  "127.0.0.1:0", "--data",
                                   dir_.string(),    "--node-id", name_};
      all.insert(all.end(), args.begin(), args.end());
      // `execv` wants a null-terminated array of mutable pointers. They point into the strings of
      // `all`, so `all` must not change once this loop has run.
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // Reached only if `execv` failed. `_exit` ends the child without running the exit handlers
      // it inherited from the test process.
      _exit(127);
    }
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < until && port_ == 0) {
      std::ifstream f(log_);
      std::string line;
      while (std::getline(f, line))
        if (auto at = line.find("listening on "); at != std::string::npos)
          port_ = std::atoi(line.c_str() + line.rfind(':') + 1);
      int st = 0;
      if (port_ == 0 && waitpid(pid_, &st, WNOHANG) == pid_) {
        // The child has exited and is reaped, so `kill9()` must find nothing left to signal.
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~Node() { kill9(); }
  // May be called repeatedly: the test kills one node itself and the destructor calls this again.
  // The blocking `waitpid` means the process is really gone when this returns, not merely
  // signalled.
  void kill9() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  int port() const { return port_; }
  const std::string& name() const { return name_; }
  std::string log() const {
    std::ifstream f(log_);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

 private:
  std::string name_;
  fs::path dir_, log_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A status of 0 means that no response arrived.
struct TakeoverReply {
  int status = 0;
  json body;
};

// Makes a blocking call out of the polled HTTP client. A null `body` sends neither a body nor a
// Content-Type, and an empty `token` sends no Authorization header. The loop waits 15 s, longer
// than the request's own 10 s timeout, so that the client has time to report a timeout itself.
TakeoverReply http_json(const std::string& method, const std::string& url, const json& body = nullptr,
                        const std::string& token = {}) {
  eng::HttpClient client;
  eng::HttpRequest req;
  req.method = method;
  req.url = url;
  req.timeout_s = 10;
  if (!body.is_null()) req.body = body.dump();
  req.headers.push_back("Accept: application/json");
  if (!body.is_null()) req.headers.push_back("Content-Type: application/json");
  if (!token.empty()) req.headers.push_back("Authorization: Bearer " + token);
  TakeoverReply out;
  bool done = false;
  if (client.start(req, [&](const eng::HttpResponse& r) {
        done = true;
        out.status = r.status;
        // With exceptions turned off, a body that is not JSON becomes a discarded value instead of
        // throwing inside the callback.
        out.body = json::parse(r.body, nullptr, false);
      }) == 0)
    return out;
  const auto until = Clock::now() + std::chrono::seconds(15);
  while (!done && Clock::now() < until) {
    client.poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return out;
}

// A player on a real game socket; every message it got is kept in order.
class Player {
 public:
  // Registers an account, then uses the token from that reply to set the username. The token is
  // kept because every later socket and statistics request is made with it.
  Player(const std::string& base, const std::string& name) : name_(name) {
    auto r = http_json("POST", base + "/api/auth/register",
                       {{"email", name + "@example.com"}, {"password", "password1"}});
    token_ = r.body.value("token", "");
    EXPECT_EQ(r.status, 201) << r.body.dump();
    r = http_json("POST", base + "/api/me/username", {{"username", name}}, token_);
    EXPECT_EQ(r.status, 200) << r.body.dump();
  }
  // Connects to `ws_url` and returns the greeting (null when none came in `secs`).
  json connect(const std::string& ws_url, double secs = 10) {
    // Each attempt gets a new client and an empty inbox, so messages from a lost connection can't
    // be taken for ones from the new node. `results` is left alone, since it has to span both
    // nodes.
    ws_ = std::make_unique<eng::WebSocketClient>();
    inbox_.clear();
    eng::WsOptions o;
    o.headers.push_back({"Authorization", "Bearer " + token_});
    if (!ws_->connect(ws_url, o)) return nullptr;
    return next("hello", secs).value_or(json(nullptr));
  }
  // Comes back after a lost node: tries until a greeting arrives (bounded).
  json reconnect(const std::string& ws_url, double secs) {
    // The deadline is looked at before each attempt, not during one. An attempt may itself wait up
    // to 5 s for its greeting, so the call can return somewhat later than `secs`.
    const auto until = Clock::now() + std::chrono::duration<double>(secs);
    while (Clock::now() < until) {
      json hello = connect(ws_url, 5);
      if (hello.is_object()) return hello;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return nullptr;
  }
  void send(json msg) { ws_->send_text(msg.dump()); }
  bool closed() {
    pump();
    return ws_->state() == eng::WebSocketClient::State::closed;
  }
  // Returns the oldest unread message of type `t` and removes just that one; messages of other
  // types stay queued for later calls. The inbox is searched at least once, however small `secs`
  // is.
  std::optional<json> next(const std::string& t, double secs) {
    const auto until = Clock::now() + std::chrono::duration<double>(secs);
    do {
      pump();
      for (auto it = inbox_.begin(); it != inbox_.end(); ++it)
        if ((*it)["t"] == t) {
          json m = *it;
          inbox_.erase(it);
          return m;
        }
      // Checked after the search, so messages that arrived before the socket closed are still
      // handed out. Once nothing matches, a closed socket ends the wait early.
      if (ws_->state() == eng::WebSocketClient::State::closed) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (Clock::now() < until);
    return std::nullopt;
  }
  // Plays its part of a kick: a choice for its role, then the lock.
  void play(const json& kick_start) {
    // Choices follow from the kick number, so runs are repeatable: kick 3 shoots at aimX 2.0 or
    // keeps "right_high", kick 4 shoots at -2.5 or keeps "left_low". Only `kick` and `role` are
    // read, which lets the test build its own `kick_start` after a resume.
    const int kick = kick_start["kick"];
    if (kick_start["role"] == "shooter")
      send({{"t", "choice"},
            {"kick", kick},
            {"shot", {{"aimX", kick % 2 ? 2.0 : -2.5}, {"aimY", 0.8}, {"power", 0.7}, {"curve", 0.0}}}});
    else
      send({{"t", "choice"},
            {"kick", kick},
            {"keeper", {{"zone", kick % 3 ? "left_low" : "right_high"}, {"intensity", 0.6}}}});
    send({{"t", "lock"}, {"kick", kick}});
  }
  const std::string& token() const { return token_; }
  const std::string& name() const { return name_; }
  std::vector<json> results;  // kick_result messages in the order they came

 private:
  // Moves whatever the socket has received into the inbox. Text that doesn't parse, or isn't a
  // JSON object, is dropped here, so `next()` can look up "t" in every entry.
  void pump() {
    ws_->poll();
    while (ws_->pending() > 0) {
      auto m = json::parse(ws_->take_message(), nullptr, false);
      if (m.is_object()) inbox_.push_back(std::move(m));
    }
  }
  std::string name_, token_;
  std::unique_ptr<eng::WebSocketClient> ws_;
  std::deque<json> inbox_;
};

// Gives the test its own PostgreSQL and Redis, three nodes that share both, and HAProxy in front
// of them. The services come first because the nodes need their addresses, and the proxy comes
// last because it needs the nodes' ports.
class TakeoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps simultaneous runs apart, and clearing the directory removes what an
    // earlier process with the same id may have left.
    root_ = fs::temp_directory_path() / ("zp-takeover-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    pg_url_ = run("'" ZP_SERVICES_DIR "/postgres.sh' start '" + (root_ / "pg").string() + "' 2>'" +
                  (root_ / "pg.err").string() + "'");
    // The script prints the database URL on success. On failure `run` gives an empty string or
    // other text, which lacks this prefix, and the test is skipped with the script's error output.
    if (pg_url_.rfind("postgresql://", 0) != 0) GTEST_SKIP() << "PostgreSQL did not start: " << slurp(root_ / "pg.err");
    redis_ = std::make_unique<Service>("redis.sh", root_ / "redis");
    if (!redis_->ok()) GTEST_SKIP() << "Redis did not start: " << redis_->error();
    const std::string redis_url = "redis://127.0.0.1:" + std::to_string(redis_->port());
    for (int i = 1; i <= 3; ++i) {
      nodes_.push_back(std::make_unique<Node>(
          "node" + std::to_string(i), root_ / ("node" + std::to_string(i)),
          std::vector<std::string>{"--db", pg_url_, "--redis", redis_url, "--lease-ms", std::to_string(LEASE_MS),
                                   "--grace-ms", std::to_string(GRACE_MS), "--match-timing-ms", "200,2500,300"}));
      ASSERT_GT(nodes_.back()->port(), 0) << "node " << i << " did not start:\n" << nodes_.back()->log();
    }
    std::vector<std::string> ports;
    for (auto& n : nodes_) ports.push_back(std::to_string(n->port()));
    proxy_ = std::make_unique<Service>("haproxy.sh", root_ / "haproxy", ports);
    if (!proxy_->ok()) GTEST_SKIP() << "HAProxy did not start: " << proxy_->error();
    // The proxy sends sockets only to nodes that answer /readyz.
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < until && http_json("GET", proxy_base() + "/readyz").status != 200)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Also runs after a skip or a failed assertion in `SetUp`, so any of these members may still be
  // empty. Things are stopped in the reverse order of their start, users before the services they
  // use, and the files go last.
  void TearDown() override {
    proxy_.reset();
    nodes_.clear();
    redis_.reset();
    if (!pg_url_.empty())
      run("'" ZP_SERVICES_DIR "/postgres.sh' stop '" + (root_ / "pg").string() + "' >/dev/null 2>&1");
    // With an error code, `remove_all` reports a failure instead of throwing out of the teardown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  static std::string slurp(const fs::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::string proxy_base() const { return "http://127.0.0.1:" + std::to_string(proxy_->port()); }
  std::string proxy_ws() const { return "ws://127.0.0.1:" + std::to_string(proxy_->port()) + "/ws?v=0"; }
  std::string node_ws(const Node& n) const { return "ws://127.0.0.1:" + std::to_string(n.port()) + "/ws?v=0"; }
  // The flags strip headers, alignment and the user's psqlrc, so a count comes back as a bare "1".
  // The SQL sits inside double quotes in a shell command: single-quoted literals are fine, but a
  // double quote, dollar sign or backtick would be interpreted by the shell.
  std::string psql(const std::string& sql) const {
    return run("psql -X -A -t -q '" + pg_url_ + "' -c \"" + sql + "\" 2>&1");
  }

  fs::path root_;
  std::string pg_url_;
  std::unique_ptr<Service> redis_, proxy_;
  std::vector<std::unique_ptr<Node>> nodes_;
};

// Plays kicks until `stop` says so or the match ends; false when the socket dropped.
template <class Stop>
bool play_kicks(Player& a, Player& b, Stop stop, std::optional<json>& end) {
  const auto until = Clock::now() + std::chrono::seconds(120);
  while (Clock::now() < until) {
    // Asked only between kicks, when both results of the last one have been taken, so stopping
    // leaves no half-played kick behind.
    if (stop()) return true;
    auto ka = a.next("kick_start", 10), kb = b.next("kick_start", 10);
    // A missing `kick_start` can simply mean that the match is over, so `match_end` is looked for
    // before this counts as a failure.
    if (!ka || !kb) {
      end = a.next("match_end", 5);
      return end.has_value();
    }
    EXPECT_EQ((*ka)["kick"], (*kb)["kick"]);
    EXPECT_EQ((*ka)["seedCommit"], (*kb)["seedCommit"]);
    a.play(*ka);
    b.play(*kb);
    auto ra = a.next("kick_result", 10), rb = b.next("kick_result", 10);
    if (!ra || !rb) return false;
    EXPECT_EQ((*ra)["kick"], (*ka)["kick"]);
    EXPECT_EQ((*ra)["score"], (*rb)["score"]);
    a.results.push_back(*ra);
    b.results.push_back(*rb);
    // Just a brief look. A `match_end` that arrives later isn't lost: no further `kick_start`
    // comes, and the branch above picks it up.
    if (auto e = a.next("match_end", 0.05)) {
      end = e;
      return true;
    }
  }
  return false;
}

// Plays three kicks on one node, kills it during the fourth, and follows the same match to its end
// on another. What was seen before the kill is kept in local variables and compared with the
// resume greeting, the final messages and the database.
TEST_F(TakeoverTest, AKilledNodesMatchFinishesElsewhereWithTheSameScoreAndOneRecord) {
  Player a(proxy_base(), "keeperA"), b(proxy_base(), "strikerB");
  // Both sockets on the first node, so that killing it takes both players and the match.
  Node& doomed = *nodes_[0];
  ASSERT_TRUE(a.connect(node_ws(doomed)).is_object());
  ASSERT_TRUE(b.connect(node_ws(doomed)).is_object());
  a.send({{"t", "queue"}});
  b.send({{"t", "queue"}});
  auto sa = a.next("match_start", 15), sb = b.next("match_start", 15);
  ASSERT_TRUE(sa && sb) << doomed.log();
  const std::string match_id = (*sa)["matchId"];
  EXPECT_EQ((*sb)["matchId"], match_id);

  // Three kicks on the first node, then the fourth opens and one choice is in.
  std::optional<json> end;
  ASSERT_TRUE(play_kicks(
      a, b, [&] { return a.results.size() >= 3; }, end))
      << doomed.log();
  ASSERT_FALSE(end) << "the match ended before the node was killed";
  auto ka = a.next("kick_start", 10);
  auto kb = b.next("kick_start", 10);
  ASSERT_TRUE(ka && kb);
  const int open_kick = (*ka)["kick"];
  // Kicks are numbered from 0, so after the results of 0, 1 and 2 the open one is 3.
  EXPECT_EQ(open_kick, 3);
  const json score_before = a.results.back()["score"];
  const json kicks_before = a.results.back()["kicks"];
  // One player has locked the open kick; that lock is kept before the node dies.
  a.play(*ka);
  const auto kept_by = Clock::now() + std::chrono::seconds(20);
  auto lock_kept = [&] {
    // Reads the saved match straight from Redis. Which seat `a` holds isn't known here, so a lock
    // on either will do. If the command fails or the field is missing, the text doesn't parse to
    // an object and the wait goes on.
    const json st = json::parse(
        run("redis-cli -p " + std::to_string(redis_->port()) + " hget zp:ho:match:" + match_id + " s"), nullptr, false);
    return st.is_object() && (st["seats"][0]["locked"] == true || st["seats"][1]["locked"] == true);
  };
  while (!lock_kept() && Clock::now() < kept_by) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(lock_kept()) << "the lock never reached Redis";
  doomed.kill9();

  const auto t_kill = Clock::now();
  const auto until = Clock::now() + std::chrono::seconds(10);
  // `closed()` also polls the socket, and that is how the client comes to notice the loss; the
  // loop has to keep calling it.
  while (!(a.closed() && b.closed()) && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(a.closed() && b.closed()) << "the sockets outlived their node";

  // Back through the proxy, within the grace: the greeting resumes the same match.
  const double grace_s = GRACE_MS / 1000.0;
  // The players come back one after the other, so `back_s` covers both waits together.
  json ha = a.reconnect(proxy_ws(), grace_s), hb = b.reconnect(proxy_ws(), grace_s);
  const double back_s = std::chrono::duration<double>(Clock::now() - t_kill).count();
  ASSERT_TRUE(ha.is_object() && hb.is_object()) << "no greeting through the proxy";
  ASSERT_TRUE(ha.contains("resume")) << ha.dump() << "\n" << nodes_[1]->log() << nodes_[2]->log();
  ASSERT_TRUE(hb.contains("resume")) << hb.dump();
  EXPECT_LT(back_s, grace_s);
  // One of the live nodes took it over; the match did not start afresh.
  const std::string taken = "took match " + match_id + " over";
  // Each comparison counts as 0 or 1. A sum of 0 means neither node logged the takeover, and 2
  // means both claimed the match.
  const int takers = (nodes_[1]->log().find(taken) != std::string::npos) +
                     (nodes_[2]->log().find(taken) != std::string::npos);
  EXPECT_EQ(takers, 1) << nodes_[1]->log() << nodes_[2]->log();
  const json& ra = ha["resume"];
  EXPECT_EQ(ra["matchId"], match_id);
  EXPECT_EQ(ra["score"], score_before);
  EXPECT_EQ(ra["kicks"], kicks_before);
  EXPECT_EQ(ra["kick"], open_kick);  // the open kick is played once, here
  EXPECT_EQ(hb["resume"]["kick"], open_kick);
  EXPECT_NE(ra.value("phase", ""), "ended");
  // The open kick is still the one the first node committed to.
  if (ra.value("phase", "") == "choose") {
    // An equal commitment shows that the new node carried on with the stored kick instead of
    // drawing a new one.
    EXPECT_EQ(ra["seedCommit"], (*ka)["seedCommit"]);
    EXPECT_EQ(ra["locked"], true) << "the lock made before the node died is lost";
  }

  // The rest of the match on the node that took it over.
  if (ra.value("phase", "") == "choose") {
    // The greeting stands in for the `kick_start` of the open kick, so one is put together from
    // its role. `a` sends its choice and lock for this kick a second time; the check of the kick
    // order further down would show a kick that was played twice.
    json kick_start{{"kick", open_kick}, {"role", ra["role"]}};
    a.play(kick_start);
    b.play(json{{"kick", open_kick}, {"role", hb["resume"]["role"]}});
    auto r1 = a.next("kick_result", 15), r2 = b.next("kick_result", 15);
    ASSERT_TRUE(r1 && r2);
    a.results.push_back(*r1);
    b.results.push_back(*r2);
  }
  if (!end) end = a.next("match_end", 0.05);
  if (!end) {
    // The stop condition is never true, so this returns true only once `match_end` has been
    // received.
    ASSERT_TRUE(play_kicks(
        a, b, [] { return false; }, end));
  }
  ASSERT_TRUE(end) << "no match_end";
  EXPECT_EQ((*end)["reason"], "normal");

  // Every kick once, in order, and the score is what the kicks add up to.
  for (std::size_t i = 0; i < a.results.size(); ++i) EXPECT_EQ(a.results[i]["kick"], static_cast<int>(i));
  // `results` holds kicks from both nodes, so a kick lost or repeated in the takeover would put a
  // number out of step with its index. The final score must equal the one in the last result.
  EXPECT_EQ((*end)["score"], a.results.back()["score"]);
  const int kicks = static_cast<int>(a.results.size());
  EXPECT_EQ(static_cast<int>(a.results.back()["kicks"].size()), kicks);
  // Index 2 is the third kick, the last one finished before the kill.
  EXPECT_EQ(a.results[2]["score"], score_before);

  // Recorded once: one match, one game each in the statistics, Elo moved once.
  auto st_a = http_json("GET", proxy_base() + "/api/me/stats", nullptr, a.token());
  auto st_b = http_json("GET", proxy_base() + "/api/me/stats", nullptr, b.token());
  ASSERT_EQ(st_a.status, 200);
  EXPECT_EQ(st_a.body["played"], 1);
  EXPECT_EQ(st_b.body["played"], 1);
  const int elo_a = st_a.body["elo"], elo_b = st_b.body["elo"];
  // Both players are expected to start at 1000, so whatever one gains the other must lose: 1016
  // and 984 still add up to 2000.
  EXPECT_EQ(elo_a + elo_b, 2000) << "Elo moved more than once";
  if ((*end)["winner"] != "draw") {
    // A decided match between equal ratings moves each by 16. Applying the same result again would
    // take them further from 1000, which the sum alone would not show.
    EXPECT_EQ(std::abs(elo_a - 1000), 16);
  }
  EXPECT_EQ(psql("SELECT count(*) FROM recorded_matches WHERE match_id = '" + match_id + "'"), "1");
  // Every kick gives one player a shot and the other a keep, so 10 kicks add up to 20. The whole
  // table can be summed because this database serves only this test.
  EXPECT_EQ(psql("SELECT sum(shots + keeps) FROM stats"), std::to_string(2 * kicks));
}

}  // namespace
}  // namespace zp::test
