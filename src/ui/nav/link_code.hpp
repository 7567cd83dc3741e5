#pragma once
// A screen that takes a room code from a link while it is shown (the room
// screen). The deep-link receiver hands a new code to it directly.
namespace zp {

class LinkCodeTaker {
 public:
  virtual ~LinkCodeTaker() = default;
  // Takes a pending link code when the screen can use it now.
  virtual bool offer_link_code() = 0;
};

// What the deep-link receiver does with a code it kept: nothing before the
// first screen; the room screen takes it; the main menu routes to "menu",
// which the router turns into the room screen; elsewhere it stays pending.
void deliver_link_code();

}  // namespace zp
