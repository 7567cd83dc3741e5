#pragma once
// What the menu screens (and start-up) take from the lobby: the socket's
// state changes, and the app-wide actions of a lost session (4401) and an
// outdated build (4426). The online lobby, with challenge popups and match
// starts, replaces it where screens create it.
#include <string>

#include "engine/scene/node.hpp"
#include "engine/scene/signal.hpp"

namespace zp {

class ScreenLobby : public eng::Node {
 public:
  explicit ScreenLobby(bool auto_navigate = true, bool challenge_popups = true);

  bool auto_navigate;
  bool challenge_popups;
  // Whether a match is being entered (a match start, or a greeting with a
  // match to resume).
  bool entering_match() const { return entering_; }
  // Set by the online match code when it prepares a match to enter.
  void set_entering_match(bool on) { entering_ = on; }
  bool has_popup() const { return false; }
  void close_popup() {}

  // The socket's new state, after the close actions ran.
  eng::Signal<const std::string&> connection_changed;

  // One state change as the socket reports it (tests call it directly).
  void on_state(const std::string& state, int close_code);

 protected:
  void on_enter_tree() override;
  void on_exit_tree() override;

 private:
  bool entering_ = false;
  eng::ScopedConnection conn_;
};

}  // namespace zp
