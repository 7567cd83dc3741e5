#pragma once
// The lobby in process, on a real database, with connections the test holds and a clock
// and database executor the test drives: races become sequences.
#include "core/balance.hpp"
#include "server/exec.hpp"
#include "server/hub.hpp"
#include "server/lobby.hpp"
#include "server/store.hpp"
#include "server/test_server.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zp::test {

class HeldConn final : public server::Connection {
 public:
  using Connection::Connection;
  void send_text(std::string text) override {
    std::lock_guard lock(mu_);
    inbox_.push_back(nlohmann::json::parse(text));
  }
  void close(std::uint16_t code) override {
    std::lock_guard lock(mu_);
    closed_ = code;
  }
  // The oldest message of type `t`, taken; nullopt when none came.
  std::optional<nlohmann::json> take(const std::string& t) {
    std::lock_guard lock(mu_);
    for (auto it = inbox_.begin(); it != inbox_.end(); ++it)
      if ((*it)["t"] == t) {
        auto m = *it;
        inbox_.erase(it);
        return m;
      }
    return std::nullopt;
  }
  bool has(const std::string& t) {
    std::lock_guard lock(mu_);
    for (auto& m : inbox_)
      if (m["t"] == t) return true;
    return false;
  }
  std::optional<std::uint16_t> closed() {
    std::lock_guard lock(mu_);
    return closed_;
  }

 private:
  std::mutex mu_;
  std::deque<nlohmann::json> inbox_;
  std::optional<std::uint16_t> closed_;
};

class LobbyRig {
 public:
  explicit LobbyRig(server::LobbyConfig cfg, server::LobbyParts parts = {}) : dir_(temp_dir("rig")) {
    store_ = open_test_store(dir_, true);
    // Database work waits until the test runs it.
    hub_.set_blocking_runner([this](std::function<void()> job) {
      std::lock_guard lock(jobs_mu_);
      jobs_.push_back(std::move(job));
    });
    lobby_ = std::make_unique<server::Lobby>(hub_, *store_, Balance::load_default(), clock_, cfg, std::move(parts));
  }
  ~LobbyRig() {
    lobby_.reset();
    store_.reset();
    std::filesystem::remove_all(dir_);
  }

  // The lobby's clock: deadlines fire as it passes them, in order.
  std::int64_t now() const { return clock_.now_ms(); }
  void advance(std::int64_t ms) { clock_.advance(ms); }
  void advance_to(std::int64_t t) { clock_.advance_to(t); }
  server::ManualScheduler& clock() { return clock_; }

  // Runs the database work queued so far (and any it queues in turn).
  void run_jobs() {
    for (;;) {
      std::vector<std::function<void()>> now;
      {
        std::lock_guard lock(jobs_mu_);
        now.swap(jobs_);
      }
      if (now.empty()) return;
      for (auto& j : now) j();
    }
  }
  std::size_t queued_jobs() {
    std::lock_guard lock(jobs_mu_);
    return jobs_.size();
  }

  // A stored account with a username.
  std::int64_t account(const std::string& name) {
    std::int64_t id = 0;
    EXPECT_EQ(store_->create_user(name + "@example.com", "x", 1, id), server::StoreResult::ok);
    EXPECT_EQ(store_->set_username(id, name, 1), server::StoreResult::ok);
    return id;
  }

  // A new connection of the account, attached and greeted as the server does it.
  std::shared_ptr<HeldConn> connect(std::int64_t id, const std::string& ip = "10.0.0.1") {
    auto c = std::make_shared<HeldConn>(id, "digest", ip);
    hub_.attach(c);
    auto row = store_->user_by_id(id);
    nlohmann::json hello{{"t", "hello"},
                         {"user", {{"id", id}, {"username", row->username.value_or("")}, {"elo", row->elo}}}};
    hub_.fill_greeting(id, std::move(hello), [c](nlohmann::json done) { c->send_text(done.dump()); });
    return c;
  }
  void send(const std::shared_ptr<HeldConn>& c, const nlohmann::json& msg) { hub_.dispatch(c, msg.dump()); }

  server::Hub& hub() { return hub_; }
  server::Store& store() { return *store_; }
  server::Lobby& lobby() { return *lobby_; }

 private:
  std::filesystem::path dir_;
  // Starts at the real time, so the stamps the lobby sends look like the server's.
  server::ManualScheduler clock_{server::now_ms()};
  std::unique_ptr<server::Store> store_;
  server::Hub hub_;
  std::unique_ptr<server::Lobby> lobby_;
  std::mutex jobs_mu_;
  std::vector<std::function<void()>> jobs_;
};

}  // namespace zp::test
