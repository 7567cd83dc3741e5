#pragma once
// The lobby a social screen owns, as a node: it listens to the socket while
// the screen is in the tree, and puts the challenge popup's layer over the
// screen that carries it.
#include "engine/scene/node.hpp"
#include "lobby/lobby.hpp"

namespace zp {

class ChallengePopupLayer;

class LobbyNode : public eng::Node {
 public:
  // Adds the popup layer to `screen` (a control) when popups are on.
  LobbyNode(eng::Node& screen, bool challenge_popups);
  Lobby lobby;
  ChallengePopupLayer* popup_layer() const { return layer_; }

 protected:
  void on_enter_tree() override;
  void on_exit_tree() override;

 private:
  ChallengePopupLayer* layer_ = nullptr;
};

}  // namespace zp
