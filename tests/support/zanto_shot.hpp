#pragma once
// Runs the real zanto with developer arguments until it saves its PNGs, then
// reads them back: the base of the visual tests of whole screens. One launch
// can move through several states with a script (its "shot NAME" and
// "args KEY=VALUE" lines), so that a case costs frames, not a program start.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/png.hpp"
#include "support/zanto_run.hpp"

namespace zp::test {

// The game's two accent colours, as the shots count them.
inline constexpr unsigned LIME = 0xC6FF3D, CORAL = 0xFF5A4E;

// PATH.NAME.png: where the script's shot NAME of a run shooting PATH lands.
inline std::string named_shot_path(const std::string& png, const std::string& name) {
  const std::filesystem::path p(png);
  return (p.parent_path() / (p.stem().string() + "." + name + p.extension().string())).string();
}

// zanto ARGS shot=PNG user_dir=USER fixed_step=1 [input=SCRIPT] in a fresh user
// folder; the final PNG, and each shot the script names in `names`.
inline std::map<std::string, Png> zanto_shots(const std::string& zanto, const std::string& xvfb,
                                              const std::string& args, const std::string& png, const std::string& user,
                                              const std::string& script = "",
                                              const std::vector<std::string>& names = {}, const RunOptions& o = {}) {
  namespace fs = std::filesystem;
  fs::create_directories(fs::path(png).parent_path());
  fs::remove(png);
  for (const auto& n : names) fs::remove(named_shot_path(png, n));
  fs::remove_all(user);
  fs::create_directories(user);
  std::string cmd = args + " shot=" + png + " user_dir=" + user + " fixed_step=1";
  if (!script.empty()) {
    const std::string file = (fs::path(user) / "script.input").string();
    std::ofstream(file) << script;
    cmd += " input=" + file;
  }
  const Run r = run_program(zanto, xvfb, cmd, o);
  EXPECT_EQ(r.rc, 0) << cmd << "\n" << r.out;
  std::printf("screenshot: %s\n", png.c_str());
  std::map<std::string, Png> out;
  out[""] = load_png(png);
  for (const auto& n : names) {
    out[n] = load_png(named_shot_path(png, n));
    EXPECT_FALSE(out[n].empty()) << "no shot " << n << " in " << cmd;
  }
  return out;
}

// A state on a tour through several in one launch. The first stop's args are
// the launch's own; a later stop with args opens the screen afresh with them
// (an empty value drops a key of the stops before), one with none stays on the
// same screen. Frames, of the shot and of the stop's own input lines
// ("50 down 270 457"), count from the log line of the screen's coming up, or
// without such a line (anchor ""), from the launch or the stop's args.
struct Stop {
  Stop(std::string n, std::string a, int f = 30, std::string in = {})
      : name(std::move(n)), args(std::move(a)), frames(f), input(std::move(in)) {}
  std::string name, args;
  int frames;
  std::string input;
};

// zanto LAUNCH through the stops, each shot as PNG's PATH.NAME.png; anchor is
// the text of the screen's log line ("route: room"), or "".
inline std::map<std::string, Png> zanto_tour(const std::string& zanto, const std::string& xvfb,
                                             const std::string& launch, const std::string& png, const std::string& user,
                                             const std::string& anchor, const std::vector<Stop>& stops,
                                             const RunOptions& o = {}) {
  const std::string wait = anchor.empty() ? "" : "wait " + anchor + "\n";
  std::string script = wait;
  std::vector<std::string> names;
  int base = 0, last = 0;
  for (std::size_t i = 0; i < stops.size(); ++i) {
    const Stop& s = stops[i];
    if (i > 0 && !s.args.empty()) {
      const int at = base + last + 2;
      script += std::to_string(at) + " args " + s.args + "\n" + wait;
      base = anchor.empty() ? at : 0;
      last = 0;
    }
    EXPECT_TRUE(s.input.empty() || !anchor.empty()) << "input lines count from an anchor";
    script += s.input + std::to_string(base + s.frames) + " shot " + s.name + "\n";
    last = std::max(last, s.frames);
    names.push_back(s.name);
  }
  script += std::to_string(base + last + 2) + " quit\n";
  // The final shot is never reached: the script quits after its last stop.
  auto shots = zanto_shots(zanto, xvfb, launch + " " + stops.front().args + " shot_frames=100000", png, user, script,
                           names, o);
  shots.erase("");
  return shots;
}

// One state, one PNG.
inline Png zanto_shot(const std::string& zanto, const std::string& xvfb, const std::string& args,
                      const std::string& png, const std::string& user, const RunOptions& o = {}) {
  return zanto_shots(zanto, xvfb, args, png, user, "", {}, o)[""];
}

}  // namespace zp::test
