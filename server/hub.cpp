#include "hub.hpp"

#include "exec.hpp"
#include "metrics.hpp"
#include "common/json_text.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

namespace zp::server {

std::int64_t now_ms() { return system_now_ms(); }

void Hub::on(std::string type, Handler handler, FastHandler fast) {
  handlers_[std::move(type)] = Handlers{std::move(handler), std::move(fast)};
}

void Hub::fill_greeting(std::int64_t user_id, nlohmann::json hello, GreetingDone done) const {
  if (greeting_hook_) greeting_hook_(user_id, std::move(hello), std::move(done));
  else done(std::move(hello));
}

void Hub::attach(const ConnPtr& conn) {
  ConnPtr old = by_user_.with(conn->user_id(), [&](auto& map) {
    // Numbered under the player's lock: of two connections racing in, the later number
    // is the one that stays.
    conn->generation_ = next_generation_.fetch_add(1) + 1;
    auto& slot = map[conn->user_id()];
    ConnPtr prev = std::move(slot);
    slot = conn;
    return prev;
  });
  epoch_.fetch_add(1, std::memory_order_release);
  if (old && old != conn) old->close(CLOSE_REPLACED);
}

void Hub::detach(const Connection* conn) {
  const bool dropped = by_user_.with(conn->user_id(), [&](auto& map) {
    auto it = map.find(conn->user_id());
    if (it == map.end() || it->second.get() != conn) return false;  // replaced: not a drop
    map.erase(it);
    return true;
  });
  if (dropped) epoch_.fetch_add(1, std::memory_order_release);
  if (dropped && drop_hook_) drop_hook_(*conn);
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
    if (++conn->strikes_ >= budget_.strikes) return conn->close(CLOSE_POLICY);
    conn->send_text(zp::dump_json(nlohmann::json{{"t", "error"}, {"code", "rate_limited"}, {"serverNow", now}}));
    return;
  }
  conn->tokens_ -= 1.0;
  // The usual small messages of a player of this node are read where they lie. The
  // others (and a router's, which forwards a parsed object) take the full parse.
  if (!router_) {
    inbound::Message fast;
    if (inbound::read(text, fast)) {
      const auto* t = fast.find("t");
      if (!t || t->kind != inbound::Value::Kind::string) return;
      auto it = handlers_.find(t->string);
      if (it == handlers_.end() || it->second.fast) {
        metrics::message_in(t->string);
        if (it != handlers_.end()) it->second.fast(conn, fast);
        return;
      }
    }
  }
  auto msg = zp::parse_json(text);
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
  // Handlers are all registered before the first message: no lock on this path.
  auto it = handlers_.find(t->get_ref<const std::string&>());
  if (it == handlers_.end()) return;
  it->second.full(conn, msg);
}

std::vector<std::pair<Hub::ConnPtr, std::string>> Hub::connections() const {
  std::vector<std::pair<ConnPtr, std::string>> out;
  out.reserve(by_user_.size());
  by_user_.for_each([&](std::int64_t, const ConnPtr& c) { out.emplace_back(c, c->token_digest()); });
  return out;
}

void Hub::open_socket(const ConnPtr& conn, nlohmann::json hello, std::function<void()> greeted) {
  if (router_) return router_->opened(conn, std::move(hello), std::move(greeted));
  attach(conn);
  fill_greeting(conn->user_id(), std::move(hello), [conn, greeted = std::move(greeted)](nlohmann::json done) {
    done["serverNow"] = now_ms();
    metrics::message_out("hello");
    conn->send_text(zp::dump_json(done));
    if (greeted) greeted();
  });
}

void Hub::close_socket(const Connection* conn) {
  if (router_) return router_->closed(*conn);
  detach(conn);
}

bool Hub::online(std::int64_t user_id) const {
  if (router_) return router_->online(user_id);
  return find(user_id) != nullptr;
}

Hub::ConnPtr Hub::find(std::int64_t user_id) const { return by_user_.get(user_id).value_or(nullptr); }

Hub::ConnPtr Hub::find(std::int64_t user_id, RouteCache& cache) const {
  // Read before the lookup: a change racing with it leaves the cache stale, never wrong.
  const auto epoch = epoch_.load(std::memory_order_acquire);
  // An away player, or a connection freed before its detach, is looked up again.
  if (cache.epoch == epoch)
    if (auto target = cache.target.lock()) return std::static_pointer_cast<Connection>(std::move(target));
  ConnPtr conn = find(user_id);
  cache.target = conn;
  cache.epoch = epoch;
  return conn;
}

std::size_t Hub::size() const { return by_user_.size(); }

void Hub::close_user(std::int64_t user_id, std::uint16_t code) {
  if (router_) return router_->close_user(user_id, code);
  if (auto c = find(user_id)) c->close(code);
}

void Hub::close_token(const std::string& digest, std::uint16_t code) {
  close_token_here(digest, code);
  if (router_) router_->close_token(digest, code);
}

void Hub::close_token_here(const std::string& digest, std::uint16_t code) {
  ConnPtr hit;
  by_user_.for_each([&](std::int64_t, const ConnPtr& c) {
    if (c->token_digest() == digest) hit = c;
  });
  if (hit) hit->close(code);
}

void Hub::close_all(std::uint16_t code) {
  std::vector<ConnPtr> all;
  by_user_.for_each([&](std::int64_t, const ConnPtr& c) { all.push_back(c); });
  for (auto& c : all) c->close(code);
}

}  // namespace zp::server
