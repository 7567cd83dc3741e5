// Clients that misbehave on purpose: the server stays up and keeps serving the others.
#include "server/player.hpp"
#include "server/proc.hpp"
#include "server/raw_ws.hpp"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using nlohmann::json;
using zp::test::Player;
using zp::test::RawSocket;
using zp::test::TestServer;

namespace {

// Frames that each earn a reply (an error: there is no match), sent in one write.
std::string burst(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += RawSocket::frame(R"({"t":"choice","kick":0})");
  return out;
}

TEST(ServerAbuse, ABurstThenACloseWithoutReadingLeavesTheServerServing) {
  TestServer s(zp::test::fast_config(), {}, {}, zp::test::quick_lobby());
  Player watcher(s, "watcher");
  const auto tok = s.signup("burst@example.com");
  for (int round = 0; round < 40; ++round) {
    RawSocket raw;
    ASSERT_TRUE(raw.connect(s.port()));
    ASSERT_TRUE(raw.upgrade("/ws?v=0", tok)) << "round " << round;
    ASSERT_TRUE(raw.write_all(burst(200)));
    // Half the rounds end with a FIN, half with a reset; neither reads a byte.
    if (round % 2) raw.close_reset();
    else raw.close_fin();
  }
  // Everyone else is still served, and the abuser can come back normally.
  watcher.send({{"t", "choice"}, {"kick", 0}});
  EXPECT_EQ(watcher.expect("error")["code"], "invalid");
  Player late(s, "latecomer");
  late.send({{"t", "choice"}, {"kick", 0}});
  EXPECT_EQ(late.expect("error")["code"], "invalid");
  EXPECT_TRUE(zp::test::poll_until(watcher.ws(), [&] { return s.hub().size() == 2; }))
      << "the abuser's sockets are all gone from the hub";
}

}  // namespace

namespace {

using zp::test::poll_until;
using zp::test::Proc;

// A second handle on the server's database file, as an operator's sqlite3 shell is.
void sql(const std::filesystem::path& dir, const std::string& statement) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "zanto.sqlite3").c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  char* err = nullptr;
  EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(db);
}

zp::server::ListenOptions quick_checks() {
  zp::server::ListenOptions l;
  l.revoke_check_ms = 100;
  return l;
}

int login_status(TestServer& s, const std::string& email, const std::string& password = "password1") {
  return s.call("POST", "/api/auth/login", {{"email", email}, {"password", password}}).status;
}

TEST(ServerAbuse, ABannedAccountIsRefusedEverywhereEvenWithItsOldToken) {
  TestServer s(zp::test::fast_config(), {}, quick_checks(), zp::test::quick_lobby());
  Player p(s, "villain");
  sql(s.dir(), "UPDATE users SET banned = 1 WHERE username = 'villain'");
  auto me = p.me();
  EXPECT_EQ(me.status, 403);
  EXPECT_EQ(me.body["error"], "banned");
  EXPECT_EQ(p.call("PATCH", "/api/me", {{"lang", "en"}}).status, 403);
  EXPECT_EQ(p.call("GET", "/api/friends").status, 403);
  // The open socket is closed, and a new one is refused.
  EXPECT_TRUE(poll_until(p.ws(), [&] { return p.ws().state() == zp::eng::WebSocketClient::State::closed; }));
  EXPECT_EQ(p.ws().close_code(), 4401);
  zp::eng::WebSocketClient again;
  ASSERT_TRUE(again.connect(s.ws_url(), zp::test::bearer(p.token())));
  EXPECT_TRUE(poll_until(again, [&] { return again.state() == zp::eng::WebSocketClient::State::closed; }));
  EXPECT_EQ(again.close_code(), 4401);
  EXPECT_EQ(again.pending(), 0u) << "no greeting";
  EXPECT_EQ(login_status(s, "villain@example.com"), 403);
}

TEST(ServerAbuse, TheAdminCommandWorksBesideARunningServer) {
  TestServer s(zp::test::fast_config(), {}, quick_checks(), zp::test::quick_lobby());
  Player bad(s, "cheater"), good(s, "fairone");
  good.send({{"t", "room_create"}});
  bad.send({{"t", "room_join"}, {"code", good.expect("room_created")["code"]}});
  good.expect("match_start");
  auto admin = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "admin");
    args.push_back("--data");
    args.push_back(s.dir().string());
    Proc p(args);
    return std::make_pair(p.wait_exit(), p.line());
  };
  auto [rc, out] = admin({"ban", "CHEATER"});
  EXPECT_EQ(rc, 0) << out;
  // The running server notices: the socket closes, the match is forfeited to the other.
  EXPECT_TRUE(poll_until(bad.ws(), [&] { return bad.ws().state() == zp::eng::WebSocketClient::State::closed; }));
  EXPECT_EQ(bad.ws().close_code(), 4401);
  auto end = good.expect("match_end");
  EXPECT_EQ(end["reason"], "forfeit");
  EXPECT_EQ(end["winner"], "A");
  EXPECT_EQ(bad.me().status, 401) << "banning revoked the tokens";
  EXPECT_EQ(login_status(s, "cheater@example.com"), 403);
  EXPECT_EQ(admin({"unban", "cheater"}).first, 0);
  EXPECT_EQ(login_status(s, "cheater@example.com"), 200);
  EXPECT_EQ(admin({"delete", "cheater"}).first, 0);
  EXPECT_EQ(login_status(s, "cheater@example.com"), 401);
  EXPECT_EQ(admin({"ban", "nobody"}).first, 1);
  EXPECT_EQ(admin({"frobnicate", "x"}).first, 2);
}

TEST(ServerAbuse, TokensExpireAfterTheIdleTimeAndUseRefreshesThemDaily) {
  const auto dir = zp::test::temp_dir("tokens");
  {
    auto store = zp::server::open_sqlite_store(dir.string());
    std::int64_t id = 0;
    ASSERT_EQ(store->create_user("t@example.com", "x", 0, id), zp::server::StoreResult::ok);
    const std::int64_t day = zp::server::DAY_MS, idle = 90 * day, t0 = 1'000 * day;
    store->add_token("d1", id, t0);
    store->add_token("d2", id, t0);
    // Used every 89 days, a token lives on; a day's uses write once.
    EXPECT_TRUE(store->user_for_token("d1", t0 + 89 * day, idle));
    EXPECT_TRUE(store->user_for_token("d1", t0 + 178 * day, idle));
    EXPECT_TRUE(store->user_for_token("d1", t0 + 178 * day + 1000, idle));
    // Idle for more than 90 days: void, and gone.
    EXPECT_FALSE(store->user_for_token("d2", t0 + 90 * day + 1, idle));
    EXPECT_FALSE(store->user_for_token("d2", t0, idle));
    EXPECT_FALSE(store->user_for_token("d1", t0 + 268 * day + 1, idle));
  }
  // Over REST an expired token meets the normal 401.
  auto cfg = zp::test::fast_config();
  cfg.token_idle_ms = 1;
  TestServer s(cfg);
  const auto tok = s.signup("old@example.com");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(s.call("GET", "/api/me", nullptr, tok).status, 401);
  std::filesystem::remove_all(dir);
}

TEST(ServerAbuse, AccountIdsAreNeverReusedAndOldDatabasesAreMigrated) {
  const auto dir = zp::test::temp_dir("ids");
  // A database as the previous schema left it: ids without AUTOINCREMENT.
  sql(dir,
      "CREATE TABLE users (id INTEGER PRIMARY KEY, email TEXT NOT NULL UNIQUE, password_hash TEXT NOT NULL,"
      " username TEXT UNIQUE COLLATE NOCASE, elo INTEGER NOT NULL DEFAULT 1000, kit TEXT, lang TEXT,"
      " created_ms INTEGER NOT NULL, username_set_ms INTEGER, banned INTEGER NOT NULL DEFAULT 0);"
      "CREATE TABLE tokens (digest TEXT PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
      " created_ms INTEGER NOT NULL);"
      "CREATE INDEX tokens_user ON tokens(user_id);"
      "CREATE TABLE stats (user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,"
      " played INTEGER NOT NULL DEFAULT 0, wins INTEGER NOT NULL DEFAULT 0, quick_played INTEGER NOT NULL DEFAULT 0,"
      " quick_wins INTEGER NOT NULL DEFAULT 0, streak INTEGER NOT NULL DEFAULT 0, best_streak INTEGER NOT NULL DEFAULT "
      "0,"
      " shots INTEGER NOT NULL DEFAULT 0, goals INTEGER NOT NULL DEFAULT 0, keeps INTEGER NOT NULL DEFAULT 0,"
      " saves INTEGER NOT NULL DEFAULT 0, z0 INTEGER NOT NULL DEFAULT 0, z1 INTEGER NOT NULL DEFAULT 0,"
      " z2 INTEGER NOT NULL DEFAULT 0, z3 INTEGER NOT NULL DEFAULT 0, z4 INTEGER NOT NULL DEFAULT 0,"
      " z5 INTEGER NOT NULL DEFAULT 0);"
      "CREATE TABLE friend_links (requester INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
      " target INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE, accepted INTEGER NOT NULL DEFAULT 0,"
      " PRIMARY KEY (requester, target));"
      "CREATE INDEX friend_links_target ON friend_links(target);"
      "CREATE INDEX users_elo ON users(elo DESC, id);"
      "INSERT INTO users(id, email, password_hash, username, elo, created_ms) VALUES"
      " (1, 'a@example.com', 'h', 'alder', 1234, 5), (2, 'b@example.com', 'h', 'birch', 999, 6);"
      "INSERT INTO tokens VALUES ('tok1', 1, 7);"
      "INSERT INTO stats(user_id, played, wins) VALUES (1, 3, 2);"
      "INSERT INTO friend_links VALUES (1, 2, 1);"
      "PRAGMA user_version = 2;");
  {
    auto store = zp::server::open_sqlite_store(dir.string());
    auto a = store->user_by_id(1);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->username, "alder");
    EXPECT_EQ(a->elo, 1234);
    EXPECT_EQ(store->stats(1).wins, 2);
    EXPECT_TRUE(store->are_friends(1, 2));
    EXPECT_TRUE(store->user_for_token("tok1", 8, 90 * zp::server::DAY_MS)) << "old tokens count from their creation";
    // The highest id is deleted; the next account still gets a new one.
    ASSERT_EQ(store->delete_user(2), zp::server::StoreResult::ok);
    std::int64_t id = 0;
    ASSERT_EQ(store->create_user("c@example.com", "h", 9, id), zp::server::StoreResult::ok);
    EXPECT_EQ(id, 3);
    ASSERT_EQ(store->delete_user(3), zp::server::StoreResult::ok);
    ASSERT_EQ(store->create_user("d@example.com", "h", 9, id), zp::server::StoreResult::ok);
    EXPECT_EQ(id, 4);
    EXPECT_FALSE(store->are_friends(1, 2));
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "zanto.sqlite3").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok");
  sqlite3_finalize(st);
  sqlite3_prepare_v2(db, "PRAGMA foreign_key_check", -1, &st, nullptr);
  EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << "no dangling links";
  sqlite3_finalize(st);
  sqlite3_close(db);
  std::filesystem::remove_all(dir);
}

TEST(ServerAbuse, AnAttackerCannotLockTheOwnerOut) {
  const auto dir = zp::test::temp_dir("lockout");
  auto store = zp::server::open_sqlite_store(dir.string());
  auto cfg = zp::test::fast_config();
  cfg.auth_per_ip_per_min = 30;
  cfg.auth_per_account_per_min = 10;
  zp::server::Api api(*store, cfg);
  auto login = [&](const std::string& ip, const std::string& pw) {
    zp::server::HttpIn in;
    in.method = "POST";
    in.target = "/api/auth/login";
    in.remote_ip = ip;
    in.body = json{{"email", "owner@example.com"}, {"password", pw}}.dump();
    return api.handle(in).status;
  };
  zp::server::HttpIn reg{"POST", "/api/auth/register", "", R"({"email":"owner@example.com","password":"password1"})",
                         "10.0.0.9"};
  ASSERT_EQ(api.handle(reg).status, 201);
  // Ten wrong tries a minute from the attacker's address, and more after.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(login("203.0.113.5", "guess" + std::to_string(i) + "xx"), 401) << i;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(login("203.0.113.5", "guessmore" + std::to_string(i)), 429);
  // The attacker's address is spent, even with the right password...
  EXPECT_EQ(login("203.0.113.5", "password1"), 429);
  // ...but the owner, from their own address, gets in.
  EXPECT_EQ(login("198.51.100.7", "password1"), 200);
  // A second address of the attacker gets only a few tries at the account under attack.
  int refused = 0;
  for (int i = 0; i < 6; ++i) refused += login("203.0.113.6", "other" + std::to_string(i) + "xx") == 429;
  EXPECT_GE(refused, 3);
  std::filesystem::remove_all(dir);
}

// Raw HTTP: what a curl-less attacker sends. Returns everything read until the close.
std::string raw_http(std::uint16_t port, const std::string& bytes, int ms = 3000) {
  RawSocket s;
  if (!s.connect(port) || !s.write_all(bytes)) return {};
  s.wait_closed(ms);
  return s.buffer();
}

TEST(ServerAbuse, ATransferCodingThatDoesNotEndInChunkedIsRefused) {
  TestServer s;
  const std::string hidden = "GET /api/version HTTP/1.1\r\nHost: x\r\n\r\n";
  for (const std::string coding : {"gzip", "chunked, gzip", "identity"}) {
    const std::string req = "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: " + coding +
                            "\r\nContent-Type: application/json\r\n\r\n" + hidden;
    const auto got = raw_http(s.port(), req);
    EXPECT_EQ(got.rfind("HTTP/1.1 400", 0), 0u) << coding << ": " << got.substr(0, 40);
    EXPECT_EQ(got.find("HTTP/1.1 200"), std::string::npos) << coding << ": the hidden request was served";
  }
  // Chunked still works.
  const std::string body = R"({"email":"x@example.com","password":"password1"})";
  char len[16];
  std::snprintf(len, sizeof len, "%zx", body.size());
  const auto ok = raw_http(s.port(),
                           "POST /api/auth/register HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
                           "Connection: close\r\n\r\n" +
                               std::string(len) + "\r\n" + body + "\r\n0\r\n\r\n");
  EXPECT_EQ(ok.rfind("HTTP/1.1 201", 0), 0u) << ok.substr(0, 40);
}

TEST(ServerAbuse, TheLoginQueueIsBoundedAndAnswers429WhenFull) {
  auto cfg = zp::test::fast_config();
  cfg.hash_cost.ops = 3;  // slow enough to queue up
  cfg.hash_cost.mem_bytes = 32u * 1024 * 1024;
  zp::server::ListenOptions listen;
  listen.max_login_queue = 4;
  TestServer s(cfg, {}, listen);
  ASSERT_FALSE(s.signup("queue@example.com").empty());
  constexpr int LOGINS = 24;
  std::vector<RawSocket> socks(LOGINS);
  const std::string body = R"({"email":"queue@example.com","password":"wrongpass1"})";
  const std::string req = "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body;
  for (auto& k : socks) ASSERT_TRUE(k.connect(s.port()) && k.write_all(req));
  int busy = 0, answered = 0;
  for (auto& k : socks) {
    k.wait_closed(30000);
    const auto got = k.buffer();
    busy += got.rfind("HTTP/1.1 429", 0) == 0;
    answered += got.rfind("HTTP/1.1 401", 0) == 0;
  }
  EXPECT_GE(busy, 1) << "a full queue answers at once";
  EXPECT_GE(answered, 4) << "the queue itself is served";
  EXPECT_EQ(busy + answered, LOGINS);
}

TEST(ServerAbuse, AMessageFloodIsAnsweredRateLimitedThenClosed) {
  TestServer s(zp::test::fast_config(), {}, {}, zp::test::quick_lobby());
  const auto tok = s.signup("flood@example.com");
  RawSocket raw;
  ASSERT_TRUE(raw.connect(s.port()));
  ASSERT_TRUE(raw.upgrade("/ws?v=0", tok));
  // A burst of 60 in one write: the first 40 are served (each earns "invalid": there is no
  // match), the rest, past the burst, are answered rate_limited. A slow machine refills a
  // few tokens meanwhile, so the split is checked loosely.
  std::string burst;
  for (int i = 0; i < 60; ++i) burst += RawSocket::frame(R"({"t":"choice","kick":0})");
  ASSERT_TRUE(raw.write_all(burst));
  int served = 0, limited = 0, hello = 0;
  for (int i = 0; i < 500 && served + limited < 60; ++i) {
    raw.read_some(20);
    for (auto& t : raw.texts()) {
      auto m = json::parse(t);
      hello += m["t"] == "hello";
      if (m["t"] == "error") (m["code"] == "rate_limited" ? limited : served) += 1;
    }
  }
  EXPECT_EQ(hello, 1);
  EXPECT_EQ(served + limited, 60) << "every message is answered";
  EXPECT_GE(served, 40) << "the burst is served";
  EXPECT_GE(limited, 1) << "past the burst, messages are refused";
  // A flood that goes on is closed with 1008.
  std::string flood;
  for (int i = 0; i < 200; ++i) flood += RawSocket::frame(R"({"t":"cancel_queue"})");
  raw.write_all(flood);
  for (int i = 0; i < 250 && !raw.close_code(); ++i) {
    if (!raw.read_some(20)) break;
    raw.texts();
  }
  raw.texts();
  EXPECT_EQ(raw.close_code().value_or(0), 1008);
  // Others are not held back, and a well-paced player is never refused.
  Player calm(s, "calm");
  for (int i = 0; i < 30; ++i) {
    calm.send({{"t", "choice"}, {"kick", 0}});
    EXPECT_EQ(calm.expect("error")["code"], "invalid");
    std::this_thread::sleep_for(std::chrono::milliseconds(55));
  }
}

TEST(ServerAbuse, ConnectionsPerAddressAreCappedAndSilentSocketsCloseEarly) {
  zp::server::ListenOptions listen;
  listen.max_conns_per_ip = 5;
  TestServer s(zp::test::fast_config(), {}, listen);
  std::vector<RawSocket> idle(5);
  for (auto& k : idle) ASSERT_TRUE(k.connect(s.port()));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  RawSocket sixth;
  ASSERT_TRUE(sixth.connect(s.port()));
  EXPECT_TRUE(sixth.wait_closed(2000)) << "over the cap: closed at once";
  // Sockets that never send a request are closed well before the keep-alive time.
  for (auto& k : idle) EXPECT_TRUE(k.wait_closed(8000));
  EXPECT_EQ(s.call("GET", "/api/version").status, 200) << "the slots are free again";
}

TEST(ServerAbuse, OutOfDescriptorsTheServerWaitsInsteadOfSpinning) {
#if defined(__SANITIZE_ADDRESS__)
  // UBSan's vptr check probes memory through a pipe: in a process with no
  // descriptor left the pipe fails and every check that misses its cache
  // (Boost's error_category, std::shared_ptr's control block, ...) reports a
  // sound object as having an invalid vptr, and the server dies. Its
  // suppressions file cannot help either: it is read at the first report.
  GTEST_SKIP() << "the sanitizers' runtime needs file descriptors of its own; this runs in the normal build";
#endif
  const auto dir = zp::test::temp_dir("fds");
  Proc p({"--listen", "127.0.0.1:0", "--data", dir.string(), "--threads", "2", "--max-conns-per-ip", "0"}, 48);
  const auto ready = p.line();
  ASSERT_EQ(ready.rfind("listening on", 0), 0u) << ready;
  const auto port = static_cast<std::uint16_t>(p.port_from(ready));
  std::vector<RawSocket> idle(80);
  for (auto& k : idle) k.connect(port);  // the backlog takes what the server cannot
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double before = p.cpu_seconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const double used = p.cpu_seconds() - before;
  EXPECT_LT(used, 0.5) << "CPU seconds spent in 1.5 s with no descriptor left";
  // The silent sockets time out; the server serves again.
  idle.clear();
  auto r = zp::test::http("GET", "http://127.0.0.1:" + std::to_string(port) + "/api/version", {}, {}, 20.0);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(p.terminate(), 0);
  std::filesystem::remove_all(dir);
}

TEST(ServerAbuse, TheOpenSocketCheckFindsRevokedIdleAndBannedTokensInOnePass) {
  const auto dir = zp::test::temp_dir("sweep");
  {
    auto store = zp::server::open_sqlite_store(dir.string());
    const std::int64_t now = 1'000'000'000, idle = 1000;
    std::int64_t good = 0, banned = 0, sleepy = 0;
    store->create_user("good@example.com", "x", now, good);
    store->create_user("banned@example.com", "x", now, banned);
    store->create_user("sleepy@example.com", "x", now, sleepy);
    store->add_token("t-good", good, now);
    store->add_token("t-banned", banned, now);
    store->add_token("t-idle", sleepy, now - 5 * idle);
    store->set_banned(banned, true);
    store->add_token("t-banned", banned, now);  // a token issued after the ban is no better
    auto dead = store->dead_tokens({"t-good", "t-banned", "t-idle", "t-revoked"}, now, idle);
    std::sort(dead.begin(), dead.end());
    EXPECT_EQ(dead, (std::vector<std::string>{"t-banned", "t-idle", "t-revoked"}));
    EXPECT_FALSE(store->user_for_token("t-idle", now, 0)) << "an idle token is removed, not only reported";
    EXPECT_TRUE(store->dead_tokens({}, now, idle).empty());

    // The mark moves for another process's writes only: the server's own do not wake the check.
    const auto before = store->outside_change_mark();
    ASSERT_TRUE(before);
    store->set_username(good, "goodone", now);
    EXPECT_EQ(store->outside_change_mark(), before);
    sql(dir, "UPDATE users SET banned = 1 WHERE id = " + std::to_string(good));
    EXPECT_NE(store->outside_change_mark(), before);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
