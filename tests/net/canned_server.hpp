/*
 * One background thread polls the listening socket and serves connections one after another: it
 * reads a request, stores its raw text and copies the current reply under the mutex, then writes
 * the reply and closes, or keeps the connection open and says nothing. The test thread goes
 * through the same mutex to set the reply and to copy the recorded requests. Construction binds
 * the port before the thread starts; destruction stops and joins the thread before the listening
 * socket is closed.
 */
#pragma once
// A tiny HTTP server on a loopback port that records each request and
// answers with a canned reply (or never answers), to see exactly what the
// client puts on the wire.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zp::test {

class CannedServer {
 public:
  struct Reply {
    int status = 200;
    std::string body;
    bool silent = false;  // read the request, answer nothing
  };

  CannedServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 makes the system pick a free port; getsockname reads the choice back below.
    a.sin_port = 0;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~CannedServer() {
    // run() sees the flag after at most one 20 ms poll when idle. The join must come before the
    // close, since the thread still polls fd_.
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void set_reply(Reply r) {
    std::lock_guard l(mu_);
    reply_ = std::move(r);
  }
  // The raw requests received so far (head and body).
  std::vector<std::string> requests() const {
    std::lock_guard l(mu_);
    return requests_;
  }

 private:
  void run() {
    std::vector<int> held;  // silent connections stay open until the end
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      std::string req = read_request(c);
      Reply r;
      {
        std::lock_guard l(mu_);
        // Stored before the reply goes out, so a client that has its answer finds its request in
        // requests().
        requests_.push_back(req);
        r = reply_;
      }
      if (r.silent) {
        held.push_back(c);
        continue;
      }
      std::string out = "HTTP/1.1 " + std::to_string(r.status) +
                        " X\r\nContent-Length: " + std::to_string(r.body.size()) + "\r\nConnection: close\r\n\r\n" +
                        r.body;
      (void)!::write(c, out.data(), out.size());
      ::close(c);
    }
    for (int c : held) ::close(c);
  }

  std::string read_request(int c) {
    std::string buf;
    char tmp[4096];
    // At most 200 waits of 20 ms, about 4 seconds of silence; then whatever has arrived is
    // returned.
    for (int rounds = 0; rounds < 200; ++rounds) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      ssize_t n = ::read(c, tmp, sizeof tmp);
      if (n <= 0) break;
      buf.append(tmp, static_cast<std::size_t>(n));
      auto head_end = buf.find("\r\n\r\n");
      if (head_end == std::string::npos) continue;
      std::size_t length = 0;
      auto cl = buf.find("Content-Length: ");
      // 16 is the length of "Content-Length: ". With head_end at 60 and a length of 5, the request
      // is complete at 69 bytes.
      if (cl != std::string::npos && cl < head_end) length = std::stoul(buf.substr(cl + 16));
      if (buf.size() >= head_end + 4 + length) break;
    }
    return buf;
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  Reply reply_;
  std::vector<std::string> requests_;
};

}  // namespace zp::test
