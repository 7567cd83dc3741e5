#pragma once
// Signals with connect/disconnect that stay safe while emitting: a slot
// disconnected during an emit is not called again, a slot connected during an
// emit first runs at the next emit, and a slot bound to an owner's liveness is
// dropped once the owner is gone. The signal itself may be destroyed by one of
// its listeners while it emits.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/scene/liveness.hpp"

namespace zp::eng {

namespace detail {
struct SignalCoreBase {
  virtual ~SignalCoreBase() = default;
  virtual void disconnect(std::uint64_t id) = 0;
  virtual bool connected(std::uint64_t id) const = 0;
};
}  // namespace detail

class Connection {
 public:
  Connection() = default;
  Connection(std::weak_ptr<detail::SignalCoreBase> core, std::uint64_t id) : core_(std::move(core)), id_(id) {}
  void disconnect() {
    if (auto c = core_.lock()) c->disconnect(id_);
    core_.reset();
  }
  bool connected() const {
    auto c = core_.lock();
    return c && c->connected(id_);
  }

 private:
  std::weak_ptr<detail::SignalCoreBase> core_;
  std::uint64_t id_ = 0;
};

// Disconnects when it goes out of scope.
class ScopedConnection {
 public:
  ScopedConnection() = default;
  ScopedConnection(Connection c) : c_(std::move(c)) {}  // NOLINT: implicit on purpose
  ScopedConnection(ScopedConnection&& o) noexcept : c_(std::exchange(o.c_, {})) {}
  ScopedConnection& operator=(ScopedConnection&& o) noexcept {
    if (this != &o) {
      c_.disconnect();
      c_ = std::exchange(o.c_, {});
    }
    return *this;
  }
  ~ScopedConnection() { c_.disconnect(); }
  void disconnect() { c_.disconnect(); }

 private:
  Connection c_;
};

template <class... Args>
class Signal {
 public:
  using Fn = std::function<void(Args...)>;

  Signal() : core_(std::make_shared<Core>()) {}
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  Connection connect(Fn fn) { return core_->add(std::move(fn), Liveness(), false); }
  // Dropped automatically once the owner is gone.
  Connection connect(const Liveness& owner, Fn fn) { return core_->add(std::move(fn), owner, true); }

  void emit(Args... args) {
    std::shared_ptr<Core> keep = core_;  // a listener may destroy this signal
    Core& c = *keep;
    ++c.emitting;
    const std::size_t n = c.slots.size();
    for (std::size_t i = 0; i < n; ++i) {
      Slot& s = c.slots[i];
      if (s.dead) continue;
      if (s.has_owner && !s.owner.alive()) {
        s.dead = true;
        c.dirty = true;
        continue;
      }
      s.fn(args...);  // slots[] never reallocates while emitting
    }
    if (--c.emitting == 0) c.settle();
  }
  void operator()(Args... args) { emit(std::forward<Args>(args)...); }

  void disconnect_all() {
    for (auto& s : core_->slots) s.dead = true;
    core_->pending.clear();
    core_->dirty = true;
    if (core_->emitting == 0) core_->settle();
  }
  std::size_t size() const {
    std::size_t n = core_->pending.size();
    for (auto& s : core_->slots)
      if (!s.dead && (!s.has_owner || s.owner.alive())) ++n;
    return n;
  }

 private:
  struct Slot {
    std::uint64_t id;
    Fn fn;
    Liveness owner;
    bool has_owner = false;
    bool dead = false;
  };
  struct Core : detail::SignalCoreBase, std::enable_shared_from_this<Core> {
    std::vector<Slot> slots;
    std::vector<Slot> pending;  // connected during an emit
    int emitting = 0;
    bool dirty = false;
    std::uint64_t next_id = 1;

    Connection add(Fn fn, Liveness owner, bool has_owner) {
      Slot s{next_id++, std::move(fn), std::move(owner), has_owner, false};
      const auto id = s.id;
      (emitting ? pending : slots).push_back(std::move(s));
      return Connection(this->weak_from_this(), id);
    }
    void disconnect(std::uint64_t id) override {
      for (auto& s : slots)
        if (s.id == id && !s.dead) {
          s.dead = true;
          if (!emitting) s.fn = nullptr;
          dirty = true;
        }
      for (auto it = pending.begin(); it != pending.end(); ++it)
        if (it->id == id) {
          pending.erase(it);
          break;
        }
      if (!emitting) settle();
    }
    bool connected(std::uint64_t id) const override {
      for (auto& s : slots)
        if (s.id == id) return !s.dead && (!s.has_owner || s.owner.alive());
      for (auto& s : pending)
        if (s.id == id) return true;
      return false;
    }
    void settle() {
      if (dirty) {
        std::erase_if(slots, [](const Slot& s) { return s.dead; });
        dirty = false;
      }
      for (auto& s : pending) slots.push_back(std::move(s));
      pending.clear();
    }
  };
  std::shared_ptr<Core> core_;
};

}  // namespace zp::eng
