#pragma once
// Runs the game program for a test: under Xvfb when it is there, else with
// SDL's offscreen driver; no sound card. Returns the exit code and stdout.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zp::test {

struct Run {
  int rc = -1;
  std::string out;
};

inline Run run_zanto(const std::string& args) {
  std::string cmd = std::string(ZP_ZANTO_BIN) + " " + args;
  const std::string xvfb = ZP_XVFB_RUN;
  if (!xvfb.empty() && std::getenv("ZP_NO_XVFB") == nullptr)
    cmd = xvfb + " -a -s '-screen 0 1280x1024x24' " + cmd;
  else
    cmd = "SDL_VIDEODRIVER=offscreen " + cmd;
  cmd = "SDL_AUDIODRIVER=dummy " + cmd + " 2>/dev/null";
  Run r;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) r.out += buf;
    const int st = ::pclose(p);
    r.rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  return r;
}

}  // namespace zp::test
