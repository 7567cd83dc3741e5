/*
 * Feeds hand-made touch and mouse events, each with a time, into a SwipeCapture and checks which
 * of them start, extend, finish or leave alone a stroke. A press starts the stroke, moves add
 * points, and the matching release hands back the points with their times and leaves the capture
 * empty. The last test needs no stroke: it calls the static checks for presses near a button and
 * for accepting a keeper choice.
 */
#include <gtest/gtest.h>

#include "input/swipe_capture.hpp"

namespace {

using zp::InputEvent;
using Dev = InputEvent::Device;
using Act = InputEvent::Action;

InputEvent touch(Act a, double x, double y, int finger = 0) {
  InputEvent e;
  e.device = Dev::Touch;
  e.action = a;
  e.finger = finger;
  e.pos = {x, y};
  return e;
}
InputEvent mouse(Act a, double x, double y, int button = InputEvent::LEFT_BUTTON, bool synthesised_from_touch = false) {
  InputEvent e;
  e.device = Dev::Mouse;
  e.action = a;
  // Moves carry button 0, so the capture has to tie them to the stroke already running rather than
  // to a held button.
  e.button = a == Act::Move ? 0 : button;
  e.synthesised_from_touch = synthesised_from_touch;
  e.pos = {x, y};
  return e;
}

TEST(SwipeCapture, TouchStrokeOfTheFirstFinger) {
  zp::SwipeCapture cap;
  EXPECT_FALSE(cap.feed(touch(Act::Move, 5, 5), 0)) << "moves before a press are ignored";
  EXPECT_FALSE(cap.feed(touch(Act::Release, 5, 5), 0));
  EXPECT_FALSE(cap.feed(touch(Act::Press, 100, 800), 10));
  EXPECT_TRUE(cap.active());
  EXPECT_FALSE(cap.feed(touch(Act::Move, 110, 700), 20));
  // A second finger neither moves nor ends the stroke.
  EXPECT_FALSE(cap.feed(touch(Act::Press, 400, 400, 1), 25));
  EXPECT_FALSE(cap.feed(touch(Act::Move, 410, 300, 1), 26));
  EXPECT_FALSE(cap.feed(touch(Act::Release, 410, 300, 1), 27));
  // Still two points, the press and the first finger's move; the three events of finger 1 left no
  // trace.
  EXPECT_EQ(cap.points().size(), 2u);
  auto done = cap.feed(touch(Act::Release, 120, 600), 30);
  ASSERT_TRUE(done);
  // The release adds its own position as the last point, and the times come back exactly as they
  // were fed.
  EXPECT_EQ(done->points, (std::vector<zp::Point2>{{100, 800}, {110, 700}, {120, 600}}));
  EXPECT_EQ(done->times, (std::vector<double>{10, 20, 30}));
  EXPECT_FALSE(cap.active());
  EXPECT_TRUE(cap.points().empty());
}

TEST(SwipeCapture, MouseLeftButtonOnlyAndNeverSynthesised) {
  zp::SwipeCapture cap;
  EXPECT_FALSE(cap.feed(mouse(Act::Press, 1, 1, 3), 0));
  EXPECT_FALSE(cap.active()) << "right button";
  EXPECT_FALSE(cap.feed(mouse(Act::Press, 1, 1, InputEvent::LEFT_BUTTON, true), 0));
  EXPECT_FALSE(cap.active()) << "made up from a touch";
  cap.feed(mouse(Act::Press, 10, 10), 0);
  cap.feed(mouse(Act::Move, 20, 20, 0, true), 1);
  cap.feed(mouse(Act::Move, 30, 30), 2);
  EXPECT_FALSE(cap.feed(mouse(Act::Release, 30, 30, 2), 3)) << "middle button release";
  auto done = cap.feed(mouse(Act::Release, 40, 40), 4);
  ASSERT_TRUE(done);
  // Three points are (10, 10), (30, 30) and (40, 40); the synthesised move to (20, 20) was dropped
  // in mid-stroke.
  EXPECT_EQ(done->points.size(), 3u);
  EXPECT_EQ(done->times.back(), 4);
  InputEvent other;
  EXPECT_FALSE(cap.feed(other, 5));
}

TEST(SwipeCapture, PressRestartsAndResetEnds) {
  zp::SwipeCapture cap;
  cap.feed(touch(Act::Press, 0, 0), 0);
  cap.feed(touch(Act::Move, 0, 10), 1);
  cap.feed(touch(Act::Press, 50, 50), 2);
  // The second press throws away the two points collected so far instead of joining the strokes.
  EXPECT_EQ(cap.points(), (std::vector<zp::Point2>{{50, 50}}));
  cap.reset();
  EXPECT_FALSE(cap.active());
  EXPECT_FALSE(cap.feed(touch(Act::Release, 50, 0), 3));
}

TEST(SwipeCapture, ProtectedButtonsAndStrayTaps) {
  const zp::ScreenRect ready{400, 800, 100, 60};
  // The rectangle spans x 400 to 500 and y 800 to 860. The blocked zone reaches 48 px further with
  // its edge included: 400 - 48 = 352 is blocked, 351 is not, and (548, 908) is the far corner.
  EXPECT_TRUE(zp::SwipeCapture::press_blocked({352, 800}, ready, true));
  EXPECT_TRUE(zp::SwipeCapture::press_blocked({548, 908}, ready, true));
  EXPECT_FALSE(zp::SwipeCapture::press_blocked({351, 800}, ready, true));
  EXPECT_FALSE(zp::SwipeCapture::press_blocked({450, 830}, ready, false)) << "hidden button";
  EXPECT_TRUE(zp::SwipeCapture::keeper_input_accepted({"stay", 0.0}, false));
  // With the flag set, only the pair of "stay" and zero intensity is refused here; another zone or
  // some intensity gets through.
  EXPECT_FALSE(zp::SwipeCapture::keeper_input_accepted({"stay", 0.0}, true));
  EXPECT_TRUE(zp::SwipeCapture::keeper_input_accepted({"stay", 0.2}, true));
  EXPECT_TRUE(zp::SwipeCapture::keeper_input_accepted({"left_low", 0.0}, true));
}

}  // namespace
