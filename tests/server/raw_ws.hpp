#pragma once
// A bare-socket WebSocket client for abuse tests: it can send a burst of frames in one
// write, stop reading, and end the connection with a FIN or a reset, which a well-behaved
// client never does.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zp::test {

class RawSocket {
 public:
  RawSocket() = default;
  ~RawSocket() { close_fin(); }
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;
  RawSocket(RawSocket&& o) noexcept : fd_(o.fd_), buf_(std::move(o.buf_)) { o.fd_ = -1; }

  bool connect(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd_);
      fd_ = -1;
      return false;
    }
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
  }
  bool open() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  bool write_all(const std::string& s) {
    std::size_t off = 0;
    while (off < s.size()) {
      const auto n = ::send(fd_, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Reads what arrives within `ms`; false once the peer has closed (or reset).
  bool read_some(int ms) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return true;
    char tmp[4096];
    const auto n = ::recv(fd_, tmp, sizeof tmp, 0);
    if (n <= 0) return false;
    buf_.append(tmp, static_cast<std::size_t>(n));
    return true;
  }

  // Waits until the peer closes the connection (EOF or reset) or `ms` pass.
  bool wait_closed(int ms) {
    for (int waited = 0; waited < ms; waited += 20)
      if (!read_some(20)) return true;
    return false;
  }

  // The WebSocket opening handshake; true on "101".
  bool upgrade(const std::string& target, const std::string& token, int ms = 5000) {
    std::string req = "GET " + target +
                      " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                      "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                      "Sec-WebSocket-Version: 13\r\n";
    if (!token.empty()) req += "Authorization: Bearer " + token + "\r\n";
    req += "\r\n";
    if (!write_all(req)) return false;
    for (int waited = 0; waited < ms; waited += 20) {
      if (auto end = buf_.find("\r\n\r\n"); end != std::string::npos) {
        const bool ok = buf_.rfind("HTTP/1.1 101", 0) == 0;
        buf_.erase(0, end + 4);
        return ok;
      }
      if (!read_some(20)) return false;
    }
    return false;
  }

  // One masked text frame, as a client must send it.
  static std::string frame(const std::string& text, std::uint8_t opcode = 0x1) {
    std::string f;
    f += static_cast<char>(0x80 | opcode);
    const std::size_t n = text.size();
    if (n < 126) {
      f += static_cast<char>(0x80 | n);
    } else if (n < 65536) {
      f += static_cast<char>(0x80 | 126);
      f += static_cast<char>((n >> 8) & 0xff);
      f += static_cast<char>(n & 0xff);
    } else {
      f += static_cast<char>(0x80 | 127);
      for (int i = 7; i >= 0; --i) f += static_cast<char>((n >> (8 * i)) & 0xff);
    }
    const unsigned char mask[4] = {0x11, 0x22, 0x33, 0x44};
    f.append(reinterpret_cast<const char*>(mask), 4);
    for (std::size_t i = 0; i < n; ++i) f += static_cast<char>(text[i] ^ mask[i % 4]);
    return f;
  }

  // Frames the server sent so far (unmasked), as opcode and payload; a close frame also
  // sets close_code(). An incomplete frame stays buffered.
  std::vector<std::pair<int, std::string>> frames() {
    std::vector<std::pair<int, std::string>> out;
    for (;;) {
      if (buf_.size() < 2) break;
      const auto b0 = static_cast<unsigned char>(buf_[0]);
      std::size_t len = static_cast<unsigned char>(buf_[1]) & 0x7f, head = 2;
      if (len == 126) {
        if (buf_.size() < 4) break;
        len = (static_cast<unsigned char>(buf_[2]) << 8) | static_cast<unsigned char>(buf_[3]);
        head = 4;
      } else if (len == 127) {
        if (buf_.size() < 10) break;
        len = 0;
        for (int i = 0; i < 8; ++i) len = (len << 8) | static_cast<unsigned char>(buf_[2 + i]);
        head = 10;
      }
      if (buf_.size() < head + len) break;
      out.emplace_back(b0 & 0x0f, buf_.substr(head, len));
      if ((b0 & 0x0f) == 0x8)
        closed_code_ = len >= 2
                           ? (static_cast<unsigned char>(buf_[head]) << 8) | static_cast<unsigned char>(buf_[head + 1])
                           : 1005;
      buf_.erase(0, head + len);
    }
    return out;
  }
  // Text frames the server sent so far; other frames are dropped.
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (auto& [op, payload] : frames())
      if (op == 0x1) out.push_back(std::move(payload));
    return out;
  }
  // Everything read and not yet taken as frames.
  const std::string& buffer() const { return buf_; }
  // The close code of a close frame seen by texts(), if any.
  std::optional<int> close_code() const { return closed_code_; }

  // A plain FIN, with whatever the server sent left unread.
  void close_fin() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // A reset: linger zero drops the connection at once.
  void close_reset() {
    if (fd_ < 0) return;
    linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  std::string buf_;
  std::optional<int> closed_code_;
};

}  // namespace zp::test
