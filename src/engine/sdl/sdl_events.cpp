/*
 * Turns each SDL event into at most one InputEvent, with positions in drawable pixels and times in
 * seconds. translate() does the work and returns false for events to be dropped, upon which the
 * backend polls the next. It relies on the size, scale and time origin the backend set beforehand.
 * The finger table carries state between calls, from a finger's down to its up.
 */
#include "engine/sdl/sdl_events.hpp"

#include <SDL2/SDL_touch.h>

namespace zp::eng {

// Key::Unknown makes translate() drop the event. Escape and AC_BACK do not get this far from
// there, as they become Back events first.
Key SdlEventTranslator::map_key(SDL_Keycode key) {
  switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return Key::Enter;
    case SDLK_ESCAPE: return Key::Escape;
    case SDLK_AC_BACK: return Key::Escape;
    case SDLK_BACKSPACE: return Key::Backspace;
    case SDLK_DELETE: return Key::Delete;
    case SDLK_LEFT: return Key::Left;
    case SDLK_RIGHT: return Key::Right;
    case SDLK_HOME: return Key::Home;
    case SDLK_END: return Key::End;
    case SDLK_TAB: return Key::Tab;
    default: return Key::Unknown;
  }
}

// Maps SDL's arbitrary finger ids to small slots. A known id keeps its slot; a new one takes the
// lowest free: with 0 and 1 held, lifting 0 gives the next finger 0.
int SdlEventTranslator::finger_slot(SDL_FingerID id, bool create) {
  for (size_t i = 0; i < fingers_.size(); ++i)
    if (used_[i] && fingers_[i] == id) return static_cast<int>(i);
  if (!create) return -1;
  for (size_t i = 0; i < fingers_.size(); ++i) {
    if (!used_[i]) {
      used_[i] = true;
      fingers_[i] = id;
      return static_cast<int>(i);
    }
  }
  return -1;  // more fingers than we track: ignored
}

void SdlEventTranslator::release_slot(SDL_FingerID id) {
  for (size_t i = 0; i < fingers_.size(); ++i)
    if (used_[i] && fingers_[i] == id) used_[i] = false;
}

// out is overwritten even when the result is false.
bool SdlEventTranslator::translate(const SDL_Event& ev, InputEvent& out) {
  out = InputEvent{};
  out.time = t0_ + static_cast<double>(ev.common.timestamp) / 1000.0;
  switch (ev.type) {
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: {
      // Only a down may claim a slot, so moves and ups of an untracked finger are dropped.
      int slot = finger_slot(ev.tfinger.fingerId, ev.type == SDL_FINGERDOWN);
      if (slot < 0) return false;
      if (ev.type == SDL_FINGERUP) release_slot(ev.tfinger.fingerId);
      out.type = ev.type == SDL_FINGERDOWN ? EventType::PointerDown
                 : ev.type == SDL_FINGERUP ? EventType::PointerUp
                                           : EventType::PointerMove;
      // SDL gives finger positions as fractions of the window: 0.5 at a width of 1080 is pixel
      // 540.
      out.x = ev.tfinger.x * static_cast<float>(w_);
      out.y = ev.tfinger.y * static_cast<float>(h_);
      out.finger = slot;
      out.is_touch = true;
      return true;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      out.type = ev.type == SDL_MOUSEBUTTONDOWN ? EventType::PointerDown : EventType::PointerUp;
      out.x = static_cast<float>(ev.button.x) * sx_;
      out.y = static_cast<float>(ev.button.y) * sy_;
      out.button = ev.button.button;
      out.synthesised_from_touch = ev.button.which == SDL_TOUCH_MOUSEID;
      return true;
    case SDL_MOUSEMOTION:
      out.type = EventType::PointerMove;
      out.x = static_cast<float>(ev.motion.x) * sx_;
      out.y = static_cast<float>(ev.motion.y) * sy_;
      // Motion reports the held button by SDL's numbers, 1 for left and 3 for right; left wins if
      // both are down, and a middle button alone gives 0.
      out.button = (ev.motion.state & SDL_BUTTON_LMASK) ? 1 : (ev.motion.state & SDL_BUTTON_RMASK) ? 3 : 0;
      out.synthesised_from_touch = ev.motion.which == SDL_TOUCH_MOUSEID;
      return true;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      SDL_Keycode sym = ev.key.keysym.sym;
      // The system back request: Escape on desktop, AC_BACK on Android.
      if (sym == SDLK_ESCAPE || sym == SDLK_AC_BACK) {
        // Holding the key yields a single Back: repeats and the release are swallowed.
        if (ev.type != SDL_KEYDOWN || ev.key.repeat) return false;
        out.type = EventType::Back;
        out.key = Key::Escape;
        return true;
      }
      out.type = ev.type == SDL_KEYDOWN ? EventType::KeyDown : EventType::KeyUp;
      out.key = map_key(sym);
      return out.key != Key::Unknown;
    }
    case SDL_TEXTINPUT:
      out.type = EventType::TextInput;
      out.text = ev.text.text;
      return !out.text.empty();
    case SDL_WINDOWEVENT:
      if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        out.type = EventType::Resized;
        out.width = w_;
        out.height = h_;
        return true;
      }
      if (ev.window.event == SDL_WINDOWEVENT_RESTORED) {
        out.type = EventType::Resumed;
        return true;
      }
      if (ev.window.event == SDL_WINDOWEVENT_MINIMIZED) {
        out.type = EventType::Backgrounded;
        return true;
      }
      return false;
    case SDL_APP_DIDENTERFOREGROUND: out.type = EventType::Resumed; return true;
    case SDL_APP_WILLENTERBACKGROUND: out.type = EventType::Backgrounded; return true;
    case SDL_QUIT:
    case SDL_APP_TERMINATING: out.type = EventType::Quit; return true;
    default: return false;
  }
}

}  // namespace zp::eng
