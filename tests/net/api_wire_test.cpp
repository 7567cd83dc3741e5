// What Api puts on the wire and how it reads odd answers, against a canned
// loopback server.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "canned_server.hpp"
#include "loop.hpp"
#include "net/api.hpp"
#include "net/net.hpp"
#include "net/session.hpp"

namespace zp {
namespace {

using nlohmann::json;

// Points Api at a server that records each raw request and sends back whatever reply was set last,
// so both directions can be checked byte by byte. Address and token are process-wide, so they are
// set before and cleared after each test.
struct ApiWireTest : ::testing::Test {
  test::CannedServer server;
  eng::SceneTree tree;
  void SetUp() override {
    ::setenv(Net::ENV_VAR, server.base().c_str(), 1);
    Net::reset();
    Api::attach(tree);
    Session::instance().token.clear();
  }
  void TearDown() override {
    ::unsetenv(Net::ENV_VAR);
    Net::reset();
    Session::instance().token.clear();
  }
  ApiResponse wait(Api::Call call, double secs = 10) {
    // The call completes only while the tree is being run, so the wait steps frames until it is
    // ready or the time is up.
    EXPECT_TRUE(test::run_until(
        tree, [&] { return call.ready(); }, secs));
    // After a time-out the future is not read; a default response is returned instead.
    return call.ready() ? call.value() : ApiResponse{};
  }
  std::string head(std::size_t i = 0) {
    auto r = server.requests();
    // A request that never came gives an empty string, so a comparison fails cleanly instead of
    // indexing past the end.
    if (i >= r.size()) return {};
    // The extra 2 keeps the line end of the last header, so every header line ends in \r\n, as
    // header_order expects.
    return r[i].substr(0, r[i].find("\r\n\r\n") + 2);
  }
};

// Header names in the order they appear.
std::vector<std::string> header_order(const std::string& head) {
  std::vector<std::string> out;
  // Skips the request line. For an empty head, npos + 2 wraps round to 1, which is past the size
  // of 0, so the loop does not run.
  std::size_t pos = head.find("\r\n") + 2;
  while (pos < head.size()) {
    auto end = head.find("\r\n", pos);
    auto line = head.substr(pos, end - pos);
    if (line.empty()) break;
    // The outer loop goes line by line, so the result follows the order on the wire and not the
    // order of this list.
    for (const char* name : {"Accept:", "Authorization:", "Content-Type:"})
      if (line.starts_with(name)) out.push_back(name);
    pos = end + 2;
  }
  return out;
}

TEST_F(ApiWireTest, HeadersInOrderAndOnlyWhenDue) {
  server.set_reply({200, R"({"user":{"username":"ana"}})"});
  ApiResponse r = wait(Api::me());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.data["user"]["username"], "ana");
  EXPECT_TRUE(head(0).starts_with("GET /api/me HTTP/1.1\r\n")) << head(0);
  EXPECT_EQ(header_order(head(0)), std::vector<std::string>{"Accept:"});

  // With a token set, even the login request carries it.
  Session::instance().token = "tok-9";
  wait(Api::login(" a@b.ro", "pass word"));
  EXPECT_TRUE(head(1).starts_with("POST /api/auth/login HTTP/1.1\r\n"));
  EXPECT_EQ(header_order(head(1)), (std::vector<std::string>{"Accept:", "Authorization:", "Content-Type:"}));
  EXPECT_NE(head(1).find("Authorization: Bearer tok-9\r\n"), std::string::npos);
  const std::string raw = server.requests()[1];
  // The leading space in the email must arrive as typed: the client does not trim it.
  EXPECT_EQ(json::parse(raw.substr(raw.find("\r\n\r\n") + 4)), (json{{"email", " a@b.ro"}, {"password", "pass word"}}));

  wait(Api::logout());  // POST without a body: no Content-Type
  EXPECT_TRUE(head(2).starts_with("POST /api/auth/logout HTTP/1.1\r\n"));
  EXPECT_EQ(header_order(head(2)), (std::vector<std::string>{"Accept:", "Authorization:"}));
}

TEST_F(ApiWireTest, PathsArePercentEncoded) {
  server.set_reply({200, "{}"});
  wait(Api::user_stats("ana maria"));
  wait(Api::friend_accept("Ștefan"));
  wait(Api::friend_remove("a/b"));
  wait(Api::username_available("x&y=1"));
  wait(Api::leaderboard("friends"));
  // The space at the end of each entry marks the end of the request target, so extra characters
  // after it would fail the match. Ș is C8 98 in UTF-8, hence %C8%98.
  const std::vector<std::string> want{"GET /api/users/ana%20maria/stats ", "POST /api/friends/%C8%98tefan/accept ",
                                      "DELETE /api/friends/a%2Fb ", "GET /api/username-available?u=x%26y%3D1 ",
                                      "GET /api/leaderboard?scope=friends "};
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(head(i).starts_with(want[i])) << head(i);
}

TEST_F(ApiWireTest, OddAnswers) {
  server.set_reply({204, ""});
  ApiResponse r = wait(Api::delete_me());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(r.data, json::object());
  server.set_reply({500, "<html><body>down</body></html>"});
  r = wait(Api::me());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.data, json::object());
  // The status alone decides ok; an array body still counts as success but its content is dropped
  // for {}.
  server.set_reply({200, "[1,2,3]"});
  r = wait(Api::friends());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.data, json::object());
}

TEST_F(ApiWireTest, TimeOutGivesNetworkNeverAPartialBody) {
  server.set_reply({200, "", true});
  // The call's own limit of 0.3 s must end it, well inside the 5 s that wait allows. The status is
  // then 0, not the 200 set on the server.
  ApiResponse r = wait(Api::version(0.3), 5);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.data, (json{{"error", "network"}}));
}

TEST_F(ApiWireTest, UnreachableOrMalformedBaseGivesNetwork) {
  ::setenv(Net::ENV_VAR, "not a url", 1);
  Net::reset();
  ApiResponse r = wait(Api::me());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.data, (json{{"error", "network"}}));
  ::setenv(Net::ENV_VAR, "http://127.0.0.1:1", 1);  // nothing listens there
  Net::reset();
  // A refused connection must look the same to callers as an address that cannot be used at all.
  r = wait(Api::me());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.data, (json{{"error", "network"}}));
}

}  // namespace
}  // namespace zp
