#pragma once
// Memory for the socket operations in flight (a read, a write, a hand-over to the
// socket's loop): blocks of a few sizes kept per thread for reuse, handed to Asio as the
// handlers' allocator. Without it, each operation of a busy loop allocated afresh (Asio's
// own cache keeps one block per thread).
#include <cstddef>
#include <new>

namespace zp::server::detail {

class HandlerPool {
 public:
  static void* allocate(std::size_t bytes) {
    const int c = size_class(bytes);
    if (c < 0) return ::operator new(bytes);
    auto& l = lists().by_class[c];
    if (!l.head) return ::operator new(CLASS_BYTES[c]);
    Block* b = l.head;
    l.head = b->next;
    --l.count;
    return b;
  }
  static void deallocate(void* p, std::size_t bytes) noexcept {
    const int c = size_class(bytes);
    if (c < 0) return ::operator delete(p);
    auto& l = lists().by_class[c];
    if (l.count >= MAX_SPARE) return ::operator delete(p);
    auto* b = static_cast<Block*>(p);
    b->next = l.head;
    l.head = b;
    ++l.count;
  }

 private:
  static constexpr std::size_t CLASS_BYTES[] = {128, 256, 512};
  static constexpr std::size_t MAX_SPARE = 1024;  // blocks kept per size and thread
  struct Block {
    Block* next;
  };
  struct List {
    Block* head = nullptr;
    std::size_t count = 0;
  };
  struct Lists {
    List by_class[3];
    ~Lists() {
      for (auto& l : by_class)
        while (l.head) {
          Block* b = l.head;
          l.head = b->next;
          ::operator delete(b);
        }
    }
  };
  static Lists& lists() {
    static thread_local Lists l;
    return l;
  }
  static int size_class(std::size_t bytes) {
    for (int i = 0; i < 3; ++i)
      if (bytes <= CLASS_BYTES[i]) return i;
    return -1;
  }
};

template <class T>
struct PooledAllocator {
  using value_type = T;
  PooledAllocator() noexcept = default;
  template <class U>
  PooledAllocator(const PooledAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(HandlerPool::allocate(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { HandlerPool::deallocate(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const PooledAllocator<U>&) const noexcept {
    return true;
  }
  template <class U>
  bool operator!=(const PooledAllocator<U>&) const noexcept {
    return false;
  }
};

// `f` with the pool as its associated allocator.
template <class F>
struct Pooled {
  F f;
  using allocator_type = PooledAllocator<void>;
  allocator_type get_allocator() const noexcept { return {}; }
  template <class... A>
  void operator()(A&&... a) {
    f(static_cast<A&&>(a)...);
  }
};
template <class F>
Pooled(F) -> Pooled<F>;

}  // namespace zp::server::detail
