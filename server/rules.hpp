#pragma once
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace zp::server {

// The same checks as the game's login screen, so both give the same codes.
inline constexpr std::size_t MIN_PASSWORD = 8;
inline constexpr std::size_t MAX_PASSWORD = 128;
inline constexpr std::size_t MAX_EMAIL = 120;

std::string trim(std::string_view s);
std::string ascii_lower(std::string_view s);

// "" when fine, else "invalid_email" / "bad_credentials" / "weak_password".
std::string check_credentials(std::string_view email_trimmed, std::string_view password, bool registering);

// "" when fine, else "length" / "chars" / "name_banned".
std::string check_username(std::string_view name);

// Applies a kit edit to the stored kit with the game's own kit rules; nullopt when the
// edit is refused. `base` may be null (no kit stored yet).
std::optional<nlohmann::json> validate_kit(const nlohmann::json& edit, const nlohmann::json& base);
// A stored kit completed with defaults, as the game reads it.
nlohmann::json kit_with_defaults(const nlohmann::json& stored);

}  // namespace zp::server
