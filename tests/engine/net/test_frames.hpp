#pragma once
// Hand-made WebSocket frames for the codec's and the server's tests, faulty ones too
// (reserved bits, longer length forms, no mask).
#include <cstddef>
#include <cstdint>
#include <string>

namespace zp::test {

struct FrameOpts {
  bool fin = true;
  bool masked = true;
  std::uint8_t rsv = 0;
  int force_len_bytes = 0;  // 2 or 8: the longer length forms even for a short payload
};

inline std::string client_frame(std::uint8_t op, const std::string& payload, FrameOpts o = {}) {
  std::string f;
  f += static_cast<char>((o.fin ? 0x80 : 0) | (o.rsv << 4) | op);
  const std::uint8_t m = o.masked ? 0x80 : 0;
  const std::size_t n = payload.size();
  if (o.force_len_bytes == 8 || (o.force_len_bytes == 0 && n >= 65536)) {
    f += static_cast<char>(m | 127);
    for (int i = 7; i >= 0; --i) f += static_cast<char>((n >> (8 * i)) & 0xff);
  } else if (o.force_len_bytes == 2 || n >= 126) {
    f += static_cast<char>(m | 126);
    f += static_cast<char>((n >> 8) & 0xff);
    f += static_cast<char>(n & 0xff);
  } else {
    f += static_cast<char>(m | n);
  }
  const unsigned char key[4] = {0x37, 0xfa, 0x21, 0x3d};
  if (o.masked) f.append(reinterpret_cast<const char*>(key), 4);
  for (std::size_t i = 0; i < n; ++i) f += static_cast<char>(o.masked ? payload[i] ^ key[i % 4] : payload[i]);
  return f;
}

inline std::string text(const std::string& s, FrameOpts o = {}) { return client_frame(0x1, s, o); }
inline std::string cont(const std::string& s, bool fin) { return client_frame(0x0, s, {.fin = fin}); }
inline std::string close_body(std::uint16_t code, const std::string& reason = {}) {
  return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xff)} + reason;
}

}  // namespace zp::test
