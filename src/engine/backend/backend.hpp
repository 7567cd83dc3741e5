#pragma once
// The platform under the game: a window (or none), its input, a clock, a
// renderer for the 2-D draw list and a texture store. Implemented by the SDL
// backend (real window, OpenGL) and the headless backend (tests).
#include <cstdint>
#include <vector>

#include "engine/backend/keyboard.hpp"
#include "engine/backend/events.hpp"
#include "engine/backend/texture_store.hpp"
#include "engine/gfx/draw_list.hpp"

namespace zp::eng {

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // top row first
};

class Backend : public TextureStore {
 public:
  ~Backend() override = default;

  // Next pending event; false when none is left this frame.
  virtual bool poll_event(InputEvent& out) = 0;
  virtual int width() const = 0;  // drawable size in pixels
  virtual int height() const = 0;
  virtual double now() const = 0;  // monotonic seconds

  virtual void begin_frame() = 0;                  // clears to the background colour
  virtual void draw_2d(const DrawList& list) = 0;  // over whatever 3-D was drawn
  // Presents, then destroys the textures retired during the frame.
  virtual void end_frame() = 0;
  // A frame the app stepped without drawing: a fixed clock moves on all the same.
  virtual void skip_frame() {}
  // The last finished frame, top row first; false when the backend cannot.
  virtual bool read_pixels(Image& out) = 0;

  // On-screen keyboard for text fields, laid out for what the field takes.
  virtual void start_text_input(KeyboardKind kind = KeyboardKind::text) = 0;
  virtual void stop_text_input() = 0;

  virtual int draw_calls_last_frame() const = 0;
};

}  // namespace zp::eng
