// Raw bytes as either side of a game socket (a client's masked frames for the server, a
// server's for the client), read by the frame codec in pieces whose sizes the input
// picks. Every message handed out keeps the limit, every text is UTF-8, and the reader
// never runs out of room or reads on after a fault.
#include "engine/net/ws_frame.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using zp::eng::ws::Reader;
  constexpr std::size_t MAX = 8 * 1024;
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 64;
  const auto from = data[0] & 0x80 ? zp::eng::ws::From::server : zp::eng::ws::From::client;
  ++data;
  --size;
  Reader r(MAX, from);
  std::size_t off = 0;
  bool failed = false;
  for (;;) {
    for (;;) {
      const auto ev = r.next();
      if (ev.kind == Reader::Kind::need_more) break;
      if (ev.payload.size() > MAX) std::abort();
      if (ev.kind == Reader::Kind::text && !zp::eng::ws::valid_utf8(ev.payload)) std::abort();
      if (ev.kind == Reader::Kind::fail) {
        failed = true;
        if (r.next().kind != Reader::Kind::fail) std::abort();
        break;
      }
    }
    if (failed || off == size) return 0;
    auto room = r.prepare();
    if (room.empty()) std::abort();
    const std::size_t n = std::min({room.size(), size - off, piece});
    std::memcpy(room.data(), data + off, n);
    r.commit(n);
    off += n;
  }
}
