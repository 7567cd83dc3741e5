// The game's REST client against the real server on loopback.
#include "net/api.hpp"

#include "engine/io/config_file.hpp"
#include "engine/io/files.hpp"
#include "engine/net/http_client.hpp"
#include "engine/scene/scene_tree.hpp"
#include "net/net.hpp"
#include "net/session.hpp"
#include "server/test_server.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using nlohmann::json;
using zp::Api;
using zp::ApiResponse;
using zp::Net;

namespace {

// The future is taken by value so that the coroutine keeps it across the suspension. The two
// pointers refer to the caller's locals, which must stay alive until done is set; done is written
// last, so a true value means the response is in place.
zp::eng::Task collect(zp::eng::Future<ApiResponse> call, ApiResponse* out, bool* done) {
  *out = co_await call;
  *done = true;
}

// Runs the call as a task on a tree, frame by frame, like a screen would.
ApiResponse await_call(zp::eng::SceneTree& tree, Api::Call call, double secs = 10.0) {
  ApiResponse out;
  bool done = false;
  tree.start(collect(std::move(call), &out, &done));
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(secs);
  // Two clocks run here: each frame gives the tree a fixed 1/60 s, while the reply and the
  // deadline depend on real time. The short sleep leaves the server time to answer instead of
  // spinning.
  while (!done && std::chrono::steady_clock::now() < until) {
    tree.frame(1.0 / 60.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // An EXPECT lets the function go on and return a default response, so the caller's own checks
  // fail too.
  EXPECT_TRUE(done) << "the call never completed";
  return out;
}

class ApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The added slash makes every test here also depend on the base address being normalised,
    // since paths start with a slash themselves.
    setenv(Net::ENV_VAR, (server.base() + "/").c_str(), 1);
    // Has to follow setenv, so that the address is worked out again from the new value.
    Net::reset();
    Api::attach(tree);
    // The session is one shared instance, so a token left by another test would add an
    // Authorization header here.
    zp::Session::instance().token.clear();
  }
  void TearDown() override {
    unsetenv(Net::ENV_VAR);
    Net::reset();
    zp::Session::instance().token.clear();
  }
  // Declared before the tree, so it is destroyed after it and outlives whatever the tree still
  // holds.
  zp::test::TestServer server;
  zp::eng::SceneTree tree;
};

TEST_F(ApiTest, AccountRoundTrip) {
  auto reg = await_call(tree, Api::register_account("api@example.com", "password1"));
  ASSERT_TRUE(reg.ok) << reg.data.dump();
  EXPECT_EQ(reg.status, 201);
  ASSERT_TRUE(reg.data["token"].is_string());
  ASSERT_TRUE(reg.data["user"].is_object());

  // No token: no Authorization header, so the server answers 401.
  auto anon = await_call(tree, Api::me());
  EXPECT_FALSE(anon.ok);
  EXPECT_EQ(anon.status, 401);

  // Nothing is passed to the calls themselves: they take the token from the session, so setting it
  // here logs in the ones that follow.
  zp::Session::instance().token = reg.data["token"];
  auto me = await_call(tree, Api::me());
  ASSERT_TRUE(me.ok);
  EXPECT_EQ(me.data["user"]["elo"], 1000);

  // A name with a space or a Romanian letter travels percent-encoded and gets a reason.
  EXPECT_EQ(await_call(tree, Api::username_available("ana maria")).data["error"], "chars");
  EXPECT_EQ(await_call(tree, Api::username_available("Ștefan")).data["error"], "chars");
  EXPECT_EQ(await_call(tree, Api::username_available("Ana_Maria")).data["available"], true);
  auto named = await_call(tree, Api::set_username("Ana_Maria"));
  ASSERT_TRUE(named.ok) << named.data.dump();
  EXPECT_EQ(named.data["user"]["username"], "Ana_Maria");
  auto kit = await_call(tree, Api::patch_me(json{{"kit", {{"shirt", "#ff5a4e"}}}}));
  // The colour was sent in lower case; the server answers with its upper-case form, so a client
  // should show the returned value and not the one it sent.
  EXPECT_EQ(kit.data["user"]["kit"]["shirt"], "#FF5A4E");

  // Empty until the callback runs, so it serves as both the done flag and the result. The JSON
  // comes in by reference and is copied to outlast the callback.
  std::optional<std::pair<bool, json>> lang;
  Api::patch_lang("ro", [&](bool ok, const json& data) { lang.emplace(ok, data); });
  // At least 1 ms per turn gives the callback 5 s or more before the ASSERT below fails.
  for (int i = 0; i < 5000 && !lang; ++i) {
    tree.frame(1.0 / 60.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(lang.has_value());
  EXPECT_TRUE(lang->first);
  EXPECT_EQ(lang->second["user"]["lang"], "ro");

  auto v = await_call(tree, Api::version(3.0));
  EXPECT_TRUE(v.ok);
  EXPECT_TRUE(v.data.contains("min_code"));

  // Log-out: the call made before clearing still carries the token.
  auto out = Api::logout();
  zp::Session::instance().token.clear();
  EXPECT_TRUE(await_call(tree, std::move(out)).ok);
  auto login = await_call(tree, Api::login("api@example.com", "wrong-password"));
  EXPECT_EQ(login.status, 401);
  // A refused login carries a machine-readable code in the body next to the 401 status, and tests
  // compare that code, not a message.
  EXPECT_EQ(login.data["error"], "bad_credentials");
}

TEST_F(ApiTest, FailuresAreValues) {
  // A server that never answers: status 0, "network", after the time-out.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port was left at zero, so the system picks a free one; getsockname reads it back for the
  // address below.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Nothing ever calls accept. The system still completes the connection from the backlog, so the
  // client connects, sends and then waits until its 0.3 s limit runs out.
  listen(fd, 4);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  setenv(Net::ENV_VAR, ("http://127.0.0.1:" + std::to_string(ntohs(a.sin_port))).c_str(), 1);
  Net::reset();
  auto slow = await_call(tree, Api::request("GET", "/api/version", std::nullopt, 0.3));
  EXPECT_FALSE(slow.ok);
  EXPECT_EQ(slow.status, 0);
  EXPECT_EQ(slow.data, (json{{"error", "network"}}));
  close(fd);

  // A base that cannot start a request completes at once, the same way.
  setenv(Net::ENV_VAR, "not a url", 1);
  Net::reset();
  auto now = Api::me();
  // No frame has run since the call, so the future must be complete on return; the value may be
  // read only because of this check.
  ASSERT_TRUE(now.ready());
  EXPECT_EQ(now.value().status, 0);
  EXPECT_EQ(now.value().data, (json{{"error", "network"}}));
}

TEST(ApiParse, ResponsesBecomeRecords) {
  // Feeds the parser raw transport results. The rule behind the table is that data is always a
  // JSON object: an empty body, HTML and a bare array all become {}, so callers can look up keys
  // without checking the type first.
  struct Case {
    zp::eng::HttpResponse in;
    bool ok;
    int status;
    json data;
  };
  const Case cases[] = {
      {{true, 204, "", ""}, true, 204, json::object()},
      {{true, 500, "<html>oops</html>", ""}, false, 500, json::object()},
      {{true, 200, "[1,2]", ""}, true, 200, json::object()},
      {{true, 409, R"({"error":"email_taken"})", ""}, false, 409, json{{"error", "email_taken"}}},
      {{false, 0, "", "Timeout was reached"}, false, 0, json{{"error", "network"}}},
  };
  for (const auto& c : cases) {
    // The transport's own error text is not passed on, which is why a failed transfer gives the
    // one code "network" whatever the reason.
    auto r = Api::parse_response(c.in.transport_ok, c.in.status, c.in.body);
    EXPECT_EQ(r.ok, c.ok) << c.in.body;
    EXPECT_EQ(r.status, c.status) << c.in.body;
    EXPECT_EQ(r.data, c.data) << c.in.body;
  }
  EXPECT_EQ(Api::method_for("PATCH"), "PATCH");
  // A method that is not recognised falls back to GET.
  EXPECT_EQ(Api::method_for("put"), "GET");
  // Encoding works on UTF-8 bytes: ă is C4 83 and becomes %C4%83. The slash is encoded too, so a
  // name cannot split a path, while - _ . ~ pass through.
  EXPECT_EQ(Api::encode("a b/ă-_.~"), "a%20b%2F%C4%83-_.~");
}

TEST(NetConfig, BaseUrlSourcesAndForms) {
  const auto dir = zp::test::temp_dir("netcfg");
  const std::string dev = (dir / "dev.cfg").string();
  zp::eng::io::ConfigFile cfg;
  cfg.set("net", "base_url", "http://10.0.0.5:8787/");
  ASSERT_TRUE(cfg.save(dev));
  // The option appears twice on purpose: the last one wins, and the argument between them is
  // ignored.
  const std::vector<std::string> two = {"--server=http://a.test", "gallery=1", "--server=http://b.test"};
  // The checks walk down the order of precedence by removing one source at a time: environment,
  // command line, config file, built-in default.
  EXPECT_EQ(Net::resolve_base_url({"https://env.test", two, dev}), "https://env.test");
  EXPECT_EQ(Net::resolve_base_url({"", two, dev}), "http://b.test");
  // An option with no value counts as absent, so the file decides; its trailing slash is trimmed.
  EXPECT_EQ(Net::resolve_base_url({"", {"--server="}, dev}), "http://10.0.0.5:8787");
  EXPECT_EQ(Net::resolve_base_url({"", {}, (dir / "missing.cfg").string()}),
            Net::normalize_base(Net::default_base_url()));

  struct Form {
    const char* raw;
    const char* base;
    const char* ws;
  };
  const Form forms[] = {
      {"wss://play.test/ws/", "https://play.test", "wss://play.test/ws"},
      {"  https://play.test/  ", "https://play.test", "wss://play.test/ws"},
      {"ws://127.0.0.1:8787/ws", "http://127.0.0.1:8787", "ws://127.0.0.1:8787/ws"},
      {"http://h.test/prefix", "http://h.test/prefix", "ws://h.test/prefix/ws"},
      {"h.test", "h.test", "h.test/ws"},
  };
  for (const auto& f : forms) {
    EXPECT_EQ(Net::normalize_base(f.raw), f.base) << f.raw;
    EXPECT_EQ(Net::ws_url_for(Net::normalize_base(f.raw)), f.ws) << f.raw;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
