#pragma once
#include "engine/scene/task.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zp::eng {
class HttpClient;
class SceneTree;
struct HttpResponse;
}  // namespace zp::eng

namespace zp {

// The result of every REST call: `ok` for a 2xx status; status 0 and
// data {"error": "network"} when no HTTP answer came; data is the body when it is a
// JSON object, else empty.
struct ApiResponse {
  bool ok = false;
  int status = 0;
  nlohmann::json data = nlohmann::json::object();
};

// Every REST call of the game. Each returns a future that always completes, on the
// main loop, with an ApiResponse; failures are values, never exceptions.
class Api {
 public:
  static constexpr double TIMEOUT_S = 15.0;
  using Call = eng::Future<ApiResponse>;

  static Call register_account(const std::string& email, const std::string& password);
  static Call login(const std::string& email, const std::string& password);
  static Call google(const std::string& id_token);
  static Call me();
  static Call set_username(const std::string& name);
  static Call username_available(const std::string& name);
  static Call patch_me(const nlohmann::json& fields);
  static Call delete_me();
  static Call leaderboard(const std::string& scope);
  static Call user_stats(const std::string& username);
  static Call my_stats();
  static Call friends();
  static Call friend_request(const std::string& username);
  static Call friend_accept(const std::string& username);
  static Call friend_remove(const std::string& username);
  static Call version(double timeout_s = TIMEOUT_S);
  static Call logout();

  // patch_me({"lang": lang}) in the shape the settings' language sync plugs in:
  // `done` gets the answer's ok and data on the main loop.
  static void patch_lang(const std::string& lang, std::function<void(bool ok, const nlohmann::json& data)> done);

  // The token is read now, before anything waits: a call made just before the session
  // is cleared still carries it.
  static Call request(std::string_view method, const std::string& path,
                      const std::optional<nlohmann::json>& body = std::nullopt, double timeout_s = TIMEOUT_S);

  static std::string method_for(std::string_view method);
  static ApiResponse parse_response(const eng::HttpResponse& transfer);
  // Every byte but ASCII letters, digits and "-_.~" as %XX.
  static std::string percent_encode(std::string_view text);

  // The transport. attach() puts a node on the tree's root that polls it every frame,
  // so a request outlives the screen that started it.
  static eng::HttpClient& http();
  static void attach(eng::SceneTree& tree);
  static void poll();
};

}  // namespace zp
