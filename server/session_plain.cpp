// Sessions over plain TCP.
#include "session_impl.hpp"

namespace zp::server::detail {

void run_plain_session(tcp::socket sock, Shared& sh, SlotPtr slot) {
  std::make_shared<HttpSession<PlainStream>>(PlainStream(std::move(sock)), sh, std::move(slot))->run();
}

}  // namespace zp::server::detail
