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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/backend/events.hpp"

namespace zp::eng {

struct ScriptedEvent {
  int frame = 0;
  InputEvent event;
};

// Events in frame order; nullopt with *error ("line 4: ...") on a bad line.
std::optional<std::vector<ScriptedEvent>> parse_input_script(std::string_view text, std::string* error = nullptr);

class InputScript {
 public:
  explicit InputScript(std::vector<ScriptedEvent> events) : events_(std::move(events)) {}
  // Calls fn(event) for every event due at or before frame.
  template <class Fn>
  void feed(int frame, Fn&& fn) {
    while (next_ < events_.size() && events_[next_].frame <= frame) fn(events_[next_++].event);
  }
  bool done() const { return next_ >= events_.size(); }

 private:
  std::vector<ScriptedEvent> events_;
  std::size_t next_ = 0;
};

}  // namespace zp::eng
