#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zp::eng {
class Device;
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

// The game's services on the program's tree, then a first screen through the
// router: a screen name, or "start" for where the stored session lands (a
// stand-in for the start-up screen: it starts the version check and
// connects the socket of a logged-in player).
std::unique_ptr<Services> start_game_screens(eng::SceneTree& tree, eng::SceneRegistry& registry, eng::Device& device,
                                             std::string_view screen);

}  // namespace zp
