// A store that sleeps before every call, standing in for a slow disk in measurements.
#include "store.hpp"

#include <chrono>
#include <thread>

namespace zp::server {
namespace {

// Wraps another Store: a call sleeps on the caller's own thread, then goes to the inner store with
// its arguments and result unchanged. No lock is held while sleeping, so callers on separate
// threads wait side by side.
class SlowStore final : public Store {
 public:
  // Takes ownership of `inner`, which must not be null: the methods use it without a check.
  SlowStore(std::unique_ptr<Store> inner, int delay_ms) : in_(std::move(inner)), delay_(delay_ms) {}

  // `id` is passed on by reference, so what the inner store writes there reaches the caller
  // directly.
  StoreResult create_user(const std::string& e, const std::string& h, std::int64_t now, std::int64_t& id) override {
    wait();
    return in_->create_user(e, h, now, id);
  }
  std::optional<UserRow> user_by_id(std::int64_t id) override {
    wait();
    return in_->user_by_id(id);
  }
  std::optional<UserRow> user_by_email(const std::string& e) override {
    wait();
    return in_->user_by_email(e);
  }
  std::optional<std::int64_t> user_by_username(const std::string& n) override {
    wait();
    return in_->user_by_username(n);
  }
  StoreResult set_username(std::int64_t id, const std::string& n, std::int64_t now) override {
    wait();
    return in_->set_username(id, n, now);
  }
  StoreResult update_profile(std::int64_t id, const std::optional<std::string>& kit,
                             const std::optional<std::string>& lang) override {
    wait();
    return in_->update_profile(id, kit, lang);
  }
  StoreResult delete_user(std::int64_t id) override {
    wait();
    return in_->delete_user(id);
  }
  StoreResult set_banned(std::int64_t id, bool b) override {
    wait();
    return in_->set_banned(id, b);
  }
  void add_token(const std::string& d, std::int64_t uid, std::int64_t now) override {
    wait();
    in_->add_token(d, uid, now);
  }
  std::vector<std::string> dead_tokens(const std::vector<std::string>& d, std::int64_t now,
                                       std::int64_t idle) override {
    wait();
    return in_->dead_tokens(d, now, idle);
  }
  // Goes through without the delay, so asking for the mark costs only what the inner store needs.
  std::optional<std::uint64_t> outside_change_mark() override { return in_->outside_change_mark(); }
  // One delay per call, however many statements the inner store runs for it: a lookup that also
  // updates the token's last use still sleeps once.
  std::optional<TokenOwner> user_for_token(const std::string& d, std::int64_t now, std::int64_t idle,
                                           bool touch) override {
    wait();
    return in_->user_for_token(d, now, idle, touch);
  }
  bool revoke_token(const std::string& d) override {
    wait();
    return in_->revoke_token(d);
  }
  RecordResult record_match(const std::string& id, const std::vector<MatchTally>& p) override {
    wait();
    return in_->record_match(id, p);
  }
  StatsRow stats(std::int64_t id) override {
    wait();
    return in_->stats(id);
  }
  std::vector<RankRow> top_players(int limit) override {
    wait();
    return in_->top_players(limit);
  }
  std::optional<int> global_rank(std::int64_t id) override {
    wait();
    return in_->global_rank(id);
  }
  FriendResult friend_request(std::int64_t f, std::int64_t t, int max) override {
    wait();
    return in_->friend_request(f, t, max);
  }
  bool friend_accept(std::int64_t me, std::int64_t o) override {
    wait();
    return in_->friend_accept(me, o);
  }
  bool friend_remove(std::int64_t me, std::int64_t o) override {
    wait();
    return in_->friend_remove(me, o);
  }
  bool are_friends(std::int64_t a, std::int64_t b) override {
    wait();
    return in_->are_friends(a, b);
  }
  FriendLists friends_of(std::int64_t id) override {
    wait();
    return in_->friends_of(id);
  }

 private:
  // Blocks the calling thread for at least `delay_` milliseconds; the scheduler may make it
  // longer.
  void wait() const { std::this_thread::sleep_for(std::chrono::milliseconds(delay_)); }
  std::unique_ptr<Store> in_;
  int delay_;
};

}  // namespace

// A delay of zero or less hands back `inner` itself, so an unslowed store pays for no extra layer.
// With 5, a call that waits takes at least 5 ms on top of the inner store's own time.
std::unique_ptr<Store> slowed_store(std::unique_ptr<Store> inner, int delay_ms) {
  if (delay_ms <= 0) return inner;
  return std::make_unique<SlowStore>(std::move(inner), delay_ms);
}

}  // namespace zp::server
