#pragma once
// SDL events as the game reads them. Kept apart from the window so the
// mapping can be tested without a display.
#include <SDL2/SDL_events.h>

#include <array>

#include "engine/backend/events.hpp"

namespace zp::eng {

class SdlEventTranslator {
 public:
  // Window coordinates to drawable pixels (HiDPI) and the drawable size
  // that touch coordinates (0..1) are scaled to.
  void set_scale(float sx, float sy) { sx_ = sx, sy_ = sy; }
  void set_drawable_size(int w, int h) { w_ = w, h_ = h; }
  // The seconds of the backend's clock at SDL tick 0.
  void set_time_origin(double seconds_at_tick0) { t0_ = seconds_at_tick0; }

  // False for events the game does not read.
  bool translate(const SDL_Event& ev, InputEvent& out);

  static Key map_key(SDL_Keycode key);

 private:
  int finger_slot(SDL_FingerID id, bool create);
  void release_slot(SDL_FingerID id);
  float sx_ = 1, sy_ = 1;
  int w_ = 1, h_ = 1;
  double t0_ = 0;
  // Finger index: the lowest free slot, so the first finger down is 0.
  std::array<SDL_FingerID, 10> fingers_{};
  std::array<bool, 10> used_{};
};

}  // namespace zp::eng
