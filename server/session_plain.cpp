// Sessions over plain TCP.
#include "ws_session.hpp"

namespace zp::server::detail {

// The temporary shared_ptr ends with this statement, so the session lives on only through
// references taken during `run()`.
void run_plain_session(tcp::socket sock, Shared& sh, SlotPtr slot) {
  std::make_shared<HttpSession<PlainStream>>(PlainStream(std::move(sock)), sh, std::move(slot))->run();
}

template void run_ws_session<tcp::socket>(tcp::socket&&, Shared&, SlotPtr, http::request<http::string_body>);

}  // namespace zp::server::detail
