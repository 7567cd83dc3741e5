#pragma once
// A signed-in player on a real socket, for the lobby and match tests.
#include "server/test_server.hpp"

#include <gtest/gtest.h>

#include <deque>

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

class Player {
 public:
  // Registers, takes the username (when given) and connects.
  Player(TestServer& s, const std::string& name, bool with_name = true) : s_(s), name_(name) {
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
  nlohmann::json connect() {
    ws_ = std::make_unique<eng::WebSocketClient>();
    inbox_.clear();
    EXPECT_TRUE(ws_->connect(s_.ws_url(), bearer(token_)));
    return expect("hello");
  }
  void drop() {
    ws_->close(1000);
    poll_until(*ws_, [&] { return ws_->state() == eng::WebSocketClient::State::closed; });
    // Until the server has seen the drop, too.
    poll_until(*ws_, [&] { return s_.hub().find(id_) == nullptr; });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  void send(const nlohmann::json& msg) { ws_->send_text(msg.dump()); }

  // The next message of type `t`; others before it are kept for later calls.
  std::optional<nlohmann::json> next(const std::string& t, double secs = 5.0) {
    std::optional<nlohmann::json> hit;
    poll_until(
        *ws_,
        [&] {
          pump();
          for (auto it = inbox_.begin(); it != inbox_.end(); ++it)
            if ((*it)["t"] == t) {
              hit = *it;
              inbox_.erase(it);
              return true;
            }
          return false;
        },
        secs);
    return hit;
  }
  nlohmann::json expect(const std::string& t, double secs = 5.0) {
    auto m = next(t, secs);
    EXPECT_TRUE(m.has_value()) << name_ << " waited for " << t << "; has " << dump_inbox();
    return m.value_or(nlohmann::json::object());
  }
  // Whether a message of type `t` arrives within `secs`.
  bool gets(const std::string& t, double secs = 0.3) { return next(t, secs).has_value(); }

  // The next message of any of these types, if one comes within `secs`.
  std::optional<nlohmann::json> next_any(std::initializer_list<std::string> types, double secs) {
    std::optional<nlohmann::json> hit;
    poll_until(
        *ws_,
        [&] {
          pump();
          for (auto it = inbox_.begin(); it != inbox_.end(); ++it)
            for (const auto& t : types)
              if ((*it)["t"] == t) {
                hit = *it;
                inbox_.erase(it);
                return true;
              }
          return false;
        },
        secs);
    return hit;
  }

  nlohmann::json expect_any(std::initializer_list<std::string> types, double secs = 5.0) {
    const auto hit = next_any(types, secs);
    EXPECT_TRUE(hit.has_value()) << name_ << " waited; has " << dump_inbox();
    return hit.value_or(nlohmann::json::object());
  }

  std::string dump_inbox() const {
    std::string out;
    for (auto& m : inbox_) out += m.dump() + " ";
    return out;
  }

  Reply me() const { return s_.call("GET", "/api/me", nullptr, token_); }
  Reply call(const std::string& method, const std::string& path, const nlohmann::json& body = nullptr) const {
    return s_.call(method, path, body, token_);
  }
  const std::string& name() const { return name_; }
  const std::string& token() const { return token_; }
  eng::WebSocketClient& ws() { return *ws_; }

 private:
  void pump() {
    ws_->poll();
    while (ws_->pending() > 0) {
      auto m = nlohmann::json::parse(ws_->take_message(), nullptr, false);
      if (m.is_object()) inbox_.push_back(std::move(m));
    }
  }

  TestServer& s_;
  std::string name_;
  std::string token_;
  std::int64_t id_ = 0;
  std::unique_ptr<eng::WebSocketClient> ws_;
  std::deque<nlohmann::json> inbox_;
};

}  // namespace zp::test
