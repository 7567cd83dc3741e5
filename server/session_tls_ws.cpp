// WebSocket over TLS: the heaviest instantiation, on its own.
#include "ws_session.hpp"

namespace zp::server::detail {

template void run_ws_session<TlsStream>(TlsStream&&, Shared&, SlotPtr, http::request<http::string_body>);

}  // namespace zp::server::detail
