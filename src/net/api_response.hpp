#pragma once
#include <nlohmann/json.hpp>

namespace zp {

// The result of every REST call. `data` is always a JSON object; with no HTTP
// answer (status 0) it is exactly {"error": "network"}.
struct ApiResponse {
  bool ok = false;
  int status = 0;
  nlohmann::json data = nlohmann::json::object();

  static ApiResponse network() { return {false, 0, nlohmann::json{{"error", "network"}}}; }

  // data[key] when it is text, else `fallback`.
  std::string text(const char* key, std::string fallback = {}) const {
    auto it = data.find(key);
    return it != data.end() && it->is_string() ? it->get<std::string>() : fallback;
  }
  // The server's error code; `fallback` when the answer has none.
  std::string error(std::string fallback = {}) const { return text("error", std::move(fallback)); }
};

}  // namespace zp
