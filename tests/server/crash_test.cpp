// The server killed in the middle of a match and started again on the same data.
#include "server/proc.hpp"
#include "server/raw_ws.hpp"
#include "server/test_server.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

using nlohmann::json;
using zp::test::Proc;
using zp::test::RawSocket;

namespace {

// Gives the first row of SQLite's own check, which is the text "ok" for an intact database; a
// failure to open or to get a row comes back as a different text, so one comparison with "ok"
// covers them all.
std::string integrity(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) return "cannot open";
  sqlite3_stmt* st = nullptr;
  std::string out = "no answer";
  sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
  if (sqlite3_step(st) == SQLITE_ROW) out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

// A game socket that waits for messages by type.
class Sock {
 public:
  // A constructor cannot use ASSERT_, which returns from the function, so a failed connection or
  // upgrade is only recorded here and the test runs on.
  Sock(std::uint16_t port, const std::string& token) {
    EXPECT_TRUE(raw_.connect(port) && raw_.upgrade("/ws?v=0", token));
  }
  void send(const json& m) { raw_.write_all(RawSocket::frame(m.dump())); }
  // Messages of other types stay in the inbox in arrival order, so a later call can still ask for
  // one that came early. The limit counts 10 per pass, not clock time: the default 10000 allows at
  // most 1000 passes. On failure the empty object lets a caller's ["reason"] read as null and fail
  // its comparison instead of throwing.
  json expect(const std::string& t, int ms = 10000) {
    for (int waited = 0; waited < ms; waited += 10) {
      for (auto& text : raw_.texts()) inbox_.push_back(json::parse(text));
      for (auto it = inbox_.begin(); it != inbox_.end(); ++it)
        if ((*it)["t"] == t) {
          // Copied out first, because erase destroys the element and invalidates the iterator.
          auto m = *it;
          inbox_.erase(it);
          return m;
        }
      if (!raw_.read_some(10)) break;
    }
    ADD_FAILURE() << "no " << t;
    return json::object();
  }

 private:
  RawSocket raw_;
  std::vector<json> inbox_;
};

struct CrashAccount {
  std::string token;
  std::string email;
};

TEST(ServerCrash, AKilledServerRestartsWithItsDataAndTheLostMatchEndsCleanly) {
  const auto dir = zp::test::temp_dir("crash");
  const std::vector<std::string> args{"--listen", "127.0.0.1:0", "--data", dir.string(), "--threads", "2"};
  // Declared outside the block, like the statistics below, so that the tokens issued by the first
  // process can be tried on the second.
  std::map<std::string, CrashAccount> acc;
  json stats_before;
  {
    Proc p(args);
    const auto ready = p.line();
    ASSERT_EQ(ready.rfind("listening on", 0), 0u) << ready;
    const auto port = static_cast<std::uint16_t>(p.port_from(ready));
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    // A null body is sent as an empty string, not as the JSON text "null".
    auto call = [&](const std::string& m, const std::string& path, const json& body, const std::string& tok) {
      return zp::test::http(m, base + path, body.is_null() ? std::string() : body.dump(), tok);
    };
    for (std::string name : {"anca", "bogdan", "costin"}) {
      const std::string email = name + "@example.com";
      auto r = call("POST", "/api/auth/register", {{"email", email}, {"password", "password1"}}, "");
      ASSERT_EQ(r.status, 201);
      acc[name] = {r.body["token"], email};
      ASSERT_EQ(call("POST", "/api/me/username", {{"username", name}}, acc[name].token).status, 200);
    }
    ASSERT_EQ(call("POST", "/api/friends", {{"username", "bogdan"}}, acc["anca"].token).status, 200);
    ASSERT_EQ(call("POST", "/api/friends/anca/accept", nullptr, acc["bogdan"].token).status, 200);
    {
      // A rated match that ends: Costin walks out.
      Sock a(port, acc["anca"].token), c(port, acc["costin"].token);
      a.expect("hello");
      c.expect("hello");
      a.send({{"t", "queue"}});
      // Anca is known to be waiting before Costin queues, so his request finds her there.
      a.expect("queued");
      c.send({{"t", "queue"}});
      c.expect("match_start");
      c.send({{"t", "leave_match"}});
      EXPECT_EQ(a.expect("match_end")["reason"], "forfeit");
    }
    stats_before = call("GET", "/api/me/stats", nullptr, acc["anca"].token).body;
    ASSERT_EQ(stats_before["played"], 1);
    // A second match is running when the server dies.
    Sock a(port, acc["anca"].token), b(port, acc["bogdan"].token);
    a.expect("hello");
    b.expect("hello");
    a.send({{"t", "room_create"}});
    b.send({{"t", "room_join"}, {"code", a.expect("room_created")["code"]}});
    a.expect("match_start");
    // Waiting for the kick, not just the match start, makes sure play is under way when the
    // process is killed.
    b.expect("kick_start");
    p.kill_hard();
  }
  // Checked before the restart, so the new process has had no chance to touch the file the killed
  // one left.
  EXPECT_EQ(integrity(dir / "zanto.sqlite3"), "ok");
  // The same arguments mean the same data directory, but port 0 asks the system for a free port,
  // so it has to be read again from the new ready line.
  Proc p(args);
  const auto ready = p.line();
  ASSERT_EQ(ready.rfind("listening on", 0), 0u) << ready;
  const auto port = static_cast<std::uint16_t>(p.port_from(ready));
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  auto me = [&](const std::string& name) {
    return zp::test::http("GET", base + "/api/me", {}, acc[name].token).body["user"];
  };
  EXPECT_EQ(me("anca")["username"], "anca");
  // Only the forfeited match counts: from equal ratings of 1000, Anca gained 16 and Costin lost
  // 16. Bogdan played only in the interrupted match and stays at 1000.
  EXPECT_EQ(me("anca")["elo"], 1016);
  EXPECT_EQ(me("costin")["elo"], 984);
  EXPECT_EQ(me("bogdan")["elo"], 1000);
  auto friends = zp::test::http("GET", base + "/api/friends", {}, acc["anca"].token).body;
  ASSERT_EQ(friends["friends"].size(), 1u);
  EXPECT_EQ(friends["friends"][0]["username"], "bogdan");
  // Comparing the whole body shows that the interrupted match added nothing to any statistic.
  EXPECT_EQ(zp::test::http("GET", base + "/api/me/stats", {}, acc["anca"].token).body, stats_before);
  auto login = zp::test::http("POST", base + "/api/auth/login",
                              R"({"email":"bogdan@example.com","password":"password1"})");
  EXPECT_EQ(login.status, 200);
  // Both come back: the greeting has no match to resume, which the game shows as the
  // match lost to the connection, and nothing was rated.
  Sock a(port, acc["anca"].token), b(port, acc["bogdan"].token);
  EXPECT_FALSE(a.expect("hello").contains("resume"));
  EXPECT_FALSE(b.expect("hello").contains("resume"));
  a.send({{"t", "queue"}});
  EXPECT_TRUE(a.expect("queued").is_object()) << "and they can play on";
  EXPECT_EQ(me("anca")["elo"], 1016);
  EXPECT_EQ(me("bogdan")["elo"], 1000);
  // Both sockets are still open and Anca is still queued, so the exit code of 0 covers a stop with
  // clients connected.
  EXPECT_EQ(p.terminate(), 0);
  EXPECT_EQ(integrity(dir / "zanto.sqlite3"), "ok");
  // A failed ASSERT_ returns before this line and leaves the directory on disk.
  std::filesystem::remove_all(dir);
}

}  // namespace
