/*
 * Feeds hand-made SDL events to an SdlEventTranslator and checks the InputEvent that comes out,
 * with no window or SDL start-up needed. translate() returns whether the event was taken, and ev
 * is inspected only when it was. The translator keeps state between calls: the drawable size or
 * scale set beforehand, and which finger holds which index, so the order of events within a case
 * matters.
 */
#include "engine/sdl/sdl_events.hpp"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>

using namespace zp::eng;

namespace {

// SDL gives finger positions as fractions of the window, 0 to 1, and timestamps in milliseconds,
// so 1500 should come out as 1.5 seconds.
SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.fingerId = id;
  e.tfinger.x = x;
  e.tfinger.y = y;
  e.tfinger.timestamp = 1500;
  return e;
}

SDL_Event key(Uint32 type, SDL_Keycode sym, Uint8 repeat = 0) {
  SDL_Event e{};
  e.type = type;
  e.key.keysym.sym = sym;
  e.key.repeat = repeat;
  return e;
}

}  // namespace

TEST(SdlEvents, FingersGetLowestFreeIndexAndDrawablePixels) {
  SdlEventTranslator t;
  t.set_drawable_size(1080, 1920);
  InputEvent ev;
  ASSERT_TRUE(t.translate(finger(SDL_FINGERDOWN, 77, 0.5f, 0.25f), ev));
  EXPECT_EQ(ev.type, EventType::PointerDown);
  EXPECT_EQ(ev.finger, 0);
  EXPECT_TRUE(ev.is_touch);
  // 0.5 * 1080 = 540 and 0.25 * 1920 = 480.
  EXPECT_FLOAT_EQ(ev.x, 540.f);
  EXPECT_FLOAT_EQ(ev.y, 480.f);
  EXPECT_DOUBLE_EQ(ev.time, 1.5);
  ASSERT_TRUE(t.translate(finger(SDL_FINGERDOWN, 12, 0.1f, 0.1f), ev));
  EXPECT_EQ(ev.finger, 1);
  ASSERT_TRUE(t.translate(finger(SDL_FINGERMOTION, 77, 0.6f, 0.3f), ev));
  EXPECT_EQ(ev.type, EventType::PointerMove);
  EXPECT_EQ(ev.finger, 0);
  ASSERT_TRUE(t.translate(finger(SDL_FINGERUP, 77, 0.6f, 0.3f), ev));
  EXPECT_EQ(ev.type, EventType::PointerUp);
  EXPECT_EQ(ev.finger, 0);
  // Slot 0 is free again; the second finger keeps 1.
  ASSERT_TRUE(t.translate(finger(SDL_FINGERDOWN, 99, 0.f, 0.f), ev));
  EXPECT_EQ(ev.finger, 0);
  ASSERT_TRUE(t.translate(finger(SDL_FINGERMOTION, 12, 0.2f, 0.2f), ev));
  EXPECT_EQ(ev.finger, 1);
  // Motion of a finger we never saw go down is dropped.
  EXPECT_FALSE(t.translate(finger(SDL_FINGERMOTION, 5, 0.2f, 0.2f), ev));
}

TEST(SdlEvents, MouseFromTouchIsMarkedAndScaled) {
  SdlEventTranslator t;
  // Mouse positions arrive in window units, not fractions, so they are scaled: (10, 20) becomes
  // (20, 40).
  t.set_scale(2.f, 2.f);
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.which = SDL_TOUCH_MOUSEID;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = 10;
  e.button.y = 20;
  InputEvent ev;
  ASSERT_TRUE(t.translate(e, ev));
  EXPECT_EQ(ev.type, EventType::PointerDown);
  EXPECT_TRUE(ev.synthesised_from_touch);
  // SDL's mouse copy of a touch is marked but is not itself a touch, so a consumer can tell it
  // from the real finger event.
  EXPECT_FALSE(ev.is_touch);
  EXPECT_FLOAT_EQ(ev.x, 20.f);
  EXPECT_FLOAT_EQ(ev.y, 40.f);
  e.button.which = 0;
  e.type = SDL_MOUSEBUTTONUP;
  e.button.button = SDL_BUTTON_RIGHT;
  ASSERT_TRUE(t.translate(e, ev));
  EXPECT_EQ(ev.type, EventType::PointerUp);
  EXPECT_FALSE(ev.synthesised_from_touch);
  EXPECT_EQ(ev.button, 3);
  SDL_Event m{};
  m.type = SDL_MOUSEMOTION;
  m.motion.which = SDL_TOUCH_MOUSEID;
  // Motion events carry a mask of held buttons, not a button number; the left bit must come out as
  // button 1.
  m.motion.state = SDL_BUTTON_LMASK;
  ASSERT_TRUE(t.translate(m, ev));
  EXPECT_EQ(ev.type, EventType::PointerMove);
  EXPECT_TRUE(ev.synthesised_from_touch);
  EXPECT_EQ(ev.button, 1);
}

TEST(SdlEvents, KeysBackTextAndLifecycle) {
  SdlEventTranslator t;
  t.set_drawable_size(540, 960);
  InputEvent ev;
  // One table row. type and key are compared only when taken is true, so in the rejected rows they
  // are mere fillers.
  struct Case {
    SDL_Event in;
    bool taken;
    EventType type;
    Key key;
  };
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  // Two bytes of UTF-8 and the terminator, well within SDL's fixed 32-byte text array.
  std::strcpy(text.text.text, "ș");
  SDL_Event resized{};
  resized.type = SDL_WINDOWEVENT;
  // The event's own size fields stay zero; the 540 by 960 expected at the end comes from
  // set_drawable_size.
  resized.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
  SDL_Event fg{};
  fg.type = SDL_APP_DIDENTERFOREGROUND;
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  const Case cases[] = {
      {key(SDL_KEYDOWN, SDLK_RETURN), true, EventType::KeyDown, Key::Enter},
      {key(SDL_KEYUP, SDLK_KP_ENTER), true, EventType::KeyUp, Key::Enter},
      {key(SDL_KEYDOWN, SDLK_BACKSPACE), true, EventType::KeyDown, Key::Backspace},
      {key(SDL_KEYDOWN, SDLK_ESCAPE), true, EventType::Back, Key::Escape},
      {key(SDL_KEYDOWN, SDLK_AC_BACK), true, EventType::Back, Key::Escape},
      {key(SDL_KEYDOWN, SDLK_ESCAPE, 1), false, EventType::Back, Key::Escape},  // auto-repeat: one back only
      {key(SDL_KEYUP, SDLK_ESCAPE), false, EventType::Back, Key::Escape},
      {key(SDL_KEYDOWN, SDLK_F7), false, EventType::KeyDown, Key::Unknown},
      {text, true, EventType::TextInput, Key::Unknown},
      {resized, true, EventType::Resized, Key::Unknown},
      {fg, true, EventType::Resumed, Key::Unknown},
      {quit, true, EventType::Quit, Key::Unknown},
  };
  // ev is shared by all rows, so a key left over from an earlier row would fail the ones that
  // expect Key::Unknown.
  for (size_t i = 0; i < std::size(cases); ++i) {
    bool taken = t.translate(cases[i].in, ev);
    EXPECT_EQ(taken, cases[i].taken) << "case " << i;
    if (!taken) continue;
    EXPECT_EQ(ev.type, cases[i].type) << "case " << i;
    EXPECT_EQ(ev.key, cases[i].key) << "case " << i;
  }
  ASSERT_TRUE(t.translate(text, ev));
  EXPECT_EQ(ev.text, "ș");
  ASSERT_TRUE(t.translate(resized, ev));
  EXPECT_EQ(ev.width, 540);
  EXPECT_EQ(ev.height, 960);
}
