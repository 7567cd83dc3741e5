// PostgreSQL's own cases: migrations of nodes that start together, a database server
// that restarts under a running node, and the real zanto-server on PostgreSQL.
#include "server/proc.hpp"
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
  EXPECT_EQ(query(url, "SELECT count(*) || ':' || max(version) FROM zanto_schema"), "1:1");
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

// The real binary on PostgreSQL, reading its JSON log.
struct Node {
  std::unique_ptr<Proc> proc;
  int port = 0;
  std::string base;

  explicit Node(const std::string& url, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--listen", "127.0.0.1:0", "--db", url, "--threads", "2", "--log-format", "json",
                                  "--log-level", "debug", "--data", "/nonexistent/zanto-unused"};
    args.insert(args.end(), extra.begin(), extra.end());
    proc = std::make_unique<Proc>(args);
    const auto line = proc->line();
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
  EXPECT_EQ(node.call("POST", "/api/auth/login", {{"email", "anca@example.com"}, {"password", "nope-nope1"}}).status, 401);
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
  EXPECT_EQ(query(url, "SELECT played || '/' || wins FROM stats s JOIN users u ON u.id = s.user_id WHERE u.username = 'anca'"),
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
    ASSERT_TRUE(ws.connect("ws://127.0.0.1:" + std::to_string(node.port) + "/ws?v=1",
                           zp::test::bearer(reg.body["token"])));
    EXPECT_TRUE(zp::test::poll_until(ws, [&] { return ws.state() == zp::eng::WebSocketClient::State::closed; }, 20.0));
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

}  // namespace
