// PostgreSQL's own cases: migrations of nodes that start together, a database server
// that restarts under a running node, and the real zanto-server on PostgreSQL.
#include "server/crypto.hpp"
#include "server/hub.hpp"
#include "server/metrics.hpp"
#include "server/proc.hpp"
#include "server/record_retry.hpp"
#include "server/store.hpp"
#include "server/test_server.hpp"
#include "support/postgres.hpp"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <thread>

using namespace zp::server;
using nlohmann::json;
using zp::test::PgCluster;
using zp::test::Proc;

namespace {

// One value from a query run straight on the database, as an operator's psql would.
std::string query(const std::string& url, const std::string& sql) {
  PGconn* c = PQconnectdb(url.c_str());
  std::string out = "<no connection>";
  if (PQstatus(c) == CONNECTION_OK) {
    PGresult* r = PQexec(c, sql.c_str());
    out = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0)
          : PQresultStatus(r) == PGRES_COMMAND_OK                  ? ""
                                                                   : PQresultErrorMessage(r);
    PQclear(r);
  }
  PQfinish(c);
  return out;
}

#define NEED_POSTGRES(pg) \
  if (!(pg).ok()) GTEST_SKIP() << (pg).error()

TEST(PostgresStore, NodesStartingTogetherMigrateOnceAndANewerSchemaIsRefused) {
  auto& pg = PgCluster::shared();
  NEED_POSTGRES(pg);
  const auto url = pg.new_database();
  ASSERT_FALSE(url.empty()) << pg.error();
  std::vector<std::unique_ptr<Store>> nodes(4);
  std::vector<std::string> errors(nodes.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < nodes.size(); ++i)
    threads.emplace_back([&, i] {
      try {
        nodes[i] = open_postgres_store(url, 2);
      } catch (const std::exception& e) {
        errors[i] = e.what();
      }
    });
  for (auto& t : threads) t.join();
  for (const auto& e : errors) EXPECT_EQ(e, "");
  EXPECT_EQ(query(url, "SELECT count(*) || ':' || max(version) FROM zanto_schema"), "1:2");
  std::int64_t id = 0;
  ASSERT_EQ(nodes[0]->create_user("ana@example.com", "h", 1, id), StoreResult::ok);
  EXPECT_EQ(nodes[3]->user_by_email("ana@example.com")->id, id) << "one database behind every node";
  nodes.clear();

  EXPECT_NO_THROW(open_postgres_store(url, 1)) << "opening again changes nothing";
  EXPECT_EQ(query(url, "SELECT count(*) FROM users"), "1");
  query(url, "UPDATE zanto_schema SET version = 99");
  try {
    open_postgres_store(url, 1);
    ADD_FAILURE() << "a schema from a newer server was taken";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("newer"), std::string::npos) << e.what();
  }
}

TEST(PostgresStore, FailuresToConnectNeverShowThePassword) {
  auto& pg = PgCluster::shared();
  NEED_POSTGRES(pg);
  const std::string wrong = "Wrong-Pass-5fd1";
  const std::string urls[] = {
      "postgresql://zanto:" + wrong + "@127.0.0.1:1/zanto",  // nobody listens there
      pg.url().substr(0, pg.url().find(':', 13) + 1) + wrong + pg.url().substr(pg.url().find('@')),
      "postgresql://zanto:%zz" + wrong + "@127.0.0.1/zanto",  // malformed: libpq quotes the bad part
      "postgresql://zanto:" + wrong + "@[::1/zanto",
  };
  for (const auto& url : urls) {
    try {
      open_postgres_store(url, 1);
      ADD_FAILURE() << "connected with a wrong password or port";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).find(wrong), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("PostgreSQL"), std::string::npos) << e.what();
    }
  }
}

TEST(PostgresStore, ARunningNodeComesBackAfterTheDatabaseRestarts) {
  PgCluster pg;  // its own: the shared one must not stop under other tests
  NEED_POSTGRES(pg);
  auto store = open_postgres_store(pg.url(), 3);
  std::int64_t a = 0;
  ASSERT_EQ(store->create_user("ana@example.com", "h", 1, a), StoreResult::ok);
  store->add_token("tok", a, 1);
  // A restart while the node is idle: the pooled connection's death is noticed before a
  // write goes out on it, so even a write that cannot be repeated blindly goes through.
  ASSERT_TRUE(pg.stop());
  ASSERT_TRUE(pg.start());
  std::int64_t b = 0;
  EXPECT_EQ(store->create_user("bob@example.com", "h", 2, b), StoreResult::ok);
  // Down while the node is asked: errors, not stale answers.
  ASSERT_TRUE(pg.stop());
  EXPECT_THROW(store->user_by_id(a), std::runtime_error);
  EXPECT_THROW(store->create_user("cid@example.com", "h", 2, b), std::runtime_error);
  ASSERT_TRUE(pg.start());
  // Every pooled connection died with the old server: each is replaced as it is taken.
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(store->user_by_id(a)) << i;
    EXPECT_EQ(store->user_for_token("tok", 2, 0)->user_id, a);
  }
  EXPECT_EQ(store->create_user("cid@example.com", "h", 2, b), StoreResult::ok);
  EXPECT_EQ(store->record_match("m1", {{a, true, true, 1, 1, 1, 1, {}, 8}}), RecordResult::recorded);
  EXPECT_EQ(store->user_by_id(a)->elo, 1008);
}

// Statements this process has sent to a database so far.
long db_statements() {
  const auto page = zp::server::metrics::render();
  const auto at = page.find("zanto_db_seconds_count ");
  return at == std::string::npos ? -1 : std::stol(page.substr(at + 23));
}

TEST(PostgresStore, TheOpenSocketCheckSeesOtherNodesInOneStatement) {
  auto& pg = PgCluster::shared();
  NEED_POSTGRES(pg);
  const auto url = pg.new_database();
  ASSERT_FALSE(url.empty()) << pg.error();
  auto here = open_postgres_store(url, 2);
  auto other = open_postgres_store(url, 2);
  std::vector<std::string> open;
  std::int64_t ana = 0, bob = 0;
  ASSERT_EQ(here->create_user("ana@example.com", "h", 1, ana), StoreResult::ok);
  ASSERT_EQ(here->create_user("bob@example.com", "h", 1, bob), StoreResult::ok);
  for (int i = 0; i < 40; ++i) {
    open.push_back("tok\"" + std::to_string(i));  // quotes survive the array literal
    here->add_token(open.back(), i % 2 ? bob : ana, 1000);
  }
  const auto quiet = here->outside_change_mark();
  ASSERT_TRUE(quiet);
  here->user_by_id(ana);
  here->add_token("fresh", ana, 1000);
  EXPECT_EQ(here->outside_change_mark(), quiet) << "reads and new tokens are no reason to look";

  const long before = db_statements();
  EXPECT_TRUE(here->dead_tokens(open, 2000, 0).empty());
  EXPECT_EQ(db_statements() - before, 1) << "one statement for all sockets";

  ASSERT_TRUE(other->revoke_token(open[0]));
  const auto after_revoke = here->outside_change_mark();
  EXPECT_NE(after_revoke, quiet) << "a revocation on another node moves the mark";
  EXPECT_EQ(here->dead_tokens(open, 2000, 0), std::vector<std::string>{open[0]});
  EXPECT_FALSE(other->revoke_token("never-issued"));
  EXPECT_EQ(here->outside_change_mark(), after_revoke) << "a revocation that removed nothing";

  ASSERT_EQ(other->set_banned(bob, true), StoreResult::ok);
  EXPECT_NE(here->outside_change_mark(), after_revoke) << "a ban on another node moves the mark";
  auto dead = here->dead_tokens(open, 2000, 0);
  EXPECT_EQ(dead.size(), 21u) << "the revoked one and all of the banned player's";

  // Idle past the limit: named dead and removed in the same statement.
  const long idle_before = db_statements();
  dead = here->dead_tokens({open[2], "fresh"}, 1000 + 5000, 4000);
  EXPECT_EQ(db_statements() - idle_before, 1);
  EXPECT_EQ(dead.size(), 2u);
  EXPECT_EQ(query(url, "SELECT count(*) FROM tokens"), "0");
}

TEST(PostgresStore, AMatchRecordOutlivesTheDatabaseBeingAway) {
  PgCluster pg;  // its own: the shared one must not stop under other tests
  NEED_POSTGRES(pg);
  RecordRetryStore store(open_postgres_store(pg.url(), 2), {100, 50, 400, {}});
  std::int64_t a = 0, b = 0;
  ASSERT_EQ(store.create_user("ana@example.com", "h", 1, a), StoreResult::ok);
  ASSERT_EQ(store.create_user("bob@example.com", "h", 1, b), StoreResult::ok);
  const std::vector<MatchTally> m1{{a, true, false, 5, 3, 2, 2, {}, 12}, {b, false, false, 5, 3, 2, 2, {}, -12}};

  ASSERT_TRUE(pg.stop());
  EXPECT_EQ(store.record_match("m1", m1), RecordResult::recorded) << "kept, not lost";
  EXPECT_EQ(store.queued(), 1u);
  EXPECT_THROW(store.record_match("", m1), std::invalid_argument);
  EXPECT_EQ(store.queued(), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));  // a few retries while it is away
  ASSERT_TRUE(pg.start());
  for (int i = 0; i < 300 && store.queued() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(store.queued(), 0u);
  EXPECT_EQ(query(pg.url(), "SELECT count(*) FROM recorded_matches"), "1");
  EXPECT_EQ(store.user_by_id(a)->elo, 1012);
  EXPECT_EQ(store.user_by_id(b)->elo, 988);
  EXPECT_EQ(store.stats(a).played, 1);
  EXPECT_EQ(store.record_match("m1", m1), RecordResult::already_recorded) << "written exactly once";

  // Away at the stop: the last try fails within its budget and reports what is left.
  ASSERT_TRUE(pg.stop());
  EXPECT_EQ(store.record_match("m2", m1), RecordResult::recorded);
  EXPECT_EQ(store.flush(std::chrono::milliseconds(300)), 1u);
  ASSERT_TRUE(pg.start());
  EXPECT_EQ(store.flush(std::chrono::milliseconds(8000)), 0u);
  EXPECT_EQ(store.user_by_id(a)->elo, 1024);
  EXPECT_EQ(query(pg.url(), "SELECT count(*) FROM recorded_matches"), "2");

  // Back, but the retry not yet due: the rating read is the one that will be stored,
  // and once written it is not counted twice.
  RecordRetryStore later(open_postgres_store(pg.url(), 1), {1, 60000, 60000, {}});
  ASSERT_TRUE(pg.stop());
  EXPECT_EQ(later.record_match("m3", m1), RecordResult::recorded);
  EXPECT_THROW(later.record_match("m4", m1), std::runtime_error) << "a full queue is a failure, not a success";
  ASSERT_TRUE(pg.start());
  EXPECT_EQ(later.queued(), 1u);
  EXPECT_EQ(query(pg.url(), "SELECT elo FROM users WHERE id = " + std::to_string(a)), "1024");
  EXPECT_EQ(later.user_by_id(a)->elo, 1036);
  EXPECT_EQ(later.user_by_email("bob@example.com")->elo, 964);
  EXPECT_EQ(later.flush(std::chrono::milliseconds(8000)), 0u);
  EXPECT_EQ(later.user_by_id(a)->elo, 1036);
  EXPECT_EQ(query(pg.url(), "SELECT elo FROM users WHERE id = " + std::to_string(a)), "1036");
}

// The real binary on PostgreSQL, reading its JSON log.
struct Node {
  std::unique_ptr<Proc> proc;
  int port = 0;
  std::string base;
  std::string before_ready;  // what it logged before it listened

  // The data folder holds the journal of records waiting for the database.
  explicit Node(const std::string& url, std::vector<std::string> extra = {},
                const std::filesystem::path& data = zp::test::temp_dir("pgnode")) {
    std::vector<std::string> args{"--listen",     "127.0.0.1:0", "--db",        url,     "--threads", "2",
                                  "--log-format", "json",        "--log-level", "debug", "--data",    data.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    proc = std::make_unique<Proc>(args);
    auto line = proc->line();
    for (int i = 0; i < 50 && !line.empty() && line.find("\"listening\"") == std::string::npos; ++i) {
      before_ready += line + "\n";
      line = proc->line();
    }
    const auto ready = json::parse(line, nullptr, false);
    EXPECT_EQ(ready.value("event", ""), "listening") << line;
    EXPECT_EQ(ready.value("db", ""), "postgresql") << line;
    port = ready.value("port", 0);
    base = "http://127.0.0.1:" + std::to_string(port);
  }
  zp::test::Reply call(const std::string& m, const std::string& path, const json& body = nullptr,
                       const std::string& token = {}) const {
    return zp::test::http(m, base + path, body.is_null() ? std::string() : body.dump(), token);
  }
};

std::string wait_for(zp::eng::WebSocketClient& ws, const std::string& t) {
  std::string found;
  zp::test::poll_until(
      ws,
      [&] {
        while (found.empty() && ws.pending() > 0) {
          auto m = json::parse(ws.take_message(), nullptr, false);
          if (m.value("t", "") == t) found = m.dump();
        }
        return !found.empty();
      },
      10.0);
  return found;
}

TEST(PostgresServer, AccountsAndARatedMatchLandInPostgresOnce) {
  auto& pg = PgCluster::shared();
  NEED_POSTGRES(pg);
  const auto url = pg.new_database();
  ASSERT_FALSE(url.empty()) << pg.error();
  Node node(url);
  ASSERT_GT(node.port, 0);
  std::map<std::string, std::string> token;
  for (std::string name : {"anca", "bogdan"}) {
    auto r = node.call("POST", "/api/auth/register", {{"email", name + "@example.com"}, {"password", "password1"}});
    ASSERT_EQ(r.status, 201) << r.raw;
    auto login = node.call("POST", "/api/auth/login", {{"email", name + "@example.com"}, {"password", "password1"}});
    ASSERT_EQ(login.status, 200) << login.raw;
    token[name] = login.body["token"];
    ASSERT_EQ(node.call("POST", "/api/me/username", {{"username", name}}, token[name]).status, 200);
  }
  EXPECT_EQ(node.call("POST", "/api/auth/login", {{"email", "anca@example.com"}, {"password", "nope-nope1"}}).status,
            401);
  EXPECT_EQ(node.call("GET", "/readyz").status, 200);

  // A quick match that Bogdan walks out of: rated, and recorded once.
  zp::eng::WebSocketClient a, b;
  const auto ws = "ws://127.0.0.1:" + std::to_string(node.port) + "/ws?v=1";
  ASSERT_TRUE(a.connect(ws, zp::test::bearer(token["anca"])));
  ASSERT_TRUE(b.connect(ws, zp::test::bearer(token["bogdan"])));
  ASSERT_FALSE(wait_for(a, "hello").empty());
  ASSERT_FALSE(wait_for(b, "hello").empty());
  a.send_text(R"({"t":"queue"})");
  ASSERT_FALSE(wait_for(a, "queued").empty());
  b.send_text(R"({"t":"queue"})");
  const auto start = json::parse(wait_for(b, "match_start"), nullptr, false);
  ASSERT_TRUE(start.is_object());
  b.send_text(R"({"t":"leave_match"})");
  const auto end = json::parse(wait_for(a, "match_end"), nullptr, false);
  ASSERT_TRUE(end.is_object());
  EXPECT_EQ(end["reason"], "forfeit");

  EXPECT_EQ(node.call("GET", "/api/me", nullptr, token["anca"]).body["user"]["elo"], 1016);
  EXPECT_EQ(query(url, "SELECT elo FROM users WHERE username = 'bogdan'"), "984");
  EXPECT_EQ(
      query(url,
            "SELECT played || '/' || wins FROM stats s JOIN users u ON u.id = s.user_id WHERE u.username = 'anca'"),
      "1/1");
  EXPECT_EQ(query(url, "SELECT count(*) FROM recorded_matches WHERE match_id = '" + start.value("matchId", "?") + "'"),
            "1");
  // The same match written again, as a node that took it over would: nothing moves.
  auto store = open_postgres_store(url, 1);
  const auto anca = store->user_by_username("anca");
  ASSERT_TRUE(anca);
  EXPECT_EQ(store->record_match(start.value("matchId", "?"), {{*anca, true, true, 0, 0, 0, 0, {}, 16}}),
            RecordResult::already_recorded);
  EXPECT_EQ(store->user_by_id(*anca)->elo, 1016);

  // The operator's command works on the same database beside the running node.
  {
    Proc admin({"admin", "ban", "BOGDAN", "--db", url});
    EXPECT_EQ(admin.wait_exit(), 0) << admin.line();
  }
  EXPECT_EQ(query(url, "SELECT banned FROM users WHERE username = 'bogdan'"), "t");
  EXPECT_EQ(node.call("GET", "/api/me", nullptr, token["bogdan"]).status, 401) << "banning revoked the tokens";

  const auto page = node.call("GET", "/metrics").raw;
  const auto count = page.find("zanto_db_seconds_count ");
  ASSERT_NE(count, std::string::npos) << page;
  EXPECT_GE(std::atof(page.c_str() + count + 23), 8.0) << "every statement on PostgreSQL is timed";

  a.close();
  b.close();
  EXPECT_EQ(node.proc->terminate(), 0);
  const auto log = node.proc->rest();
  EXPECT_EQ(log.find(pg.password()), std::string::npos) << "the connection string is a secret";
  EXPECT_NE(log.find("\"stopped\""), std::string::npos) << log;
}

TEST(PostgresServer, ReadinessFollowsTheDatabase) {
  PgCluster pg;
  NEED_POSTGRES(pg);
  Node node(pg.url());
  ASSERT_GT(node.port, 0);
  auto reg = node.call("POST", "/api/auth/register", {{"email", "ana@example.com"}, {"password", "password1"}});
  ASSERT_EQ(reg.status, 201);
  EXPECT_EQ(node.call("GET", "/readyz").status, 200);
  ASSERT_TRUE(pg.stop());
  auto down = node.call("GET", "/readyz");
  EXPECT_EQ(down.status, 503);
  EXPECT_EQ(down.body["status"], "database_unavailable");
  EXPECT_EQ(node.call("GET", "/healthz").status, 200) << "alive, only not ready";
  EXPECT_GE(node.call("GET", "/api/me", nullptr, reg.body["token"]).status, 500);
  {
    // A game socket is told to come back later (1013), not that its token is bad (4401),
    // which would sign the player out.
    zp::eng::WebSocketClient ws;
    ASSERT_TRUE(
        ws.connect("ws://127.0.0.1:" + std::to_string(node.port) + "/ws?v=1", zp::test::bearer(reg.body["token"])));
    EXPECT_TRUE(zp::test::poll_until(
        ws, [&] { return ws.state() == zp::eng::WebSocketClient::State::closed; }, 20.0));
    EXPECT_EQ(ws.close_code(), 1013);
  }
  ASSERT_TRUE(pg.start());
  EXPECT_EQ(node.call("GET", "/readyz").status, 200);
  EXPECT_EQ(node.call("GET", "/api/me", nullptr, reg.body["token"]).body["user"]["email"], "ana@example.com");
  // A bad URL stops the start with a message that keeps the password out.
  Proc bad({"--listen", "127.0.0.1:0", "--db", "postgresql://zanto:Sekr1t-Word@127.0.0.1:1/zanto"});
  const auto line = bad.line();
  EXPECT_NE(line.find("PostgreSQL"), std::string::npos) << line;
  EXPECT_EQ(line.find("Sekr1t-Word"), std::string::npos) << line;
  EXPECT_EQ(node.proc->terminate(), 0);
}

TEST(PostgresServer, OtherNodesCutSocketsInOneStatementAndAMatchEndingInAnOutageIsKept) {
  PgCluster pg;  // its own: this one stops the database
  NEED_POSTGRES(pg);
  Node node(pg.url());
  ASSERT_GT(node.port, 0);
  const std::vector<std::string> names{"anca", "bogdan", "cid", "dana", "eli", "flor", "gia", "horia"};
  std::map<std::string, std::string> token;
  std::map<std::string, std::unique_ptr<zp::eng::WebSocketClient>> sock;
  const auto ws = "ws://127.0.0.1:" + std::to_string(node.port) + "/ws?v=1";
  for (const auto& name : names) {
    auto r = node.call("POST", "/api/auth/register", {{"email", name + "@example.com"}, {"password", "password1"}});
    ASSERT_EQ(r.status, 201) << r.raw;
    token[name] = r.body["token"];
    ASSERT_EQ(node.call("POST", "/api/me/username", {{"username", name}}, token[name]).status, 200);
    sock[name] = std::make_unique<zp::eng::WebSocketClient>();
    ASSERT_TRUE(sock[name]->connect(ws, zp::test::bearer(token[name])));
    ASSERT_FALSE(wait_for(*sock[name], "hello").empty()) << name;
  }
  auto statements = [&] {
    const auto page = node.call("GET", "/metrics").raw;
    const auto at = page.find("zanto_db_seconds_count ");
    return at == std::string::npos ? -1.0 : std::atof(page.c_str() + at + 23);
  };
  // Nothing changes for two and a bit periods: the check costs the change mark, at most
  // one full pass, never a statement per socket (that would be 8 a period here).
  const double before = statements();
  std::this_thread::sleep_for(std::chrono::milliseconds(10500));
  EXPECT_LE(statements() - before - 1, 6.0) << "the /metrics call itself reads nothing";

  // A token revoked and a player banned by other nodes: their sockets go within a period.
  auto other = open_postgres_store(pg.url(), 1);
  ASSERT_TRUE(other->revoke_token(token_digest(token["cid"])));
  {
    Proc admin({"admin", "ban", "DANA", "--db", pg.url()});
    EXPECT_EQ(admin.wait_exit(), 0) << admin.line();
  }
  for (const std::string name : {"cid", "dana"}) {
    auto& s = *sock[name];
    EXPECT_TRUE(zp::test::poll_until(
        s, [&] { return s.state() == zp::eng::WebSocketClient::State::closed; }, 20.0))
        << name;
    EXPECT_EQ(s.close_code(), CLOSE_BAD_TOKEN) << name;
  }
  EXPECT_NE(sock["eli"]->state(), zp::eng::WebSocketClient::State::closed) << "the others stay";

  // A match that ends while the database is away is recorded once it is back.
  auto& a = *sock["anca"];
  auto& b = *sock["bogdan"];
  a.send_text(R"({"t":"queue"})");
  ASSERT_FALSE(wait_for(a, "queued").empty());
  b.send_text(R"({"t":"queue"})");
  const auto start = json::parse(wait_for(b, "match_start"), nullptr, false);
  ASSERT_TRUE(start.is_object());
  ASSERT_TRUE(pg.stop());
  b.send_text(R"({"t":"leave_match"})");
  ASSERT_FALSE(wait_for(a, "match_end").empty());
  ASSERT_TRUE(pg.start());
  const auto match = "SELECT count(*) FROM recorded_matches WHERE match_id = '" + start.value("matchId", "?") + "'";
  for (int i = 0; i < 200 && query(pg.url(), match) != "1"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(query(pg.url(), match), "1");
  EXPECT_EQ(query(pg.url(), "SELECT elo FROM users WHERE email = 'anca@example.com'"), "1016");
  EXPECT_EQ(query(pg.url(), "SELECT elo FROM users WHERE email = 'bogdan@example.com'"), "984");
  EXPECT_EQ(node.call("GET", "/api/me", nullptr, token["anca"]).body["user"]["elo"], 1016);
  for (auto& [name, s] : sock) s->close();
  EXPECT_EQ(node.proc->terminate(), 0);
  const auto log = node.proc->rest();
  EXPECT_NE(log.find("match_record_queued"), std::string::npos) << log;
  EXPECT_EQ(log.find("match_record_lost"), std::string::npos) << log;
  EXPECT_EQ(log.find(pg.password()), std::string::npos);
}

TEST(PostgresServer, AMatchRecordWaitingForTheDatabaseOutlivesAKilledServer) {
  PgCluster pg;  // its own: this one stops the database
  NEED_POSTGRES(pg);
  const auto data = zp::test::temp_dir("pgjournal");
  const auto journal = record_journal_path(data, "");
  std::string match;
  std::map<std::string, std::string> token;
  {
    Node node(pg.url(), {}, data);
    ASSERT_GT(node.port, 0);
    std::map<std::string, std::unique_ptr<zp::eng::WebSocketClient>> sock;
    for (const std::string name : {"anca", "bogdan"}) {
      auto r = node.call("POST", "/api/auth/register", {{"email", name + "@example.com"}, {"password", "password1"}});
      ASSERT_EQ(r.status, 201) << r.raw;
      token[name] = r.body["token"];
      ASSERT_EQ(node.call("POST", "/api/me/username", {{"username", name}}, token[name]).status, 200);
      sock[name] = std::make_unique<zp::eng::WebSocketClient>();
      ASSERT_TRUE(sock[name]->connect("ws://127.0.0.1:" + std::to_string(node.port) + "/ws?v=1",
                                      zp::test::bearer(token[name])));
      ASSERT_FALSE(wait_for(*sock[name], "hello").empty()) << name;
    }
    sock["anca"]->send_text(R"({"t":"queue"})");
    ASSERT_FALSE(wait_for(*sock["anca"], "queued").empty());
    sock["bogdan"]->send_text(R"({"t":"queue"})");
    const auto start = json::parse(wait_for(*sock["bogdan"], "match_start"), nullptr, false);
    ASSERT_TRUE(start.is_object());
    match = start.value("matchId", "?");
    ASSERT_TRUE(pg.stop());
    sock["bogdan"]->send_text(R"({"t":"leave_match"})");
    ASSERT_FALSE(wait_for(*sock["anca"], "match_end").empty());
    EXPECT_TRUE(std::filesystem::exists(journal)) << "on disk before the end is announced";
    node.proc->kill_hard();  // before the database is back
  }
  ASSERT_TRUE(pg.start());
  const auto count = "SELECT count(*) FROM recorded_matches WHERE match_id = '" + match + "'";
  EXPECT_EQ(query(pg.url(), count), "0");

  Node again(pg.url(), {}, data);
  ASSERT_GT(again.port, 0);
  EXPECT_NE(again.before_ready.find("match_records_replayed"), std::string::npos) << again.before_ready;
  for (int i = 0; i < 200 && query(pg.url(), count) != "1"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(query(pg.url(), count), "1");
  EXPECT_EQ(query(pg.url(), "SELECT elo FROM users WHERE email = 'anca@example.com'"), "1016");
  EXPECT_EQ(query(pg.url(),
                  "SELECT played FROM stats s JOIN users u ON u.id = s.user_id WHERE u.email = "
                  "'bogdan@example.com'"),
            "1");
  for (int i = 0; i < 100 && std::filesystem::exists(journal); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(std::filesystem::exists(journal)) << "written, it leaves the journal";
  EXPECT_EQ(again.call("GET", "/api/me", nullptr, token["anca"]).body["user"]["elo"], 1016);
  EXPECT_EQ(again.proc->terminate(), 0);
  std::filesystem::remove_all(data);
}

}  // namespace
