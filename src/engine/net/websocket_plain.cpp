// The client's session over plain TCP.
#include "engine/net/websocket_session_impl.hpp"

namespace zp::eng::ws_detail {

std::shared_ptr<SessionBase> make_plain_session(net::io_context& ioc, std::shared_ptr<WebSocketClient::Link> link,
                                                WsUrl url, WsOptions opt) {
  return std::make_shared<Session<false>>(ioc, std::move(link), std::move(url), std::move(opt));
}

}  // namespace zp::eng::ws_detail
