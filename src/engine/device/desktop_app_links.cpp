/*
 * Passes a link from a newly started program to the one already running for the same folder, over
 * a Unix stream socket in that folder. The later start calls hand_to_running, which sends the link
 * as one line and waits for "ok\n" within its timeout. The running one calls listen once and poll
 * each frame: poll accepts connections, and read_peer gathers bytes until a line is whole, queues
 * the link and answers. takeUrl empties the same queue that push fills, oldest first. The
 * listening side uses non-blocking sockets, so a slow sender does not hold up a frame.
 */
#include "engine/device/desktop_app_links.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace zp::eng {

namespace {

// A later start that connects but never finishes its line is dropped after
// this many frames (about ten seconds at 60 a second).
constexpr int PEER_POLLS = 600;

bool make_address(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // The >= leaves room for the terminating zero that the memset put there: a 108-byte sun_path
  // takes a path of at most 107 bytes.
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

// Only s is folded to lower case, so the prefix must be passed in lower case.
bool starts_with_ci(const std::string& s, const char* prefix) {
  std::size_t n = std::strlen(prefix);
  if (s.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL makes a closed peer an
    // error here; the default SIGPIPE would end the process.
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

DesktopAppLinks::DesktopAppLinks(std::string folder) : folder_(std::move(folder)), path_(socket_path_for(folder_)) {}

DesktopAppLinks::~DesktopAppLinks() {
  for (Peer& p : peers_) ::close(p.fd);
  // Only an instance that really listened removes the socket file, so one whose listen() was
  // refused leaves the running game's socket in place.
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(path_.c_str());
  }
}

std::string DesktopAppLinks::socket_path_for(const std::string& folder) {
  if (folder.empty()) return {};
  return folder.back() == '/' ? folder + SOCKET_NAME : folder + "/" + SOCKET_NAME;
}

std::string DesktopAppLinks::link_in_args(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (starts_with_ci(a, "https://") || starts_with_ci(a, "http://")) return a;
    // "deeplink=" has 9 characters; with nothing after it the argument is passed over and the
    // search goes on.
    if (a.rfind("deeplink=", 0) == 0 && a.size() > 9) return a.substr(9);
  }
  return {};
}

bool DesktopAppLinks::hand_to_running(const std::string& folder, const std::string& url, double timeout_s) {
  // A newline ends the message on the wire, so a link containing one would arrive cut short. The
  // size limit is the one read_peer applies.
  if (url.empty() || url.size() > MAX_URL_BYTES || url.find('\n') != std::string::npos) return false;
  sockaddr_un addr;
  if (!make_address(socket_path_for(folder), addr)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool taken = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && write_all(fd, url + "\n")) {
    // Wait for the running game's answer: it reads once a frame.
    std::string answer;
    // The deadline is fixed once, so interrupted waits and partial answers do not lengthen the
    // total.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    while (answer.find('\n') == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd pfd{fd, POLLIN, 0};
      const int r = ::poll(&pfd, 1, static_cast<int>(left.count()));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      char buf[64];
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      answer.append(buf, static_cast<std::size_t>(n));
    }
    taken = answer.rfind("ok\n", 0) == 0;
  }
  ::close(fd);
  return taken;
}

bool DesktopAppLinks::listen() {
  if (listen_fd_ >= 0) return true;
  sockaddr_un addr;
  if (!make_address(path_, addr)) {
    std::fprintf(stderr, "AppLinks: no link socket for %s (path too long)\n", folder_.c_str());
    return false;
  }
  // A game that already listens keeps the folder's links.
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  // The probe sends nothing: the game at the other end sees it close and drops it in read_peer. A
  // leftover socket file without a listener refuses the connection, and the code goes on to
  // replace it.
  const bool someone = ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(probe);
  if (someone) return false;
  ::unlink(path_.c_str());  // left by a game that ended without cleaning up

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Only this user may talk to it.
  const mode_t old = ::umask(0077);
  // bind creates the socket file with the mode the umask allows. The umask belongs to the whole
  // process, so it is narrowed around this call only.
  const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old);
  if (bound != 0 || ::listen(fd, 8) != 0) {
    std::fprintf(stderr, "AppLinks: cannot listen on %s (error %d)\n", path_.c_str(), errno);
    ::close(fd);
    return false;
  }
  listen_fd_ = fd;
  return true;
}

void DesktopAppLinks::poll() {
  if (listen_fd_ < 0) return;
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) break;
    // Links are taken from this user's own programs only.
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
      ::close(fd);
      continue;
    }
    peers_.push_back({fd, {}, PEER_POLLS});
  }
  // The index moves on only when a peer stays, because erase shifts the next one into its place.
  for (std::size_t i = 0; i < peers_.size();) {
    bool done = false;
    read_peer(peers_[i], done);
    // Reading comes before the countdown, so a line that arrives on the last allowed poll is still
    // taken.
    if (done || --peers_[i].polls_left <= 0) {
      ::close(peers_[i].fd);
      peers_.erase(peers_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

void DesktopAppLinks::read_peer(Peer& p, bool& done) {
  char buf[512];
  for (;;) {
    const ssize_t n = ::recv(p.fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;  // nothing more for now
    if (n == 0) {
      done = true;  // gone without a whole line (a probe, or a start that gave up)
      return;
    }
    p.buf.append(buf, static_cast<std::size_t>(n));
    // A line may be spread over several frames; p.buf keeps the beginning. Whatever follows the
    // newline is dropped, as a connection carries one link.
    const auto nl = p.buf.find('\n');
    if (nl != std::string::npos) {
      std::string url = p.buf.substr(0, nl);
      if (!url.empty() && url.back() == '\r') url.pop_back();
      if (!url.empty()) {
        // The link is queued before on_link runs, so a listener that calls takeUrl at once finds
        // it.
        push(std::move(url));
        write_all(p.fd, "ok\n");
        if (on_link) on_link();
      }
      done = true;
      return;
    }
    if (p.buf.size() > MAX_URL_BYTES) {
      done = true;  // not a link
      return;
    }
  }
}

void DesktopAppLinks::push(std::string url) { links_.push_back(std::move(url)); }

std::string DesktopAppLinks::takeUrl() {
  if (links_.empty()) return {};
  std::string url = std::move(links_.front());
  links_.pop_front();
  return url;
}

}  // namespace zp::eng
