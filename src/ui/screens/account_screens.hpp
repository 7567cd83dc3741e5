#pragma once
#include <string>
#include <vector>

namespace zp::eng {
class SceneRegistry;
class SceneTree;
}  // namespace zp::eng

namespace zp {

class Services;

// Registers the login and username screens under their scene paths; call
// before the stand-in screens fill the rest of the table.
void register_account_screens(eng::SceneRegistry& registry);

// Plugs the online services into the shell: the server address from the
// program's arguments, the REST client and the socket on the tree's frame,
// the router's socket and version hooks, the language sync's REST call and
// the settings' version name. Call before services.start().
void install_online_services(Services& services, eng::SceneTree& tree, const std::vector<std::string>& args);

}  // namespace zp
