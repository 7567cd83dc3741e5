#include "rules.hpp"

#include "pitch/math/player_kit.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace zp::server {

using nlohmann::json;

std::string trim(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string check_credentials(std::string_view email, std::string_view password, bool registering) {
  const auto at = email.find('@');
  if (at == std::string_view::npos || at == 0 || email.substr(at + 1).find('.') == std::string_view::npos ||
      email.find(' ') != std::string_view::npos || email.back() == '.' || email.size() > MAX_EMAIL)
    return "invalid_email";
  // Control characters have no place in an address and would only end up in logs.
  if (std::any_of(email.begin(), email.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
    return "invalid_email";
  if (password.empty()) return "bad_credentials";
  if (registering && (password.size() < MIN_PASSWORD || password.size() > MAX_PASSWORD)) return "weak_password";
  if (!registering && password.size() > MAX_PASSWORD) return "bad_credentials";
  return {};
}

namespace {
// Matched anywhere in a name, case-insensitively: names that pose as staff or the
// robot, and the worst insults in both languages of the game.
constexpr std::array<std::string_view, 16> BANNED_WORDS = {
    "admin", "moderator", "support", "official", "zanto", "pellar", "robot", "fuck",
    "shit",  "nazi",      "hitler",  "nigger",   "cunt",  "pula",   "muie",  "curva"};
}  // namespace

std::string check_username(std::string_view name) {
  if (name.size() < 3 || name.size() > 16) return "length";
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return "chars";
  }
  const std::string lower = ascii_lower(name);
  for (auto w : BANNED_WORDS)
    if (lower.find(w) != std::string::npos) return "name_banned";
  return {};
}

// The game's own kit rules, so the server accepts exactly what the kit editor offers.
std::optional<json> validate_kit(const json& edit, const json& base) {
  auto kit = PlayerKit::validate(edit, base);
  if (!kit) return std::nullopt;
  return json(*kit);
}

json kit_with_defaults(const json& stored) { return json(PlayerKit::with_defaults(stored)); }

}  // namespace zp::server
