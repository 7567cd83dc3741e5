// The zanto-server program itself: options, the ready line, SIGTERM, restarts, TLS.
#include "server/proc.hpp"
#include "server/test_server.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using nlohmann::json;
using zp::test::poll_until;
using zp::test::Proc;

namespace {

TEST(ServerBinary, ServesStopsOnSigtermAndKeepsAccounts) {
  const auto dir = zp::test::temp_dir("bin");
  std::string token;
  {
    // Port 0 lets the system pick a free port, so test runs do not clash. The real port is known
    // only from the ready line.
    Proc p({"--listen", "127.0.0.1:0", "--data", dir.string(), "--min-code", "2", "--latest-code", "4", "--latest-name",
            "1.2.0", "--download-url", "https://example.org/dl", "--threads", "2"});
    const auto ready = p.line();
    // rfind with position 0 looks only at the start of the string, so this is a "starts with"
    // test. Reading the line first also makes sure the server is listening before the first
    // request.
    ASSERT_EQ(ready.rfind("listening on 127.0.0.1:", 0), 0u) << ready;
    const std::string base = "http://127.0.0.1:" + std::to_string(p.port_from(ready));
    EXPECT_EQ(zp::test::http("GET", base + "/api/version").body,
              (json{{"min_code", 2}, {"latest_code", 4}, {"latest_name", "1.2.0"}, {"url", "https://example.org/dl"}}));
    auto reg = zp::test::http("POST", base + "/api/auth/register",
                              R"({"email":"bin@example.com","password":"password1"})");
    ASSERT_EQ(reg.status, 201) << reg.raw;
    token = reg.body["token"];
    // SIGTERM must lead to exit code 0. The process has to be gone before the next block starts
    // another one on the same data directory.
    EXPECT_EQ(p.terminate(), 0);
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "zanto.sqlite3"));
  {
    // Options from the environment this time.
    setenv("ZANTO_LISTEN", "127.0.0.1:0", 1);
    setenv("ZANTO_DATA", dir.c_str(), 1);
    // The variables are set before the child starts, since it takes its environment at that
    // moment, and cleared straight after so that later tests do not inherit them.
    Proc p({});
    unsetenv("ZANTO_LISTEN");
    unsetenv("ZANTO_DATA");
    const auto ready = p.line();
    ASSERT_EQ(ready.rfind("listening on 127.0.0.1:", 0), 0u) << ready;
    const std::string base = "http://127.0.0.1:" + std::to_string(p.port_from(ready));
    // The token was issued by the first process, so a 200 here shows that it was saved in the data
    // directory.
    auto me = zp::test::http("GET", base + "/api/me", {}, token);
    EXPECT_EQ(me.status, 200);
    EXPECT_EQ(me.body["user"]["email"], "bin@example.com");
    EXPECT_EQ(p.terminate(), 0);
  }
  std::filesystem::remove_all(dir);
}

TEST(ServerBinary, BadOptionsAreRefusedWithAMessage) {
  // One case for each kind of mistake: a port above 65535, text where a number belongs, a
  // certificate without its key, and an unknown option. No list may be empty, because args[0]
  // labels the failures.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--listen", "127.0.0.1:99999"}, std::vector<std::string>{"--threads", "zero"},
        std::vector<std::string>{"--tls-cert", "a.pem"}, std::vector<std::string>{"--frobnicate"}}) {
    Proc p(args);
    const auto msg = p.line();
    EXPECT_EQ(msg.rfind("zanto-server: ", 0), 0u) << args[0] << ": " << msg;
    // No signal is sent: the program must give up by itself, with exit code 2.
    EXPECT_EQ(p.wait_exit(), 2) << args[0];
  }
}

// A self-signed certificate for 127.0.0.1, made with the openssl tool.
bool make_cert(const std::filesystem::path& dir) {
  // -nodes leaves the key without a passphrase, so the server can load it unattended. The
  // subjectAltName entry is needed because clients match an IP address against that, not against
  // the CN. The quotes allow for spaces in the path.
  const std::string cmd =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
      "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
      (dir / "key.pem").string() + "' -out '" + (dir / "cert.pem").string() + "' >/dev/null 2>&1";
  // A missing openssl tool makes the shell return a nonzero status, so the caller gets false and
  // can skip the test.
  return std::system(cmd.c_str()) == 0;
}

TEST(ServerBinary, TlsServesHttpsAndWssToAClientThatTrustsIt) {
  const auto dir = zp::test::temp_dir("tls");
  if (!make_cert(dir)) GTEST_SKIP() << "openssl tool not available";
  const auto cert = (dir / "cert.pem").string();
  Proc p({"--listen", "127.0.0.1:0", "--data", (dir / "db").string(), "--tls-cert", cert, "--tls-key",
          (dir / "key.pem").string()});
  const auto ready = p.line();
  ASSERT_EQ(ready.rfind("listening on", 0), 0u) << ready;
  const std::string port = std::to_string(p.port_from(ready));

  // The system's roots do not know this certificate: a transport failure, not an answer.
  auto untrusted = zp::test::http("GET", "https://127.0.0.1:" + port + "/api/version");
  EXPECT_FALSE(untrusted.transport_ok);
  EXPECT_EQ(untrusted.status, 0);

  // Trusted, but issued for another name: refused too.
  auto wrong_name = zp::test::http("GET", "https://localhost:" + port + "/api/version", {}, {}, 10.0, cert);
  EXPECT_FALSE(wrong_name.transport_ok);
  EXPECT_NE(wrong_name.error.find("certificate"), std::string::npos) << wrong_name.error;

  auto reg = zp::test::http("POST", "https://127.0.0.1:" + port + "/api/auth/register",
                            R"({"email":"tls@example.com","password":"password1"})", {}, 10.0, cert);
  ASSERT_EQ(reg.status, 201) << reg.error;

  zp::eng::WebSocketClient bad;
  // connect returns true even though this connection is bound to fail: it only starts the attempt,
  // and the result shows up while polling. No ca_file is set, so the certificate is unknown to
  // this client.
  ASSERT_TRUE(bad.connect("wss://127.0.0.1:" + port + "/ws?v=1", zp::test::bearer(reg.body["token"])));
  EXPECT_TRUE(poll_until(bad, [&] { return bad.state() == zp::eng::WebSocketClient::State::closed; }));
  // The connection ended without a WebSocket close frame, so the client reports the abnormal code
  // and puts the cause in error().
  EXPECT_EQ(bad.close_code(), zp::eng::WebSocketClient::ABNORMAL_CLOSE);
  EXPECT_NE(bad.error().find("TLS"), std::string::npos) << bad.error();

  zp::eng::WebSocketClient misnamed;
  auto misnamed_opt = zp::test::bearer(reg.body["token"]);
  misnamed_opt.ca_file = cert;
  ASSERT_TRUE(misnamed.connect("wss://localhost:" + port + "/ws?v=1", misnamed_opt));
  EXPECT_TRUE(poll_until(misnamed, [&] { return misnamed.state() == zp::eng::WebSocketClient::State::closed; }));
  EXPECT_EQ(misnamed.close_code(), zp::eng::WebSocketClient::ABNORMAL_CLOSE);
  // No message may be handed over from a server whose name did not match.
  EXPECT_EQ(misnamed.pending(), 0u);
  EXPECT_NE(misnamed.error().find("TLS"), std::string::npos) << misnamed.error();

  zp::eng::WebSocketClient ws;
  auto opt = zp::test::bearer(reg.body["token"]);
  opt.ca_file = cert;
  ASSERT_TRUE(ws.connect("wss://127.0.0.1:" + port + "/ws?v=1", opt));
  // A closed state also ends the wait, so a refused connection does not have to run into the
  // timeout.
  ASSERT_TRUE(poll_until(ws, [&] { return ws.pending() > 0 || ws.state() == zp::eng::WebSocketClient::State::closed; }))
      << ws.error();
  EXPECT_EQ(json::parse(ws.take_message())["t"], "hello");
  // The socket is still open here, so this also checks that a connected client does not keep the
  // server from stopping with exit code 0.
  EXPECT_EQ(p.terminate(), 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
