#pragma once
// What the program takes from its command line (key=value developer args).
#include <optional>
#include <string>
#include <vector>

namespace zp::app {

struct Options {
  bool gallery = false;
  std::string shot;          // PNG to save once the UI settled, then quit
  int settle_frames = 30;    // frames drawn before the shot
  std::vector<int> shot_at;  // earlier frames that also save a PNG (PATH.F.png), rising
  // Runs against other processes cannot know their frames ahead: the final
  // shot waits for a log line holding this text (shot_frames is then the
  // ceiling, and a run that reaches it fails), and each text of shot_also
  // saves PATH.alsoK.png (K from 1) when its first line appears; both
  // shot_delay frames after the line.
  std::string shot_after;
  int shot_after_count = 1;  // the final shot follows the Nth such line
  std::vector<std::string> shot_also;
  int shot_delay = 30;
  std::string user_dir;           // overrides the per-user data folder
  int width = 540, height = 960;  // window units
  bool fixed_step = false;        // a 1/60 s frame delta, for repeatable shots
  bool gles = false;              // ask for OpenGL ES 3.0 straight away
  std::string input_script;       // scripted input (see engine/sdl/input_script.hpp)
  int frames = 0;                 // quit after this many frames and print their times (0: run on)
  int draw_every = 1;             // draw only every Nth frame (and each one shot); the game steps every frame
  std::string net_log;            // game socket transcript, one JSON message a line
};

// Mean and 95th percentile of frame times in milliseconds.
struct FrameStats {
  int count = 0;
  double mean_ms = 0, p95_ms = 0, max_ms = 0;
};
FrameStats frame_stats(std::vector<double> ms);
// CPU time of the whole process (all its threads) so far, in ms: timed frames also report
// it per frame, a figure a busy machine disturbs far less than the wall clock.
double process_cpu_ms();

// Unknown keys are left for the screens' own readers; bad values of ours
// give an error text.
std::optional<Options> parse_options(const std::vector<std::string>& args, std::string* error);

}  // namespace zp::app
