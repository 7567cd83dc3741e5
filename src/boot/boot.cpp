#include "boot/boot.hpp"

#include <algorithm>

#include "engine/scene/scene_tree.hpp"
#include "engine/ui/widgets.hpp"
#include "i18n/tr.hpp"
#include "net/session.hpp"
#include "net/socket.hpp"
#include "net/version_gate.hpp"
#include "settings/settings.hpp"
#include "ui/kit/loading_ring.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/nav/handover.hpp"
#include "ui/nav/router.hpp"
#include "ui/challenge/lobby_host.hpp"

namespace zp {

std::string Boot::destination(bool entering, std::string_view landing, bool blocked) {
  if (blocked) return "update";
  if (entering) return "match";
  return std::string(landing);
}

Boot::Boot() : Screen("boot") {
  start_version_check = [] { VersionGate::check(); };
  version_checked = [] { return VersionGate::checked; };
  version_blocked = [] { return VersionGate::blocked; };
  me_call = [] { return Api::me(); };
  connect_socket = [] { Socket::instance().connect_session(); };
  disconnect_socket = [] { Socket::instance().disconnect_session(); };
  socket_state = [] { return Socket::instance().state; };

  UiKit::backdrop(*this);
  // A quick start shows no spinner: ring and text fade in late.
  ring_ = make_child<LoadingRing>();
  ring_->set_anchors(0.5f, 1, 0.5f, 1);
  ring_->set_offsets(-70, -420, 70, -280);
  status_ = add(UiKit::label(tr("common.loading"), 38, UiKit::MUTED));
  status_->set_anchors(0, 1, 1, 1);
  status_->set_offsets(60, -260, -60, -190);
  ring_->set_opacity(0);
  status_->set_opacity(0);
}

Boot::~Boot() = default;

void Boot::process(double dt) {
  shown_for_ += dt;
  const float a = float(std::clamp((shown_for_ - RING_DELAY_S) / RING_FADE_S, 0.0, 1.0));
  ring_->set_opacity(a);
  status_->set_opacity(a);
}

void Boot::on_ready() {
  if (eng::SceneTree* t = tree()) t->start(run(), this);
}

eng::Task Boot::run() {
  const eng::Liveness alive = liveness();
  eng::SceneTree* t = tree();
  co_await t->frames(1);
  if (!alive) co_return;

  start_version_check();
  // Developer hook: screen=NAME opens that screen of the router's table at
  // once; screen=start (or none) is the normal start-up.
  // It waits for the version check, so the banner and the block show as at a real start.
  if (std::string dev = UiKit::debug_arg("screen"); !Router::scene_path(dev).empty()) {
    while (!version_checked()) {
      co_await t->frames(1);
      if (!alive) co_return;
    }
    done_ = true;
    route(dev);
    co_return;
  }
  Session& session = Session::instance();
  if (!session.is_logged_in()) {
    done_ = true;
    route("login");
    co_return;
  }

  // Catches the greeting (the user record, a match to resume) and a match
  // start without navigating by itself.
  lobby_ = &LobbyHost::attach(*this, {.challenge_popups = false, .auto_navigate = false});
  connect_socket();

  ApiResponse me = co_await me_call();
  if (!alive) co_return;
  if (me.status == 401) {
    MatchHandOver::clear_pending();
    done_ = true;
    Router::session_invalid();
    co_return;
  }
  if (auto u = me.data.find("user"); me.ok && u != me.data.end() && u->is_object()) {
    session.set_login(session.token, *u);
    Settings::instance().sync_lang_to_server();
  }

  // The wait ends early only for a match to enter or a socket gone offline.
  waited_ = 0;
  while (Router::route() == "menu" && !lobby_->is_entering() && socket_state() != "offline" && waited_ < HELLO_WAIT_S) {
    co_await t->frames(1);
    if (!alive) co_return;
    waited_ += t->real_delta();
  }

  while (!version_checked()) {
    co_await t->frames(1);
    if (!alive) co_return;
  }
  // The lobby may have run the lost-session or outdated action meanwhile.
  if (t->current_scene() != this) co_return;

  const bool blocked = version_blocked();
  if (blocked) disconnect_socket();
  done_ = true;
  route(destination(lobby_->is_entering(), Router::landing(), blocked));
}

}  // namespace zp
