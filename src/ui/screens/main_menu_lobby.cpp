/*
 * Listens to the socket while the node is in the tree, lets the router handle a lost session or an
 * outdated build, then passes the state on.
 */
#include "ui/screens/main_menu_lobby.hpp"

#include "net/socket.hpp"
#include "ui/nav/router.hpp"

namespace zp {

ScreenLobby::ScreenLobby(bool auto_nav, bool popups)
    : eng::Node("lobby"), auto_navigate(auto_nav), challenge_popups(popups) {}

void ScreenLobby::on_enter_tree() {
  conn_ = Socket::instance().state_changed.connect(liveness(), [this](const std::string& state) {
    on_state(state, Socket::instance().last_close_code);
  });
}

void ScreenLobby::on_exit_tree() { conn_.disconnect(); }

void ScreenLobby::on_state(const std::string& state, int close_code) {
  const eng::Liveness alive = liveness();
  if (Router::is_session_lost(state, close_code)) {
    Router::session_invalid();
  } else if (Router::is_outdated(state, close_code)) {
    Router::outdated();
  }
  // Routing may free this node, so the signal is touched only while it still lives.
  if (alive) connection_changed.emit(state);
}

}  // namespace zp
