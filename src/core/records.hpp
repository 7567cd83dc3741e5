#pragma once
// The records of a kick: the same fields in memory and on the wire.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

namespace zp {

// Seats of a match. Offline the human is always A.
enum class Side : std::uint8_t { A, B };
std::string_view to_string(Side s);
std::optional<Side> parse_side(std::string_view s);
constexpr Side other(Side s) { return s == Side::A ? Side::B : Side::A; }

enum class Role : std::uint8_t { Shooter, Keeper };
std::string_view to_string(Role r);
std::optional<Role> parse_role(std::string_view s);

enum class Outcome : std::uint8_t { Goal, Miss, Post, SaveCatch, SaveParry, Blocked };
std::string_view to_string(Outcome o);
std::optional<Outcome> parse_outcome(std::string_view s);
constexpr bool is_save(Outcome o) { return o == Outcome::SaveCatch || o == Outcome::SaveParry; }

// Keeper zones, in the order the robot draws them from.
inline constexpr std::array<std::string_view, 6> ZONES = {"stay",      "left_low",   "left_high",
                                                          "right_low", "right_high", "center_high"};
bool is_known_zone(std::string_view zone);

struct Point2 {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const Point2&, const Point2&) = default;
};

// A rectangle in window pixels, y down.
struct ScreenRect {
  double x = 0.0;  // left
  double y = 0.0;  // top
  double w = 0.0;
  double h = 0.0;
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// The shooter's choice. aimX in metres across the goal, aimY height at the goal line.
struct ShotChoice {
  double aimX = 0.0;
  double aimY = 0.0;
  double power = 0.0;
  double curve = 0.0;
  friend bool operator==(const ShotChoice&, const ShotChoice&) = default;
};

// The keeper's choice. zone is kept as text: an unknown zone still resolves
// (side 0, low), so it must survive the trip through the record.
struct KeeperChoice {
  std::string zone = "stay";
  double intensity = 0.0;
  friend bool operator==(const KeeperChoice&, const KeeperChoice&) = default;
};

// Within what every producer of a choice keeps to (aimX -6..6, aimY 0..3.3, power
// 0..1, curve -1..1; a known zone, intensity 0..1). For checking choices from peers.
bool in_range(const ShotChoice& s);
bool in_range(const KeeperChoice& k);

// A choice of either role, or none yet.
using Choice = std::variant<std::monostate, ShotChoice, KeeperChoice>;
inline bool has_value(const Choice& c) { return !std::holds_alternative<std::monostate>(c); }

struct ShotResult {
  Outcome outcome = Outcome::Goal;
  double ballX = 0.0;
  double ballY = 0.0;
  double speed = 0.0;
  double curve = 0.0;
  double flightTime = 0.0;
  double keeperX = 0.0;
  double keeperY = 0.0;
  // Only the tutorial's demonstration sets it: the flight ends short of the goal plane.
  std::optional<double> endZ;
  friend bool operator==(const ShotResult&, const ShotResult&) = default;
};

// One kick of a shoot-out.
struct KickRecord {
  Side side = Side::A;
  bool scored = false;
  friend bool operator==(const KickRecord&, const KickRecord&) = default;
};

struct Score {
  int A = 0;
  int B = 0;
  int of(Side s) const { return s == Side::A ? A : B; }
  friend bool operator==(const Score&, const Score&) = default;
};

// One of the human's earlier choices, as the hard robot reads them.
struct HistoryEntry {
  Role role = Role::Shooter;
  std::optional<ShotChoice> shot;
  std::optional<KeeperChoice> keeper;
  friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

// JSON with the wire keys. from_json throws nlohmann::json::exception (or
// std::invalid_argument for values out of the record's domain) on bad input.
void to_json(nlohmann::json& j, const ShotChoice& v);
void from_json(const nlohmann::json& j, ShotChoice& v);
void to_json(nlohmann::json& j, const KeeperChoice& v);
void from_json(const nlohmann::json& j, KeeperChoice& v);
void to_json(nlohmann::json& j, const ShotResult& v);
void from_json(const nlohmann::json& j, ShotResult& v);
void to_json(nlohmann::json& j, const KickRecord& v);
void from_json(const nlohmann::json& j, KickRecord& v);
void to_json(nlohmann::json& j, const Score& v);
void from_json(const nlohmann::json& j, Score& v);
void to_json(nlohmann::json& j, const HistoryEntry& v);
void from_json(const nlohmann::json& j, HistoryEntry& v);
// An empty choice is the empty object {}.
void choice_to_json(nlohmann::json& j, const Choice& v);
Choice choice_from_json(const nlohmann::json& j);

}  // namespace zp
