#include "ui/screens/account_screens.hpp"

#include <memory>

#include "engine/device/device.hpp"
#include "engine/scene/scene_registry.hpp"
#include "net/api.hpp"
#include "net/net.hpp"
#include "net/session.hpp"
#include "net/socket.hpp"
#include "net/version_gate.hpp"
#include "settings/settings.hpp"
#include "ui/nav/router.hpp"
#include "ui/nav/services.hpp"
#include "ui/screens/login_screen.hpp"
#include "ui/screens/username_screen.hpp"

namespace zp {

void register_account_screens(eng::SceneRegistry& registry) {
  registry.add("scenes/ui/login", [] { return std::make_unique<LoginScreen>(); });
  registry.add("scenes/ui/username", [] { return std::make_unique<UsernameScreen>(); });
}

void install_online_services(Services& services, eng::SceneTree& tree, const std::vector<std::string>& args) {
  Net::set_args(args);
  Net::reset();
  Api::attach(tree);
  Socket::instance().attach(tree);
  Router::Hooks& h = Router::hooks();
  h.disconnect_socket = [] { Socket::instance().disconnect_session(); };
  h.version_blocked = [] { return VersionGate::blocked; };
  h.force_block = [] { VersionGate::force_block(); };
  Settings::set_app_version_source([] { return VersionGate::current_name(); });
  services.start_net = [&services] {
    services.lang_sync().patch = &Api::patch_lang;
  };
}

std::unique_ptr<Services> start_game_screens(eng::SceneTree& tree, eng::SceneRegistry& registry,
                                             eng::Device& device, std::string_view screen) {
  auto services = std::make_unique<Services>(tree, registry);
  register_account_screens(registry);
  install_online_services(*services, tree, device.args());
  services->start(device);
  // Close codes that end a session or a build act wherever the player is.
  static eng::ScopedConnection close_codes;
  close_codes = Socket::instance().state_changed.connect([](const std::string& state) {
    const int code = Socket::instance().last_close_code;
    if (Router::is_session_lost(state, code))
      Router::session_invalid();
    else if (Router::is_outdated(state, code))
      Router::outdated();
  });
  if (screen == "start") {
    VersionGate::check();
    if (Session::instance().is_logged_in()) {
      Socket::instance().connect_session();
      // A fresh user record; a token the server no longer knows ends on the login screen.
      Api::me().then([](const ApiResponse& r) {
        if (r.status == 401) {
          Router::session_invalid();
          return;
        }
        auto user = r.data.find("user");
        if (r.ok && user != r.data.end() && user->is_object() && Session::instance().is_logged_in())
          Session::instance().set_login(Session::instance().token, *user);
      });
    }
    Router::go(Router::landing());
  } else {
    Router::go(screen);
  }
  return services;
}

}  // namespace zp
