// The client's session over TLS.
#include "engine/net/websocket_session_impl.hpp"

namespace zp::eng::ws_detail {

// Builds the `true` form of Session, which takes the TLS context, and returns it as SessionBase so
// callers need not name the template.
std::shared_ptr<SessionBase> make_tls_session(net::io_context& ioc, std::shared_ptr<WebSocketClient::Link> link,
                                              WsUrl url, WsOptions opt, ssl::context& ctx) {
  return std::make_shared<Session<true>>(ioc, std::move(link), std::move(url), std::move(opt), ctx);
}

}  // namespace zp::eng::ws_detail
