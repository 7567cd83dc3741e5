/*
 * Wraps POSIX calls into whole-file reads, atomic replacement, appends and folder creation, and
 * works out where user files and game data live. Failed system calls are reported as errno values,
 * in an IoResult or through an out parameter. The user folder is one shared string, filled either
 * by set_user_dir or by the first user_dir call, and user_path builds on it. Names of game data
 * must pass is_safe_relative before they reach zp::data_path.
 */
#include "engine/io/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/data_path.hpp"

namespace zp::eng::io {

namespace {

std::mutex g_user_mutex;
// Empty means not resolved yet; any other value ends in '/', so names can be appended directly.
std::string g_user_dir;  // resolved lazily, guarded by g_user_mutex

std::string with_slash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir.push_back('/');
  return dir;
}

// An empty variable counts as unset. ZANTO_USER_DIR is taken as the folder itself, while the other
// bases get a subfolder. A relative XDG_DATA_HOME is skipped, as the XDG rules ask, and HOME is
// tried next.
std::string default_user_dir() {
  if (const char* env = std::getenv("ZANTO_USER_DIR"); env && *env) return with_slash(env);
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && xdg[0] == '/')
    return with_slash(xdg) + "zanto-pellar/";
  if (const char* home = std::getenv("HOME"); home && *home) return with_slash(home) + ".local/share/zanto-pellar/";
  return "./zanto-pellar/";
}

// Writes every byte; 0 or the errno of the failure.
int write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    // write may accept fewer bytes than asked, so the loop goes on from where it stopped. EINTR
    // means that a signal arrived before anything was written, so the same piece is tried again.
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

std::optional<std::string> read_file(const std::string& path, int* err) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (err) *err = errno;
    return std::nullopt;
  }
  std::string out;
  char buf[16384];
  for (;;) {
    // Reads until end of file rather than trusting a size asked for beforehand, so a file that
    // grows meanwhile or reports no size is still read to its end.
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (err) *err = errno;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (err) *err = 0;
  return out;
}

IoResult write_file_atomic(const std::string& path, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  // The process id separates running processes and the counter separates calls within one, so two
  // writers of the same path do not share a temporary file. Keeping it in the target's folder
  // matters because rename cannot cross file systems.
  std::string tmp = path + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return IoResult::failure(errno, "cannot create " + tmp);
  if (int e = write_all(fd, bytes)) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return IoResult::failure(e, "cannot write " + tmp);
  }
  // The data must reach the disk before the rename, or a crash could leave the new name on an
  // incomplete file. EINVAL is let through because some file systems do not support fsync.
  if (::fsync(fd) != 0 && errno != EINVAL) {
    // errno is saved first, since close and unlink may overwrite it.
    int e = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return IoResult::failure(e, "cannot flush " + tmp);
  }
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return IoResult::failure(e, "cannot close " + tmp);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return IoResult::failure(e, "cannot rename onto " + path);
  }
  return IoResult::success();
}

IoResult append_file(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return IoResult::failure(errno, "cannot open " + path);
  if (int e = write_all(fd, bytes)) {
    ::close(fd);
    return IoResult::failure(e, "cannot write " + path);
  }
  if (::close(fd) != 0) return IoResult::failure(errno, "cannot close " + path);
  return IoResult::success();
}

bool file_exists(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file counts, while a folder does not.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

IoResult remove_file(const std::string& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return IoResult::success();
  return IoResult::failure(errno, "cannot delete " + path);
}

IoResult make_dirs(const std::string& path) {
  if (path.empty()) return IoResult::success();
  std::string cur;
  size_t pos = 0;
  // Creates one longer prefix per round: "/a/b" gives an empty prefix, which is skipped, then
  // "/a", then "/a/b".
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    cur = path.substr(0, next);
    if (!cur.empty() && ::mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST)
      return IoResult::failure(errno, "cannot create folder " + cur);
    pos = next + 1;
  }
  struct stat st {};
  // EEXIST above is also returned when a plain file has the name, so the end result is checked to
  // be a folder.
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return IoResult::failure(ENOTDIR, "not a folder: " + path);
  return IoResult::success();
}

const std::string& user_dir() {
  std::lock_guard lock(g_user_mutex);
  if (g_user_dir.empty()) {
    g_user_dir = default_user_dir();
    make_dirs(g_user_dir);
  }
  return g_user_dir;
}

void set_user_dir(std::string dir) {
  std::lock_guard lock(g_user_mutex);
  // An empty argument drops the override, and the next user_dir call resolves the default again.
  g_user_dir = dir.empty() ? std::string() : with_slash(std::move(dir));
  if (!g_user_dir.empty()) make_dirs(g_user_dir);
}

std::string user_path(std::string_view name) { return user_dir() + std::string(name); }

bool is_safe_relative(std::string_view rel) {
  if (rel.empty() || rel.front() == '/' || rel.find('\0') != std::string_view::npos) return false;
  if (rel.find('\\') != std::string_view::npos) return false;
  size_t pos = 0;
  // Compares whole parts between slashes: "a/../b" is refused, while "a..b" and "..a" pass.
  while (pos <= rel.size()) {
    size_t next = rel.find('/', pos);
    if (next == std::string_view::npos) next = rel.size();
    std::string_view part = rel.substr(pos, next - pos);
    if (part == "..") return false;
    pos = next + 1;
  }
  return true;
}

std::optional<std::string> game_data_file(std::string_view relative) {
  if (!is_safe_relative(relative)) return std::nullopt;
  return zp::data_path(relative);
}

}  // namespace zp::eng::io
