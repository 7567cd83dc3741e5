#pragma once
// Who a request came from, apart from the session code so that callers need no Asio.
#include <string>
#include <string_view>
#include <vector>

namespace zp::server {

// The client's address: the peer's, or behind a trusted proxy the nearest untrusted
// entry of X-Forwarded-For (read from the right: the proxy appends what it saw).
std::string client_address(const std::string& peer, std::string_view forwarded_for,
                           const std::vector<std::string>& trusted);

}  // namespace zp::server
