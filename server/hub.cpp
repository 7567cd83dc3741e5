#include "hub.hpp"

#include "metrics.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <vector>

namespace zp::server {

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void Hub::on(std::string type, Handler handler) {
  std::lock_guard lock(mu_);
  handlers_[std::move(type)] = std::move(handler);
}

void Hub::attach(const ConnPtr& conn) {
  ConnPtr old;
  {
    std::lock_guard lock(mu_);
    conn->generation_ = ++next_generation_;
    auto& slot = by_user_[conn->user_id()];
    old = std::move(slot);
    slot = conn;
  }
  if (old && old != conn) old->close(kCloseReplaced);
}

void Hub::detach(const Connection* conn) {
  {
    std::lock_guard lock(mu_);
    auto it = by_user_.find(conn->user_id());
    if (it == by_user_.end() || it->second.get() != conn) return;  // replaced: not a drop
    by_user_.erase(it);
  }
  if (drop_hook_) drop_hook_(*conn);
}

void Hub::dispatch(const ConnPtr& conn, std::string_view text) const {
  if (!conn) return;  // the connection ended while the frame was in flight
  // The budget: a bucket of `burst` messages refilled at `per_second`.
  const auto now = now_ms();
  if (conn->tokens_ < 0) {
    conn->tokens_ = budget_.burst;
    conn->tokens_at_ = now;
  }
  conn->tokens_ = std::min(budget_.burst, conn->tokens_ + (now - conn->tokens_at_) * budget_.per_second / 1000.0);
  conn->tokens_at_ = now;
  if (conn->tokens_ < 1.0) {
    // Refusals are counted over a few seconds: a short spike is answered, a flood is closed.
    if (now - conn->strikes_at_ > 5000) {
      conn->strikes_at_ = now;
      conn->strikes_ = 0;
    }
    if (++conn->strikes_ >= budget_.strikes) return conn->close(kClosePolicy);
    conn->send_text(nlohmann::json{{"t", "error"}, {"code", "rate_limited"}, {"serverNow", now}}.dump());
    return;
  }
  conn->tokens_ -= 1.0;
  auto msg = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!msg.is_object()) return;
  auto t = msg.find("t");
  if (t == msg.end() || !t->is_string()) return;
  metrics::message_in(t->get_ref<const std::string&>());
  if (router_) return router_->message(conn, msg);
  handle(conn, msg);
}

void Hub::handle(const ConnPtr& conn, const nlohmann::json& msg) const {
  auto t = msg.find("t");
  if (t == msg.end() || !t->is_string()) return;
  Handler h;
  {
    std::lock_guard lock(mu_);
    auto it = handlers_.find(t->get<std::string>());
    if (it == handlers_.end()) return;
    h = it->second;
  }
  h(conn, msg);
}

std::vector<std::pair<Hub::ConnPtr, std::string>> Hub::connections() const {
  std::lock_guard lock(mu_);
  std::vector<std::pair<ConnPtr, std::string>> out;
  out.reserve(by_user_.size());
  for (auto& [id, c] : by_user_) out.emplace_back(c, c->token_digest());
  return out;
}

void Hub::open_socket(const ConnPtr& conn, nlohmann::json hello) {
  if (router_) return router_->opened(conn, std::move(hello));
  attach(conn);
  fill_greeting(conn->user_id(), hello);
  hello["serverNow"] = now_ms();
  metrics::message_out("hello");
  conn->send_text(hello.dump());
}

void Hub::close_socket(const Connection* conn) {
  if (router_) return router_->closed(*conn);
  detach(conn);
}

bool Hub::online(std::int64_t user_id) const {
  if (router_) return router_->online(user_id);
  return find(user_id) != nullptr;
}

Hub::ConnPtr Hub::find(std::int64_t user_id) const {
  std::lock_guard lock(mu_);
  auto it = by_user_.find(user_id);
  return it == by_user_.end() ? nullptr : it->second;
}

std::size_t Hub::size() const {
  std::lock_guard lock(mu_);
  return by_user_.size();
}

void Hub::close_user(std::int64_t user_id, std::uint16_t code) {
  if (router_) return router_->close_user(user_id, code);
  if (auto c = find(user_id)) c->close(code);
}

void Hub::close_token(const std::string& digest, std::uint16_t code) {
  ConnPtr hit;
  {
    std::lock_guard lock(mu_);
    for (auto& [id, c] : by_user_)
      if (c->token_digest() == digest) hit = c;
  }
  if (hit) hit->close(code);
}

}  // namespace zp::server

namespace zp::server {

void Hub::close_all(std::uint16_t code) {
  std::vector<ConnPtr> all;
  {
    std::lock_guard lock(mu_);
    for (auto& [id, c] : by_user_) all.push_back(c);
  }
  for (auto& c : all) c->close(code);
}

}  // namespace zp::server
