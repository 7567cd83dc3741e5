#pragma once
// A test player's game socket: messages are read as they come and kept until a test
// asks for one by type. The lobby tests' players and the cluster rig's share it.
#include "server/test_server.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

namespace zp::test {

class TestSocket {
 public:
  // `wait`: how long expect() waits when not told.
  TestSocket(std::string name, double wait) : name_(std::move(name)), wait_(wait) {}

  // The next message of any of these types within `secs`; others before it are kept.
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
  std::optional<nlohmann::json> next(const std::string& t, double secs = 5.0) { return next_any({t}, secs); }
  nlohmann::json expect(const std::string& t, double secs = 0) {
    auto m = next_any({t}, secs > 0 ? secs : wait_);
    EXPECT_TRUE(m.has_value()) << name_ << " waited for " << t << "; has " << dump_inbox();
    return m.value_or(nlohmann::json::object());
  }
  nlohmann::json expect_any(std::initializer_list<std::string> types, double secs = 0) {
    auto m = next_any(types, secs > 0 ? secs : wait_);
    EXPECT_TRUE(m.has_value()) << name_ << " waited; has " << dump_inbox();
    return m.value_or(nlohmann::json::object());
  }
  // Whether a message of type `t` arrives within `secs`.
  bool gets(const std::string& t, double secs = 0.3) { return next(t, secs).has_value(); }

  std::string dump_inbox() const {
    std::string out;
    for (auto& m : inbox_) out += m.dump() + " ";
    return out;
  }
  void send(const nlohmann::json& msg) { ws_->send_text(msg.dump()); }
  const std::string& name() const { return name_; }
  eng::WebSocketClient& ws() { return *ws_; }

 protected:
  // A fresh socket on `url` with the player's token, and its greeting.
  nlohmann::json open(const std::string& url, const std::string& token) {
    ws_ = std::make_unique<eng::WebSocketClient>();
    inbox_.clear();
    EXPECT_TRUE(ws_->connect(url, bearer(token)));
    return expect("hello");
  }

 private:
  void pump() {
    ws_->poll();
    while (ws_->pending() > 0) {
      auto m = nlohmann::json::parse(ws_->take_message(), nullptr, false);
      if (m.is_object()) inbox_.push_back(std::move(m));
    }
  }

  std::string name_;
  double wait_;
  std::unique_ptr<eng::WebSocketClient> ws_;
  std::deque<nlohmann::json> inbox_;
};

}  // namespace zp::test
