// Raw bytes as one frame from the server, through the game's decoders.
#include "net/protocol.hpp"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto in = zp::proto::decode_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (in.ok() && !in.ignored.empty()) __builtin_trap();
  return 0;
}
