// The Redis client against a real redis-server on a free loopback port.
#include "server/redis.hpp"
#include "server/test_server.hpp"
#include "support/services/service.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zp::server::redis {
namespace {

using namespace std::chrono_literals;

TEST(RedisUrl, ParsesWhatOperatorsWrite) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
    const char* user;
    const char* password;
    int db;
  };
  const Case cases[] = {
      {"redis://127.0.0.1:6380", true, "127.0.0.1", 6380, "", "", 0},
      {"redis://localhost", true, "localhost", 6379, "", "", 0},
      {"redis://:s3cret@10.0.0.2:7000/2", true, "10.0.0.2", 7000, "", "s3cret", 2},
      {"redis://zanto:pw@[::1]:6390/1", true, "::1", 6390, "zanto", "pw", 1},
      {"redis://[::1]", true, "::1", 6379, "", "", 0},
      {"http://127.0.0.1:6379", false, "", 0, "", "", 0},
      {"redis://host:notaport", false, "", 0, "", "", 0},
      {"redis://host:0", false, "", 0, "", "", 0},
      {"redis://host/99", false, "", 0, "", "", 0},
      {"redis://[::1:6379", false, "", 0, "", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto u = parse_url(c.text);
    // Must stay an ASSERT: the checks below dereference `u`. A mismatch ends the whole test, so
    // the rows after it do not run.
    ASSERT_EQ(u.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(u->host, c.host);
    EXPECT_EQ(u->port, c.port);
    EXPECT_EQ(u->user, c.user);
    EXPECT_EQ(u->password, c.password);
    EXPECT_EQ(u->db, c.db);
    // What goes into logs never carries the password.
    EXPECT_EQ(u->shown().find("s3cret"), std::string::npos);
  }
}

// Each test gets a server and a folder of its own, so keys and connections do not carry over from
// one test to the next.
class RedisClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test::temp_dir("redis");
    svc_ = std::make_unique<test::Service>("redis.sh", dir_ / "redis");
    // Skipping here keeps the test body from running, but TearDown still runs and removes the
    // folder.
    if (!svc_->ok()) GTEST_SKIP() << "no Redis for this test: " << svc_->error();
    url_.port = svc_->port();
  }
  void TearDown() override {
    // The service goes first, because the folder it was given lies inside the one removed below.
    // The `error_code` overload keeps a failed removal from throwing.
    svc_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Drops the client's connections of one kind from the server's side.
  void kill_clients(const char* type) {
    // A connection of its own: CLIENT KILL spares the caller by default, so this one gets its
    // reply even when the type is "normal", which it is itself.
    Client admin(url_);
    admin.call({"CLIENT", "KILL", "TYPE", type});
  }

  std::filesystem::path dir_;
  std::unique_ptr<test::Service> svc_;
  Url url_;
};

TEST_F(RedisClientTest, CommandsRepliesAndScripts) {
  Client c(url_);
  EXPECT_TRUE(c.connected());
  // The explicit length is needed: built from the bare literal, the string would end at the zero
  // byte.
  EXPECT_EQ(c.call({"SET", "k", std::string("a\0b", 3)}).str, "OK");
  EXPECT_EQ(c.call({"GET", "k"}).str, std::string("a\0b", 3));  // binary safe
  EXPECT_TRUE(c.call({"GET", "missing"}).is_nil());
  // A missing key counts as 0, so this gives 5, and the INCR inside the script below then gives 6.
  EXPECT_EQ(c.call({"INCRBY", "n", "5"}).integer, 5);
  // The "1" tells Redis how many of the following arguments are keys, which makes "n" `KEYS[1]`.
  // The mixed table checks integers and strings nested in an array reply.
  auto arr = c.call({"EVAL", "return {1, 'two', redis.call('INCR', KEYS[1])}", "1", "n"});
  ASSERT_EQ(arr.type, Reply::Type::array);
  ASSERT_EQ(arr.elements.size(), 3u);
  EXPECT_EQ(arr.elements[0].integer, 1);
  EXPECT_EQ(arr.elements[1].str, "two");
  EXPECT_EQ(arr.elements[2].integer, 6);
  EXPECT_TRUE(c.call({"INCR", "k"}).is_error());

  // Many commands in flight from several threads: every callback runs once, in order per thread.
  std::atomic<int> done{0};
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&, t] {
      // Nothing here waits for a reply, so commands from the four threads overlap. Each thread
      // pushes to its own list, which lets the order be checked per thread afterwards.
      for (int i = 0; i < 500; ++i)
        c.command({"RPUSH", "list" + std::to_string(t), std::to_string(i)}, [&](const Reply& r) {
          if (!r.is_error()) ++done;
        });
    });
  for (auto& t : ts) t.join();
  // Joining the threads means the commands were issued, not that they were answered, so the
  // callbacks get about 2 s more (400 waits of 5 ms). An error reply is not counted and would
  // leave the total below 2000.
  for (int i = 0; i < 400 && done < 2000; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(done.load(), 2000);
  auto l = c.call({"LRANGE", "list2", "0", "-1"});
  ASSERT_EQ(l.elements.size(), 500u);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(l.elements[static_cast<std::size_t>(i)].str, std::to_string(i));
}

TEST_F(RedisClientTest, ChannelMessagesSurviveALostConnection) {
  Client c(url_);
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> got;
  c.subscribe("zp:test", [&](const std::string& ch, const std::string& payload) {
    std::lock_guard lock(mu);
    EXPECT_EQ(ch, "zp:test");
    got.push_back(payload);
    cv.notify_all();
  });
  // `n` is the total received since the test began, not the number of new messages.
  auto wait_for = [&](std::size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 5s, [&] { return got.size() >= n; });
  };
  // Until the subscription is on the wire, a publish reaches nobody.
  for (int i = 0; i < 200 && c.call({"PUBLISH", "zp:test", "one"}).integer == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(wait_for(1));

  kill_clients("pubsub");
  kill_clients("normal");
  // The command connection comes back and so does the subscription.
  Reply r;
  // Calls may fail while the command connection is down, and a publish that reaches no subscriber
  // returns 0. Both are retried, for at least 6 s of sleeping (300 times 20 ms).
  for (int i = 0; i < 300; ++i) {
    r = c.call({"PUBLISH", "zp:test", "two"});
    if (!r.is_error() && r.integer >= 1) break;
    std::this_thread::sleep_for(20ms);
  }
  // Exactly 1, not just some: a channel subscribed again on a second live connection would be
  // counted twice.
  EXPECT_EQ(r.integer, 1) << r.str;
  ASSERT_TRUE(wait_for(2));
  std::lock_guard lock(mu);
  EXPECT_EQ(got.back(), "two");
}

TEST_F(RedisClientTest, NoServerIsAClearError) {
  // `url_` keeps the port of the stopped server, so the constructor below has to report the
  // failure by throwing.
  svc_->stop();
  try {
    Client c(url_, 300ms);
    FAIL() << "connected to a stopped server";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("does not answer"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace zp::server::redis
