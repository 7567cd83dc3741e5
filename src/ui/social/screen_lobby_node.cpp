/*
 * Ties a lobby to the scene tree, calling enter() and leave() as the node comes and goes; the
 * optional popup layer is a child of the screen, not of this node.
 */
#include "ui/social/screen_lobby_node.hpp"

#include <memory>

#include "ui/challenge/challenge_popup_view.hpp"

namespace zp {

LobbyNode::LobbyNode(eng::Node& screen, bool challenge_popups) : eng::Node("lobby") {
  lobby.challenge_popups = challenge_popups;
  if (challenge_popups) layer_ = screen.make_child<ChallengePopupLayer>(lobby);
}

void LobbyNode::on_enter_tree() { lobby.enter(); }
void LobbyNode::on_exit_tree() { lobby.leave(); }

}  // namespace zp
