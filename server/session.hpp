#pragma once
// What the listener hands a new connection to. Included by the server's own
// network files only; the session code itself is in session_impl.hpp.
#include "client_address.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zp::server {

class Api;
class Hub;
class Ops;

namespace detail {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = net::ip::tcp;

struct Shared {
  Api& api;
  Hub& hub;
  net::thread_pool& workers;  // short blocking work: REST requests
  net::thread_pool& hashing;  // password hashing, ~0.1 s and 64 MiB each
  std::size_t max_body;
  int max_login_queue;
  std::atomic<int> logins_queued{0};
  Ops* ops = nullptr;                        // health, readiness and metrics; none: 404 like any path
  std::atomic<long> ws_live{0};              // game sockets not yet finished, for the drain
  std::atomic<long> sockets_moved{0};        // game sockets moved to another loop
  std::vector<std::string> trusted_proxies;  // peers whose X-Forwarded-For is believed
};

// Open connections per remote address, so one address cannot take every descriptor.
class AddressCount {
 public:
  explicit AddressCount(int cap) : cap_(cap) {}
  bool take(const std::string& ip) {
    std::lock_guard lock(mu_);
    auto& n = open_[ip];
    if (cap_ > 0 && n >= cap_) return false;
    ++n;
    return true;
  }
  void give(const std::string& ip) {
    std::lock_guard lock(mu_);
    auto it = open_.find(ip);
    if (it != open_.end() && --it->second <= 0) open_.erase(it);
  }

 private:
  int cap_;
  std::mutex mu_;
  std::unordered_map<std::string, int> open_;
};

// Held by a session for its whole life, handed from the HTTP session to the socket.
struct AddressSlot {
  AddressCount* count = nullptr;
  std::string ip;
  AddressSlot(AddressCount* c, std::string i) : count(c), ip(std::move(i)) {}
  ~AddressSlot() {
    if (count) count->give(ip);
  }
  AddressSlot(const AddressSlot&) = delete;
  AddressSlot& operator=(const AddressSlot&) = delete;
};
using SlotPtr = std::shared_ptr<AddressSlot>;

// The event loop the calling thread runs (each runs one, on one thread); none off them.
net::io_context* current_loop();

// One per stream type, each in its own file: Beast's sessions are heavy to compile.
void run_plain_session(tcp::socket sock, Shared& sh, SlotPtr slot);
void run_tls_session(tcp::socket sock, ssl::context& tls, Shared& sh, SlotPtr slot);

}  // namespace detail
}  // namespace zp::server
