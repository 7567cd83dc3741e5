#pragma once
// What the program takes from its command line (key=value developer args).
#include <optional>
#include <string>
#include <vector>

namespace zp::app {

struct Options {
  bool gallery = false;
  std::string shot;           // PNG to save once the UI settled, then quit
  int settle_frames = 30;     // frames drawn before the shot
  std::vector<int> shot_at;   // earlier frames that also save a PNG (PATH.F.png), rising
  std::string user_dir;       // overrides the per-user data folder
  int width = 540, height = 960;  // window units
  bool fixed_step = false;    // a 1/60 s frame delta, for repeatable shots
  bool gles = false;          // ask for OpenGL ES 3.0 straight away
  std::string input_script;   // scripted input (see engine/sdl/input_script.hpp)
};

// Unknown keys are left for the screens' own readers; bad values of ours
// give an error text.
std::optional<Options> parse_options(const std::vector<std::string>& args, std::string* error);

}  // namespace zp::app
