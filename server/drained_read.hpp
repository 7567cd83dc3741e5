#pragma once
// A read on a plain TCP socket that, when it leaves room in its buffer, tells the reactor
// the socket is drained, so the next read waits for readiness instead of trying recv(2)
// at once and finding nothing.
//
// Why it is safe with Boost 1.74's edge-triggered epoll reactor: every readiness event on
// a descriptor sets its "try a read first" flag under the descriptor's mutex before any
// queued read is tried (descriptor_state::perform_io), whether a read is queued or not.
// A read reported "done and exhausted" clears that flag under the same mutex, right after
// its recv. Linux reports an edge for every arrival of data after that recv (the socket's
// data-ready callback queues the descriptor again), so data that lands between the short
// read and the next read either sets the flag again (no read queued yet: the next read
// tries recv at once) or finds the next read queued and runs it. A read that fills its
// buffer may have left bytes behind and keeps the flag. The stock read never reports
// exhaustion for a stream socket short of end of file, hence one empty recv per message.
//
// Only included by the WebSocket session. Other Boost versions or reactors take the stock
// read.
#include "handler_pool.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/version.hpp>

#include <cstddef>
#include <new>
#include <utility>

#if BOOST_VERSION == 107400 && defined(BOOST_ASIO_HAS_EPOLL) && !defined(BOOST_ASIO_DISABLE_EPOLL)
#define ZP_DRAINED_READ 1
#include <boost/asio/detail/reactor.hpp>
#include <boost/asio/detail/reactor_op.hpp>
#include <boost/asio/detail/socket_ops.hpp>
#endif

namespace zp::server::detail {

#if defined(ZP_DRAINED_READ)

namespace drained {

namespace adet = boost::asio::detail;
using tcp_socket = boost::asio::ip::tcp::socket;

// The socket's implementation (descriptor, state, reactor data) is a protected member of
// basic_socket; a pointer to it formed through a derived class reaches it on any socket.
struct Access : tcp_socket {
  static auto& impl(tcp_socket& s) { return (s.*(&Access::impl_)).get_implementation(); }
};

template <class Handler>
class Op final : public adet::reactor_op {
 public:
  Op(adet::socket_type fd, void* data, std::size_t size, Handler&& h)
      : reactor_op(boost::system::error_code(), &Op::perform, &Op::complete),
        fd_(fd),
        data_(data),
        size_(size),
        handler_(std::move(h)) {}

  static void* operator new(std::size_t n) { return HandlerPool::allocate(n); }
  static void operator delete(void* p, std::size_t n) noexcept { HandlerPool::deallocate(p, n); }

 private:
  static status perform(reactor_op* base) {
    auto* o = static_cast<Op*>(base);
    if (!adet::socket_ops::non_blocking_recv1(o->fd_, o->data_, o->size_, 0, true, o->ec_, o->bytes_transferred_))
      return not_done;
    // Room left over: the kernel had no more to give, so the socket waits for its next edge.
    if (o->ec_ || o->bytes_transferred_ < o->size_) return done_and_exhausted;
    return done;
  }

  // owner is null when the loop is torn down with the read still queued: no upcall then.
  static void complete(void* owner, adet::scheduler_operation* base, const boost::system::error_code&, std::size_t) {
    auto* o = static_cast<Op*>(base);
    Handler h(std::move(o->handler_));
    const auto ec = o->ec_;
    const auto n = o->bytes_transferred_;
    delete o;  // before the upcall, which may start the next read
    if (owner) h(ec, n);
  }

  adet::socket_type fd_;
  void* data_;
  std::size_t size_;
  Handler handler_;
};

}  // namespace drained

template <class Handler>
void async_read_drained(boost::asio::ip::tcp::socket& s, boost::asio::mutable_buffer buf, Handler&& h) {
  namespace adet = boost::asio::detail;
  auto& impl = drained::Access::impl(s);
  auto& reactor = boost::asio::use_service<adet::reactor>(
      boost::asio::query(s.get_executor(), boost::asio::execution::context));
  auto* op = new drained::Op<std::decay_t<Handler>>(impl.socket_, buf.data(), buf.size(), std::forward<Handler>(h));
  // An empty buffer would read as end of file; a closed socket is refused as the stock read does.
  if (buf.size() == 0 || impl.socket_ == adet::invalid_socket) {
    op->ec_ = buf.size() == 0 ? boost::system::error_code() : boost::asio::error::bad_descriptor;
    return reactor.post_immediate_completion(op, false);
  }
  if (!(impl.state_ & adet::socket_ops::non_blocking) &&
      !adet::socket_ops::set_internal_non_blocking(impl.socket_, impl.state_, true, op->ec_))
    return reactor.post_immediate_completion(op, false);
  reactor.start_op(adet::reactor::read_op, impl.socket_, impl.reactor_data_, op, true, true);
}

#else

template <class Handler>
void async_read_drained(boost::asio::ip::tcp::socket& s, boost::asio::mutable_buffer buf, Handler&& h) {
  s.async_read_some(buf, std::forward<Handler>(h));
}

#endif

}  // namespace zp::server::detail
