#include "net/api.hpp"

#include "engine/net/http_client.hpp"
#include "engine/scene/node.hpp"
#include "engine/scene/scene_tree.hpp"
#include "net/net_config.hpp"
#include "net/session.hpp"

namespace zp {

using nlohmann::json;

namespace {

ApiResponse network_failure() { return {false, 0, json{{"error", "network"}}}; }

// Polls the transport once a frame, whatever screen is shown.
class HttpPump final : public eng::Node {
 public:
  HttpPump() {
    set_name("ApiHttp");
    set_process_mode(eng::ProcessMode::Always);
  }

 protected:
  void process(double) override { Api::poll(); }
};

}  // namespace

eng::HttpClient& Api::http() {
  static eng::HttpClient client;
  return client;
}

void Api::attach(eng::SceneTree& tree) {
  if (tree.root().find_child("ApiHttp")) return;
  tree.root().add_child(std::make_unique<HttpPump>());
}

void Api::poll() { http().poll(); }

std::string Api::method_for(std::string_view m) {
  if (m == "POST" || m == "PATCH" || m == "DELETE") return std::string(m);
  return "GET";
}

std::string Api::percent_encode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.' || c == '~';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

ApiResponse Api::parse_response(const eng::HttpResponse& t) {
  if (!t.transport_ok) return network_failure();
  ApiResponse r;
  r.status = t.status;
  r.ok = t.status >= 200 && t.status <= 299;
  if (!t.body.empty()) {
    auto parsed = json::parse(t.body, nullptr, false);
    if (parsed.is_object()) r.data = std::move(parsed);
  }
  return r;
}

Api::Call Api::request(std::string_view method, const std::string& path, const std::optional<json>& body,
                       double timeout_s) {
  auto [promise, future] = eng::make_future<ApiResponse>();
  eng::HttpRequest req;
  req.method = method_for(method);
  req.url = Net::base_url() + path;
  req.timeout_s = timeout_s;
  req.headers.push_back("Accept: application/json");
  const std::string& token = Session::instance().token;
  if (!token.empty()) req.headers.push_back("Authorization: Bearer " + token);
  if (body) {
    req.headers.push_back("Content-Type: application/json");
    req.body = body->dump();
  }
  const auto id = http().start(std::move(req), [p = promise](const eng::HttpResponse& res) mutable {
    p.set(parse_response(res));
  });
  if (id == 0) promise.set(network_failure());
  return future;
}

Api::Call Api::register_account(const std::string& email, const std::string& password) {
  return request("POST", "/api/auth/register", json{{"email", email}, {"password", password}});
}
Api::Call Api::login(const std::string& email, const std::string& password) {
  return request("POST", "/api/auth/login", json{{"email", email}, {"password", password}});
}
Api::Call Api::google(const std::string& id_token) { return request("POST", "/api/auth/google", json{{"idToken", id_token}}); }
Api::Call Api::me() { return request("GET", "/api/me"); }
Api::Call Api::set_username(const std::string& name) { return request("POST", "/api/me/username", json{{"username", name}}); }
Api::Call Api::username_available(const std::string& name) {
  return request("GET", "/api/username-available?u=" + percent_encode(name));
}
Api::Call Api::patch_me(const json& fields) { return request("PATCH", "/api/me", fields); }
Api::Call Api::delete_me() { return request("DELETE", "/api/me"); }
Api::Call Api::leaderboard(const std::string& scope) { return request("GET", "/api/leaderboard?scope=" + percent_encode(scope)); }
Api::Call Api::user_stats(const std::string& username) {
  return request("GET", "/api/users/" + percent_encode(username) + "/stats");
}
Api::Call Api::my_stats() { return request("GET", "/api/me/stats"); }
Api::Call Api::friends() { return request("GET", "/api/friends"); }
Api::Call Api::friend_request(const std::string& username) { return request("POST", "/api/friends", json{{"username", username}}); }
Api::Call Api::friend_accept(const std::string& username) {
  return request("POST", "/api/friends/" + percent_encode(username) + "/accept");
}
Api::Call Api::friend_remove(const std::string& username) { return request("DELETE", "/api/friends/" + percent_encode(username)); }
Api::Call Api::version(double timeout_s) { return request("GET", "/api/version", std::nullopt, timeout_s); }
Api::Call Api::logout() { return request("POST", "/api/auth/logout"); }

void Api::patch_lang(const std::string& lang, std::function<void(bool, const json&)> done) {
  auto call = patch_me(json{{"lang", lang}});
  call.then([done = std::move(done)](const ApiResponse& r) {
    if (done) done(r.ok, r.data);
  });
}

}  // namespace zp
