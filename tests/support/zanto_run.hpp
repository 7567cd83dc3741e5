#pragma once
// Runs the real zanto for a test: under xvfb-run when there is one (and
// ZP_NO_XVFB is unset), else with SDL's offscreen driver; no sound card. Unless
// the test names a server, the game talks to a loopback port nobody listens
// on, so that the version check and the socket fail at once: a run counted in
// frames must not wait on an outside name server.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zp::test {

struct Run {
  int rc = -1;
  std::string out;  // what it printed (stdout, and stderr with RunOptions::stderr_too)
};

struct RunOptions {
  bool display = true;                        // false: the offscreen driver even where Xvfb is
  bool stderr_too = false;                    // the log lines too, not only stdout
  std::string server = "http://127.0.0.1:1";  // "" keeps the environment's
};

inline Run run_program(const std::string& zanto, const std::string& xvfb, const std::string& args,
                       const RunOptions& o = {}) {
  std::string cmd = zanto + " " + args;
  if (o.display && !xvfb.empty() && std::getenv("ZP_NO_XVFB") == nullptr)
    cmd = xvfb + " -a -s '-screen 0 1280x1024x24' " + cmd;
  else cmd = "SDL_VIDEODRIVER=offscreen " + cmd;
  if (!o.server.empty()) cmd = "PELLAR_TEST_SERVER=" + o.server + " " + cmd;
  cmd = "SDL_AUDIODRIVER=dummy " + cmd + (o.stderr_too ? " 2>&1" : " 2>/dev/null");
  Run r;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) r.out += buf;
    const int st = ::pclose(p);
    r.rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  return r;
}

#if defined(ZP_ZANTO_BIN) && defined(ZP_XVFB_RUN)
// The program and display runner this test binary was built with.
inline Run run_zanto(const std::string& args, const RunOptions& o = {}) {
  return run_program(ZP_ZANTO_BIN, ZP_XVFB_RUN, args, o);
}
#endif

}  // namespace zp::test
