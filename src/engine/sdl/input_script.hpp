#pragma once
// Scripted input for end-to-end runs: a text file of events, each due at a
// frame number, fed to the backend as if a player made them.
//
//   # frame  event   arguments              (coordinates in window pixels)
//   10       down    540 1600               finger 0 (or "down 540 1600 1" for finger 1)
//   12       move    560 1200
//   14       up      560 1200
//   20       click   300 400                mouse press and release
//   30       key     enter                  enter escape backspace delete left right home end tab
//   31       text    Ștefan 7               the rest of the line, UTF-8
//   40       back
//   50       quit
//   60       shot    name               the program saves the frame as PATH.name.png
//   61       args    error=full join=   the screen's developer arguments change (an
//                                       empty value drops the key) and it opens afresh
//
// shot and args are commands to the program, not input: feed() hands them to
// its third argument, so that one run can move through several states.
//
// Runs against another process or a server cannot know their frames ahead,
// so blocks can be anchored on the program's own log lines:
//
//   wait route: match          the following frames count from the frame at which
//   5        down 238 743      a log line holding "route: match" appears (after the
//                              previous wait's line, if any)
//   on phase choose kick       every such line schedules the block after it again,
//   3        down 270 740      its frames counted from that line's frame; several
//                              blocks under the same text take turns
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/backend/events.hpp"

namespace zp::eng {

struct ScriptedEvent {
  int frame = 0;
  InputEvent event;
  std::string command;  // "shot" or "args" (its words in event.text), else "" for input
};

// A run of events: the first at absolute frames, the others counted from
// the frame of the log line holding `anchor`.
struct ScriptBlock {
  std::string anchor;                 // "" for the first block
  bool recurring = false;             // "on": again at every such line
  std::vector<ScriptedEvent> events;  // in frame order
};

// Events in frame order; nullopt with *error ("line 4: ...") on a bad line.
// A script with anchors is refused here: it needs parse_input_blocks.
std::optional<std::vector<ScriptedEvent>> parse_input_script(std::string_view text, std::string* error = nullptr);
std::optional<std::vector<ScriptBlock>> parse_input_blocks(std::string_view text, std::string* error = nullptr);

class InputScript {
 public:
  explicit InputScript(std::vector<ScriptedEvent> events) : due_(std::move(events)) {}
  explicit InputScript(std::vector<ScriptBlock> blocks);
  // Calls fn(event) for every input event due at or before frame, and
  // command(name, words) for every command; without a command handler they are dropped.
  template <class Fn>
  void feed(int frame, Fn&& fn) {
    feed(frame, fn, [](const std::string&, const std::string&) {});
  }
  template <class Fn, class Cmd>
  void feed(int frame, Fn&& fn, Cmd&& command) {
    while (next_ < due_.size() && due_[next_].frame <= frame) {
      const ScriptedEvent& e = due_[next_++];
      if (e.command.empty()) fn(e.event);
      else command(e.command, e.event.text);
    }
  }
  // A log line of the program, at this frame: starts the blocks anchored on it.
  void saw(std::string_view line, int frame);
  bool done() const { return next_ >= due_.size() && chain_next_ >= chain_.size(); }

 private:
  void schedule(const std::vector<ScriptedEvent>& events, int base);

  std::vector<ScriptedEvent> due_;
  std::size_t next_ = 0;
  std::vector<ScriptBlock> chain_;  // the "wait" blocks, one after another
  std::size_t chain_next_ = 0;
  struct Trigger {
    std::string text;
    std::vector<std::size_t> blocks;  // into recurring_
    std::size_t turn = 0;
  };
  std::vector<ScriptBlock> recurring_;
  std::vector<Trigger> triggers_;
};

}  // namespace zp::eng
