/*
 * Supplies factories for the account screens and joins the shell to the network code, setting up
 * address, REST client and socket before handing out the callbacks that use them.
 */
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
  // Read at each call, so a block that arrives after installation is still seen.
  h.version_blocked = [] { return VersionGate::blocked; };
  h.force_block = [] { VersionGate::force_block(); };
  Settings::set_app_version_source([] { return VersionGate::current_name(); });
  // Runs later, when start_net is called; services is captured by reference and must still exist
  // then.
  services.start_net = [&services] { services.lang_sync().patch = &Api::patch_lang; };
}

}  // namespace zp
