// Sessions over plain TCP.
#include "session_impl.hpp"

namespace zp::server::detail {

void run_plain_session(tcp::socket sock, Shared& sh, std::string remote_ip) {
  std::make_shared<HttpSession<PlainStream>>(PlainStream(std::move(sock)), sh, std::move(remote_ip))->run();
}

}  // namespace zp::server::detail
