#pragma once
// An engine-neutral pointer event; the engine layer translates its own events into these.
#include <cstdint>

#include "core/records.hpp"

namespace zp {

struct InputEvent {
  enum class Device : std::uint8_t { Touch, Mouse, Other };
  enum class Action : std::uint8_t { Press, Move, Release };
  // Mouse buttons as the platforms number them: 1 is the left button.
  static constexpr int LEFT_BUTTON = 1;

  Device device = Device::Other;
  Action action = Action::Move;
  int finger = 0;  // touch: finger index
  int button = 0;  // mouse press/release: button; 0 on motion
  // Mouse events the platform made up from a touch; the touch itself counts instead.
  bool synthesised_from_touch = false;
  Point2 pos;            // pixels, y down
  double time_ms = 0.0;  // the event's own time stamp, when the platform gives one
};

}  // namespace zp
