#pragma once
// What the listener hands a new connection to. Included by the server's own
// network files only; the session code itself is in session_impl.hpp.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <cstddef>
#include <string>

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
  net::thread_pool& workers;  // short blocking work: database look-ups
  net::thread_pool& hashing;  // password hashing, ~0.1 s and 64 MiB each
  std::size_t max_body;
  Ops* ops = nullptr;            // health, readiness and metrics; none: 404 like any path
  std::atomic<long> ws_live{0};  // game sockets not yet finished, for the drain
};

// One per stream type, each in its own file: Beast's sessions are heavy to compile.
void run_plain_session(tcp::socket sock, Shared& sh, std::string remote_ip);
void run_tls_session(tcp::socket sock, ssl::context& tls, Shared& sh, std::string remote_ip);

}  // namespace detail
}  // namespace zp::server
