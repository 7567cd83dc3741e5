#pragma once
// Reading the server's answers leniently: a missing or mistyped value gives
// the caller's default, never an exception.
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

namespace zp {

inline std::string text_at(const nlohmann::json& obj, const char* key, std::string fallback = {}) {
  if (!obj.is_object()) return fallback;
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : fallback;
}

inline int int_at(const nlohmann::json& obj, const char* key, int fallback = 0) {
  if (!obj.is_object()) return fallback;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return fallback;
  const double v = it->get<double>();
  return std::isfinite(v) ? static_cast<int>(std::lround(v)) : fallback;
}

}  // namespace zp
