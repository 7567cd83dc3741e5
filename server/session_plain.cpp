// Sessions over plain TCP.
#include "ws_session.hpp"

namespace zp::server::detail {

void run_plain_session(tcp::socket sock, Shared& sh, std::string remote_ip) {
  std::make_shared<HttpSession<PlainStream>>(PlainStream(std::move(sock)), sh, std::move(remote_ip))->run();
}

template void run_ws_session<tcp::socket>(tcp::socket&&, Shared&, http::request<http::string_body>);

}  // namespace zp::server::detail
