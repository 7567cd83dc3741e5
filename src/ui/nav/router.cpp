/*
 * Turns a wanted screen name into a scene path and hands it to SceneLoader. go sends the name
 * through resolve, where the version gate comes before the pending room code, and then looks it up
 * in the table. landing only picks a name from the session and settings; it does not navigate.
 * Other services are reached through hooks, each of which may be empty and is tested before its
 * call.
 */
#include "ui/nav/router.hpp"

#include <nlohmann/json.hpp>

#include "engine/scene/node.hpp"
#include "net/session.hpp"
#include "settings/settings.hpp"
#include "ui/nav/scene_loader.hpp"
#include "ui/nav/screen.hpp"

namespace zp {

Router::Hooks& Router::hooks() {
  static Hooks h;
  return h;
}

std::string_view Router::scene_path(std::string_view name) {
  for (const auto& e : SCENES)
    if (e.name == name) return e.path;
  return {};
}

std::string_view Router::screen_of(std::string_view path) {
  for (const auto& e : SCENES)
    if (e.path == path) return e.name;
  return {};
}

std::string_view Router::back_action(std::string_view name) {
  if (name == "login" || name == "update") return "quit";
  for (std::string_view s : {"menu", "username", "search", "room", "settings", "profile", "match", "leaderboard",
                             "stats", "friends", "tutorial"})
    if (s == name) return "screen";
  // Names not listed end here, including the empty one screen_of gives for an unknown path.
  return "ignore";
}

std::string Router::route_for(std::string_view token, const nlohmann::json& user) {
  if (token.empty()) return "login";
  if (!user.is_object()) return "username";
  auto it = user.find("username");
  // A missing, non-string or empty username all lead to the username screen.
  if (it == user.end() || !it->is_string() || it->get<std::string>().empty()) return "username";
  return "menu";
}

std::string Router::route() {
  const Session& s = Session::instance();
  return route_for(s.token, s.user);
}

std::string Router::landing_for(std::string_view route, bool tutorial_done) {
  // Only the menu is replaced, so login and username still come before the tutorial.
  if (route == "menu" && !tutorial_done) return "tutorial";
  return std::string(route);
}

std::string Router::landing() { return landing_for(route(), Settings::instance().tutorial_done()); }

std::string Router::gate(std::string_view name, bool blocked) {
  // Match and tutorial stay reachable while blocked.
  if (blocked && name != "match" && name != "tutorial" && name != "update") return "update";
  return std::string(name);
}

std::string Router::redirect(std::string_view name, std::string_view pending_code) {
  if (name == "menu" && !pending_code.empty()) return "room";
  return std::string(name);
}

std::string Router::resolve(std::string_view name) {
  const Hooks& h = hooks();
  std::string gated = gate(name, h.version_blocked && h.version_blocked());
  // When the gate changes the name, the pending code is not even read.
  if (gated != name) return gated;
  return redirect(gated, h.pending_room_code ? h.pending_room_code() : std::string());
}

void Router::go(std::string_view name) {
  SceneLoader* loader = SceneLoader::instance();
  if (!loader) return;
  // The view points into the static table, so it outlives the temporary string from resolve.
  std::string_view path = scene_path(resolve(name));
  if (path.empty()) return;  // not a screen of the table
  loader->go_to(path);
}

void Router::back() {
  SceneLoader* loader = SceneLoader::instance();
  eng::Node* cur = loader ? loader->current_scene() : nullptr;
  if (!cur) return;
  // The scene's node name is looked up as a path, so a root node must carry its table path for
  // back to work.
  std::string_view action = back_action(screen_of(cur->name()));
  if (action == "quit") {
    if (hooks().quit) hooks().quit();
  } else if (action == "screen") {
    auto* screen = dynamic_cast<Screen*>(cur);
    // A screen without a go_back handler leaves the request without effect.
    if (screen && screen->has_go_back()) screen->go_back();
  }
}

void Router::session_invalid() {
  if (hooks().disconnect_socket) hooks().disconnect_socket();
  Session::instance().clear();
  go("login");
}

void Router::outdated() {
  if (hooks().disconnect_socket) hooks().disconnect_socket();
  if (hooks().force_block) hooks().force_block();
  go("update");
}

bool Router::is_session_lost(std::string_view socket_state, int close_code) {
  // Both must match: going offline with another close code does not count as a lost session.
  return socket_state == "offline" && close_code == CLOSE_SESSION_LOST;
}

bool Router::is_outdated(std::string_view socket_state, int close_code) {
  return socket_state == "outdated" && close_code == CLOSE_OUTDATED;
}

}  // namespace zp
