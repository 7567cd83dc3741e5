#pragma once
// The zanto-server binary as a child process, for tests of the program itself.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace zp::test {

// Runs the binary with its output in a pipe; reads up to the "listening on" line.
class Proc {
 public:
  // `max_files`: the child's descriptor limit (0: inherited).
  explicit Proc(std::vector<std::string> args, rlim_t max_files = 0) {
    int fd[2];
    if (pipe(fd) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      if (max_files) {
        rlimit r{max_files, max_files};
        setrlimit(RLIMIT_NOFILE, &r);
      }
      dup2(fd[1], 1);
      dup2(fd[1], 2);
      close(fd[0]);
      close(fd[1]);
      std::vector<char*> argv;
      std::string bin = ZANTO_SERVER_BIN;
      argv.push_back(bin.data());
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(bin.c_str(), argv.data());
      _exit(127);
    }
    close(fd[1]);
    out_ = fdopen(fd[0], "r");
  }
  ~Proc() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_) fclose(out_);
  }
  // The first line of output (the ready line, or an error).
  std::string line() {
    char buf[512];
    if (!out_ || !fgets(buf, sizeof buf, out_)) return {};
    std::string s = buf;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }
  int port_from(const std::string& ready) {
    auto c = ready.rfind(':');
    return c == std::string::npos ? 0 : std::atoi(ready.c_str() + c + 1);
  }
  // Exit status after SIGTERM, or -1 when it did not stop within ~10 s.
  int terminate() {
    kill(pid_, SIGTERM);
    for (int i = 0; i < 1000; ++i) {
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        reaped_ = true;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      usleep(10000);
    }
    return -1;
  }
  pid_t pid() const { return pid_; }
  // A crash: SIGKILL, then reaped.
  void kill_hard() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    reaped_ = true;
  }
  // User plus system CPU time the process has used, in seconds.
  double cpu_seconds() const {
    std::ifstream f("/proc/" + std::to_string(pid_) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), {});
    auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
      if (i == 14 || i == 15) ticks += std::stod(field);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  // Everything printed after what line() took, up to the exit (call once it ended).
  std::string rest() {
    std::string all;
    char buf[4096];
    while (out_ && fgets(buf, sizeof buf, out_)) all += buf;
    return all;
  }
  void signal(int sig) { kill(pid_, sig); }
  // Exit status, or -1 when the process is still running after `secs`.
  int wait_exit_within(double secs) {
    for (int i = 0; i < static_cast<int>(secs * 100); ++i) {
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        reaped_ = true;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      usleep(10000);
    }
    return -1;
  }
  int wait_exit() {
    int st = 0;
    waitpid(pid_, &st, 0);
    reaped_ = true;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  bool reaped_ = false;
};

}  // namespace zp::test
