#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/scene/task.hpp"
#include "net/api_response.hpp"

namespace zp::eng {
class SceneTree;
}

namespace zp {

// Every REST call of the client. Each completes with an ApiResponse on the
// main loop, failures included; nothing throws and nothing is retried.
class Api {
 public:
  Api() = delete;
  using Call = eng::Future<ApiResponse>;

  static constexpr double TIMEOUT_S = 15.0;

  // `register` is a reserved word in C++.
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

  // One request to Net's base URL + path, with the session's token when there
  // is one. Everything up to the transfer's start happens before it returns.
  static Call request(std::string_view method, std::string_view path, std::optional<nlohmann::json> body = std::nullopt,
                      double timeout_s = TIMEOUT_S);
  static std::string method_for(std::string_view method);
  static ApiResponse parse_response(bool transfer_ok, int status, std::string_view body);
  // The request headers, in the order they are sent.
  static std::vector<std::string> headers_for(std::string_view token, bool has_body);
  // Every byte but ASCII letters, digits and "-_.~" as %XX.
  static std::string encode(std::string_view text);

  // The transfers advance only here: once a frame.
  static void poll();
  // Polls from the tree's frame, for the whole run.
  static void attach(eng::SceneTree& tree);
  static std::size_t in_flight();
  // Extra trusted root certificate (PEM file) for a private server; "" for none.
  static void set_ca_file(std::string path);
};

}  // namespace zp
