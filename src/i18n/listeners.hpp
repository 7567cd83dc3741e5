#pragma once
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace zp {

// A list of callbacks raised in the order they were added. Ids let a
// listener leave; a listener may leave while the event runs.
template <class... Args>
class Listeners {
 public:
  using Fn = std::function<void(Args...)>;

  int add(Fn fn) {
    entries_.push_back({++last_id_, std::move(fn)});
    return last_id_;
  }
  void remove(int id) {
    for (auto& e : entries_)
      if (e.id == id) e.fn = nullptr;
  }
  void emit(Args... args) {
    // Index loop: a listener may add or remove listeners, or raise the
    // event again, while we run; removed ones are swept once at the end.
    ++depth_;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].fn) {
        Fn fn = entries_[i].fn;
        fn(args...);
      }
    }
    if (--depth_ == 0) std::erase_if(entries_, [](const Entry& e) { return !e.fn; });
  }
  std::size_t size() const {
    std::size_t n = 0;
    for (const auto& e : entries_) n += e.fn ? 1 : 0;
    return n;
  }

 private:
  struct Entry {
    int id;
    Fn fn;
  };
  std::vector<Entry> entries_;
  int last_id_ = 0;
  int depth_ = 0;
};

}  // namespace zp
