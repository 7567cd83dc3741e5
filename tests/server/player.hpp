#pragma once
// A signed-in player on a real socket, for the lobby and match tests.
#include "server/test_server.hpp"
#include "support/test_socket.hpp"

#include <gtest/gtest.h>

namespace zp::test {

inline server::LobbyConfig quick_lobby() {
  server::LobbyConfig c;
  c.coin_ms = 20;
  c.choose_ms = 1500;
  c.late_ms = 100;
  c.result_ms = 20;
  c.resume_min_ms = 1000;
  c.grace_ms = 3000;
  c.rematch_ms = 3000;
  c.robot_offer_ms = 100;
  c.room_ttl_ms = 60000;
  c.chat_gap_ms = 500;
  c.housekeeping_ms = 5;
  return c;
}

// A server with quick lobby timings (or the given ones) and cheap hashing.
inline TestServer lobby_server(server::LobbyConfig cfg = quick_lobby(), bool stepped = false) {
  return TestServer(fast_config(), {}, {}, cfg, stepped);
}

class Player : public TestSocket {
 public:
  // Registers, takes the username (when given) and connects.
  Player(TestServer& s, const std::string& name, bool with_name = true) : TestSocket(name, 5.0), s_(s) {
    token_ = s.signup(name + "@example.com");
    EXPECT_FALSE(token_.empty());
    if (with_name) {
      auto r = s.call("POST", "/api/me/username", {{"username", name}}, token_);
      EXPECT_EQ(r.status, 200) << r.raw;
    }
    id_ = me().body["user"]["id"].get<std::int64_t>();
    connect();
  }

  // Opens the socket and returns the greeting.
  nlohmann::json connect() { return open(s_.ws_url(), token_); }
  // Closes the socket and returns once the lobby has dealt with the drop.
  void drop() {
    const int before = s_.drops_handled(id_);
    ws().close(1000);
    poll_until(ws(), [&] { return ws().state() == eng::WebSocketClient::State::closed; });
    EXPECT_TRUE(poll_until(
        ws(), [&] { return s_.drops_handled(id_) > before; }, 10.0))
        << name() << ": the server never handled the drop";
  }
  // Returns once everything sent before is handled: a socket's messages are served in
  // order, and a phrase that does not exist is always refused. Not with an error unread.
  void sync() {
    send({{"t", "chat"}, {"id", "no-such-phrase"}});
    EXPECT_EQ(expect("error")["code"], "invalid");
  }

  Reply me() const { return s_.call("GET", "/api/me", nullptr, token_); }
  Reply call(const std::string& method, const std::string& path, const nlohmann::json& body = nullptr) const {
    return s_.call(method, path, body, token_);
  }
  const std::string& token() const { return token_; }

 private:
  TestServer& s_;
  std::string token_;
  std::int64_t id_ = 0;
};

}  // namespace zp::test
