#include "ui/challenge/lobby_host.hpp"

#include "engine/scene/scene_tree.hpp"
#include "engine/ui/control.hpp"
#include "ui/challenge/challenge_popup_view.hpp"

namespace zp {

LobbyHost::LobbyHost(Options options) : eng::Node("lobby") {
  lobby_.auto_navigate = options.auto_navigate;
  lobby_.challenge_popups = options.challenge_popups;
}

Lobby& LobbyHost::attach(eng::Control& screen, Options options) {
  auto* host = screen.make_child<LobbyHost>(options);
  if (options.challenge_popups) host->layer_ = screen.make_child<ChallengePopupLayer>(host->lobby_);
  return host->lobby_;
}

void LobbyHost::on_enter_tree() {
  lobby_.enter(false);
  // The outdated check may route, and no screen may change while one is being
  // put in the tree: it runs at the end of this frame.
  eng::SceneTree* t = tree();
  if (!t) return;
  t->call_deferred([this, alive = liveness()] {
    if (alive && inside_tree()) lobby_.check_outdated();
  });
}

void LobbyHost::on_exit_tree() { lobby_.leave(); }

}  // namespace zp
