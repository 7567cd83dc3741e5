#pragma once
#include "engine/backend/events.hpp"

namespace zp {

// Turns the system back request (Android back button or gesture, Escape on
// a desktop) into the router's back action.
class BackKey {
 public:
  // True when the event was the back request and was handled.
  bool on_event(const eng::InputEvent& e);
  void on_back_request();
  int handled() const { return handled_; }

 private:
  int handled_ = 0;
};

}  // namespace zp
