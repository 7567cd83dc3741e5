/*
 * Runs one worker thread that polls a listening socket, reads each upgrade request and, if asked
 * to, writes the 101 answer with all the prepared frames behind it. Listening starts in the
 * constructor, so url() works at once, and request() hands over the latest request text under a
 * mutex shared with the worker. Accepted connections are not read again and stay open until the
 * destructor stops the worker, so a client's close gets no reply.
 */
#pragma once
// A bare WebSocket server on a loopback port for what the real server never
// does: frames that are not JSON objects, or a handshake that never comes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zp::test {

class RawWsServer {
 public:
  // handshake=false: take the connection and never answer.
  RawWsServer(bool handshake, std::vector<std::string> frames) : handshake_(handshake), frames_(std::move(frames)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 8);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started in the body, when all members are built: stop_, mu_ and request_ are declared after
    // thread_, so a start in the initializer list would let run() use them too early.
    thread_ = std::thread([this] { run(); });
  }
  // Joins before closing fd_, which run() still polls. The wait is one 20 ms poll when idle, but
  // up to about 2 s (100 polls) while a client holds back its request.
  ~RawWsServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/ws"; }
  std::string request() const {
    std::lock_guard l(mu_);
    return request_;
  }

 private:
  static std::string accept_key(const std::string& key) {
    const std::string src = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(src.data()), src.size(), digest);
    unsigned char out[64];
    const int n = EVP_EncodeBlock(out, digest, SHA_DIGEST_LENGTH);
    return std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
  }
  // Builds a final, unmasked text frame. A length under 126 takes one byte; above that comes 126
  // and two bytes, high one first, so 300 is sent as 126, 1, 44. Text must stay below 65536 bytes.
  static std::string frame(const std::string& text) {
    std::string f(1, '\x81');
    if (text.size() < 126) {
      f += static_cast<char>(text.size());
    } else {
      f += static_cast<char>(126);
      f += static_cast<char>((text.size() >> 8) & 0xFF);
      f += static_cast<char>(text.size() & 0xFF);
    }
    return f + text;
  }
  void run() {
    std::vector<int> open;
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      open.push_back(c);
      std::string req;
      char buf[2048];
      for (int i = 0; i < 100 && req.find("\r\n\r\n") == std::string::npos; ++i) {
        pollfd q{c, POLLIN, 0};
        if (::poll(&q, 1, 20) <= 0) continue;
        ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        req.append(buf, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard l(mu_);
        request_ = req;
      }
      // The connection is already in open, so the client meets silence and not a close.
      if (!handshake_) continue;
      std::string key;
      if (auto k = req.find("Sec-WebSocket-Key: "); k != std::string::npos)
        key = req.substr(k + 19, req.find("\r\n", k) - k - 19);
      std::string out =
          "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
          "Sec-WebSocket-Accept: " +
          accept_key(key) + "\r\n\r\n";
      for (const auto& f : frames_) out += frame(f);
      (void)!::write(c, out.data(), out.size());
    }
    for (int c : open) ::close(c);
  }

  bool handshake_;
  std::vector<std::string> frames_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::string request_;
};

}  // namespace zp::test
