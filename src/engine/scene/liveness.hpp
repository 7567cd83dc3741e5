#pragma once
// A weak mark of an object's life: a task or callback that completes later
// asks alive() before touching the object it was started for.
#include <memory>

namespace zp::eng {

class Liveness {
 public:
  Liveness() = default;
  explicit Liveness(std::weak_ptr<const void> w) : w_(std::move(w)) {}
  bool alive() const { return !w_.expired(); }
  explicit operator bool() const { return alive(); }

 private:
  std::weak_ptr<const void> w_;
};

// Embedded in an object; dies with it.
class LifeMark {
 public:
  LifeMark() : p_(std::make_shared<char>(0)) {}
  LifeMark(const LifeMark&) : LifeMark() {}  // a copy is a new life
  LifeMark& operator=(const LifeMark&) { return *this; }
  Liveness token() const { return Liveness(std::weak_ptr<const void>(p_)); }

 private:
  std::shared_ptr<char> p_;
};

}  // namespace zp::eng
