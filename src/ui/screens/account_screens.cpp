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
    services.lang_sync().patch = [](const std::string& lang,
                                    std::function<void(bool, const nlohmann::json&)> done) {
      Api::patch_me(nlohmann::json{{"lang", lang}}).then([done = std::move(done)](const ApiResponse& r) {
        if (done) done(r.ok, r.data);
      });
    };
  };
}

std::unique_ptr<Services> start_game_screens(eng::SceneTree& tree, eng::SceneRegistry& registry,
                                             eng::Device& device, std::string_view screen) {
  auto services = std::make_unique<Services>(tree, registry);
  register_account_screens(registry);
  install_online_services(*services, tree, device.args());
  services->start(device);
  if (screen == "start") {
    VersionGate::check();
    if (Session::instance().is_logged_in()) Socket::instance().connect_session();
    Router::go(Router::landing());
  } else {
    Router::go(screen);
  }
  return services;
}

}  // namespace zp
