/*
 * Starts a redis-server child process for a test and makes sure it dies with the object that owns
 * it. The constructor asks the kernel for an unused port, forks and execs the server on it, then
 * tries TCP connects until one succeeds. A positive pid is the one sign of a running server:
 * `url()` depends on it, and `stop()` resets it. When the start fails, `why()` holds the reason.
 */
#pragma once
// A throw-away redis-server on a free loopback port, for tests of what the nodes share.
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace zp::test {

inline int free_loopback_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick an unused port; `getsockname` then reads back which one it was.
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

inline bool port_answers(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// Starts Debian's redis-server without persistence; `url()` is empty when it could not
// start (the caller skips).
class RedisProc {
 public:
  RedisProc() {
    const char* bin = "/usr/bin/redis-server";
    if (access(bin, X_OK) != 0) {
      why_ = "redis-server is not installed (Debian package redis-server)";
      return;
    }
    port_ = free_loopback_port();
    pid_ = fork();
    if (pid_ == 0) {
      const std::string port = std::to_string(port_);
      const std::string dir = std::filesystem::temp_directory_path().string();
      execl(bin, bin, "--port", port.c_str(), "--bind", "127.0.0.1", "--save", "", "--appendonly", "no", "--dir",
            dir.c_str(), "--logfile", "", "--loglevel", "warning", static_cast<char*>(nullptr));
      _exit(127);
    }
    // 500 tries with 10 ms pauses give the server roughly 5 s to answer.
    for (int i = 0; i < 500; ++i) {
      if (port_answers(port_)) return;
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        // This `waitpid` has already reaped the child, so the pid is dropped here and `stop()`
        // below sends no signal to a number the system may reuse.
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    why_ = "redis-server did not start on port " + std::to_string(port_);
    stop();
  }
  ~RedisProc() { stop(); }
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  std::string url() const { return pid_ > 0 ? "redis://127.0.0.1:" + std::to_string(port_) : std::string(); }
  const std::string& why() const { return why_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string why_;
};

}  // namespace zp::test
