// HTTP over TLS; its WebSocket upgrade is in session_tls_ws.cpp.
#include "session_impl.hpp"

namespace zp::server::detail {

void run_tls_session(tcp::socket sock, ssl::context& tls, Shared& sh, SlotPtr slot) {
  std::make_shared<HttpSession<TlsStream>>(TlsStream(std::move(sock), tls), sh, std::move(slot))->run();
}

}  // namespace zp::server::detail
