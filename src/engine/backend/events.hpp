#pragma once
#include <cstdint>
#include <string>

namespace zp::eng {

enum class EventType {
  PointerDown,  // touch press or mouse button press
  PointerUp,
  PointerMove,
  KeyDown,
  KeyUp,
  TextInput,
  Back,  // system back request (Escape / AC_BACK)
  Resized,
  Resumed,       // the app came back to the foreground
  Backgrounded,  // the app is going to the background (or the window was minimised)
  Quit,
};

enum class Key { Unknown, Enter, Escape, Backspace, Delete, Left, Right, Home, End, Tab };

struct InputEvent {
  EventType type = EventType::PointerMove;
  // Pointer events: window pixels, finger index (0 for the mouse).
  float x = 0, y = 0;
  int finger = 0;
  bool is_touch = false;                // came from a touch screen
  bool synthesised_from_touch = false;  // a mouse event the platform made from a touch
  int button = 1;                       // mouse button (1 = left)
  double time = 0;                      // seconds, the backend's clock
  Key key = Key::Unknown;
  std::string text;           // TextInput: UTF-8
  int width = 0, height = 0;  // Resized
};

}  // namespace zp::eng
