/*
 * Turns the client's account, friends, stats and version calls into HTTP requests against
 * Net::base_url(). The named calls pick method, path and JSON body and hand them to request, which
 * adds the headers, starts the transfer and returns a future at once. Transfers advance in poll,
 * which attach ties to the scene tree's frame, so nothing completes unless one of the two is used.
 * parse_response shapes the answer, and a broken transfer ends in the same ApiResponse::network()
 * as one that never started.
 */
#include "net/api.hpp"

#include "engine/net/http_client.hpp"
#include "engine/scene/scene_tree.hpp"
#include "net/net.hpp"
#include "net/session.hpp"
#include "common/json_text.hpp"

namespace zp {
namespace {

using nlohmann::json;

// The certificate path and the frame connection sit beside the HTTP client because they must last
// as long as requests are made.
struct Client {
  eng::HttpClient http;
  std::string ca_file;
  eng::ScopedConnection pump;
};
Client& client() {
  static Client c;
  return c;
}

// An already completed future, for the case where no transfer exists to complete it later.
Api::Call ready(ApiResponse r) {
  auto [promise, future] = eng::make_future<ApiResponse>();
  promise.set(std::move(r));
  return future;
}

}  // namespace

Api::Call Api::register_account(const std::string& email, const std::string& password) {
  return request("POST", "/api/auth/register", json{{"email", email}, {"password", password}});
}
Api::Call Api::login(const std::string& email, const std::string& password) {
  return request("POST", "/api/auth/login", json{{"email", email}, {"password", password}});
}
Api::Call Api::google(const std::string& id_token) {
  return request("POST", "/api/auth/google", json{{"idToken", id_token}});
}
Api::Call Api::me() { return request("GET", "/api/me"); }
Api::Call Api::set_username(const std::string& name) {
  return request("POST", "/api/me/username", json{{"username", name}});
}
Api::Call Api::username_available(const std::string& name) {
  return request("GET", "/api/username-available?u=" + encode(name));
}
Api::Call Api::patch_me(const json& fields) { return request("PATCH", "/api/me", fields); }
Api::Call Api::delete_me() { return request("DELETE", "/api/me"); }
Api::Call Api::leaderboard(const std::string& scope) {
  return request("GET", "/api/leaderboard?scope=" + encode(scope));
}
Api::Call Api::user_stats(const std::string& username) {
  // Encoding keeps the name a single path segment: "a/b" becomes "a%2Fb" instead of adding a
  // level.
  return request("GET", "/api/users/" + encode(username) + "/stats");
}
Api::Call Api::my_stats() { return request("GET", "/api/me/stats"); }
Api::Call Api::friends() { return request("GET", "/api/friends"); }
Api::Call Api::friend_request(const std::string& username) {
  return request("POST", "/api/friends", json{{"username", username}});
}
Api::Call Api::friend_accept(const std::string& username) {
  return request("POST", "/api/friends/" + encode(username) + "/accept");
}
Api::Call Api::friend_remove(const std::string& username) {
  return request("DELETE", "/api/friends/" + encode(username));
}
Api::Call Api::version(double timeout_s) { return request("GET", "/api/version", std::nullopt, timeout_s); }
Api::Call Api::logout() { return request("POST", "/api/auth/logout"); }

// Case matters: "post" goes out as GET, and so does a method outside these three.
std::string Api::method_for(std::string_view method) {
  if (method == "POST" || method == "PATCH" || method == "DELETE") return std::string(method);
  return "GET";
}

std::vector<std::string> Api::headers_for(std::string_view token, bool has_body) {
  std::vector<std::string> h{"Accept: application/json"};
  if (!token.empty()) h.push_back("Authorization: Bearer " + std::string(token));
  if (has_body) h.push_back("Content-Type: application/json");
  return h;
}

std::string Api::encode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // The unsigned type matters: as a negative char, a byte above 0x7F would make c >> 4 index
  // before the table. A UTF-8 "é" (bytes C3 A9) becomes "%C3%A9".
  for (unsigned char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The status is kept whatever the body holds. A 204 without a body gives ok and data {}; a 502
// with an HTML page gives status 502 and data {}, so error() returns its fallback.
ApiResponse Api::parse_response(bool transfer_ok, int status, std::string_view body) {
  if (!transfer_ok) return ApiResponse::network();
  ApiResponse r;
  r.status = status;
  r.ok = status >= 200 && status <= 299;
  if (!body.empty()) {
    // Invalid UTF-8 inside strings fails the parse too: the answer then has no data.
    json doc = zp::parse_json(body);
    if (!doc.is_discarded() && doc.is_object()) r.data = std::move(doc);
  }
  return r;
}

// The path is appended as given, so callers encode its variable parts first. Token and certificate
// path are read here, so changing them affects later requests only.
Api::Call Api::request(std::string_view method, std::string_view path, std::optional<json> body, double timeout_s) {
  eng::HttpRequest req;
  req.method = method_for(method);
  req.url = Net::base_url() + std::string(path);
  req.headers = headers_for(Session::instance().token, body.has_value());
  if (body) req.body = zp::dump_json(*body);
  req.timeout_s = timeout_s;
  req.ca_file = client().ca_file;
  auto [promise, future] = eng::make_future<ApiResponse>();
  // The handler carries the promise, which therefore outlives this function and is completed when
  // the transfer ends.
  const auto id = client().http.start(std::move(req), [p = promise](const eng::HttpResponse& r) mutable {
    p.set(parse_response(r.transport_ok, r.status, r.body));
  });
  // Id 0 stands for a transfer that did not start, so a completed future replaces the one made
  // above.
  if (id == 0) return ready(ApiResponse::network());
  return future;
}

void Api::poll() { client().http.poll(); }

void Api::attach(eng::SceneTree& tree) {
  client().pump = tree.process_frame.connect([](double) { poll(); });
}

std::size_t Api::in_flight() { return client().http.active(); }

void Api::set_ca_file(std::string path) { client().ca_file = std::move(path); }

// An empty `done` is allowed and the request is still sent. Without an HTTP answer it gets false
// and {"error": "network"}.
void Api::patch_lang(const std::string& lang, std::function<void(bool, const json&)> done) {
  auto call = patch_me(json{{"lang", lang}});
  call.then([done = std::move(done)](const ApiResponse& r) {
    if (done) done(r.ok, r.data);
  });
}

}  // namespace zp
