#pragma once
// How a screen owns its lobby: one call when the screen is built. The lobby
// lives in a child node, so it listens to the socket exactly while its
// screen is in the tree and is freed with it; with challenge popups on, the
// popup layer goes over the screen and ticks the popup every frame.
//
//   lobby_ = &LobbyHost::attach(*this, {.challenge_popups = true});
//   bool go_back() { if (lobby_->close_popup()) return; ... }
#include "engine/scene/node.hpp"
#include "lobby/lobby.hpp"

namespace zp::eng {
class Control;
}

namespace zp {

class ChallengePopupLayer;

class LobbyHost : public eng::Node {
 public:
  struct Options {
    bool challenge_popups = false;
    bool auto_navigate = true;
  };

  // Adds the host (and, with popups, the popup layer) to the screen and
  // returns its lobby, which lives as long as the screen.
  static Lobby& attach(eng::Control& screen, Options options);

  explicit LobbyHost(Options options);
  Lobby& lobby() { return lobby_; }
  // The popup layer over the screen; null without popups.
  ChallengePopupLayer* popup_layer() const { return layer_; }

 protected:
  void on_enter_tree() override;
  void on_exit_tree() override;

 private:
  Lobby lobby_;
  ChallengePopupLayer* layer_ = nullptr;
};

}  // namespace zp
