#pragma once
// What an operator's tools ask the server: /healthz, /readyz and /metrics.
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zp::server {

struct OpsAnswer {
  int status = 200;
  std::string body;
  std::string content_type;
};

class Ops {
 public:
  enum class State { starting, ready, draining };

  // `db_ping` answers whether the database answers (it may block; it runs off the
  // network threads).
  explicit Ops(std::function<bool()> db_ping) : db_ping_(std::move(db_ping)) {}

  void set_state(State s) { state_.store(s); }
  State state() const { return state_.load(); }

  // Paths served here, and whether the answer needs the database (so a worker thread).
  static bool serves(std::string_view path);
  static bool blocks(std::string_view path) { return path != "/healthz"; }

  // GET only; other methods get 405.
  OpsAnswer handle(std::string_view method, std::string_view path) const;

 private:
  std::function<bool()> db_ping_;
  std::atomic<State> state_{State::starting};
};

}  // namespace zp::server
