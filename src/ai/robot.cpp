/*
 * Picks the robot's shot or dive from its level, draws of its own generator and, above easy, the
 * human's past choices. A hard shot reads the human's dives, while medium and hard dives read the
 * human's shots; easy ignores the history. The choices share one generator, so the number and
 * order of draws shape each later choice, and adding or moving a draw changes what a given seed
 * plays.
 */
#include "ai/robot.hpp"

#include <algorithm>
#include <cmath>

namespace zp {

namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// Points into the entry itself, so the result lasts only as long as the history it came from.
const ShotChoice* human_shot(const HistoryEntry& e) { return e.role == Role::Shooter && e.shot ? &*e.shot : nullptr; }
const KeeperChoice* human_dive(const HistoryEntry& e) {
  return e.role == Role::Keeper && e.keeper ? &*e.keeper : nullptr;
}

ShotChoice clamp_shot(ShotChoice s) {
  s.aimX = std::clamp(s.aimX, -6.0, 6.0);
  s.aimY = std::clamp(s.aimY, 0.0, 3.3);
  s.power = std::clamp(s.power, 0.0, 1.0);
  s.curve = std::clamp(s.curve, -1.0, 1.0);
  return s;
}

KeeperChoice dive(std::string_view side, bool high, double intensity) {
  KeeperChoice k;
  k.zone.assign(side);
  k.zone += high ? "_high" : "_low";
  k.intensity = intensity;
  return k;
}

}  // namespace

RobotLevel parse_robot_level(std::string_view s) {
  if (s == "easy") return RobotLevel::Easy;
  if (s == "medium") return RobotLevel::Medium;
  return RobotLevel::Hard;
}

std::string_view to_string(RobotLevel l) {
  switch (l) {
    case RobotLevel::Easy: return "easy";
    case RobotLevel::Medium: return "medium";
    case RobotLevel::Hard: break;
  }
  return "hard";
}

Robot::Robot(std::string_view level, std::int64_t seed)
    : Robot(parse_robot_level(level), seed, Balance::load_default()) {}

// The table is copied into the robot, so the caller's may go away afterwards.
Robot::Robot(RobotLevel level, std::int64_t seed, const BalanceTable& table)
    : level_(level), rng_(seed), table_(table) {}

ShotChoice Robot::choose_shot(std::span<const HistoryEntry> history) {
  ShotChoice s;
  switch (level_) {
    case RobotLevel::Easy:
      s.aimX = u(-3.66, 3.66);
      // The wobble can push the aim past the drawn range: a height of 0.2 less 0.8 is -0.6, which
      // clamp_shot lifts to 0.
      s.aimX += u(-0.8, 0.8);
      s.aimY = u(0.2, 2.3);
      s.aimY += u(-0.8, 0.8);
      s.power = u(0.2, 0.6);
      s.curve = u(-0.2, 0.2);
      break;
    case RobotLevel::Medium:
      if (chance(0.6)) {
        const double side = chance(0.5) ? -1.0 : 1.0;
        s.aimX = side * u(2.6, 3.2);
        s.aimY = chance(0.5) ? 0.5 : 1.9;
      } else {
        s.aimX = u(-2.5, 2.5);
        s.aimY = u(0.4, 2.0);
      }
      s.power = u(0.5, 0.8);
      s.curve = u(-0.3, 0.3);
      break;
    case RobotLevel::Hard: {
      int left = 0, right = 0, high = 0, dives = 0;
      for (const auto& e : history) {
        const KeeperChoice* k = human_dive(e);
        if (!k) continue;
        ++dives;
        if (starts_with(k->zone, "left_")) ++left;
        if (starts_with(k->zone, "right_")) ++right;
        if (ends_with(k->zone, "_high")) ++high;
      }
      double side;
      // Shoots away from the side the human dives to more; negative aimX is left, as in
      // preferred_side.
      if (left > right) side = 1.0;
      else if (right > left) side = -1.0;
      else side = chance(0.5) ? -1.0 : 1.0;
      // High only if fewer than half the dives were high: 1 of 3 gives 2 < 3, so high; 1 of 2
      // gives 2 < 2, so low.
      const bool go_high = dives > 0 ? 2 * high < dives : chance(0.5);
      s.aimX = side * u(2.9, 3.3);
      s.aimY = go_high ? 1.9 : 0.45;
      s.power = u(0.6, 0.8);
      s.curve = u(-0.3, 0.3);
      break;
    }
  }
  return clamp_shot(s);
}

KeeperChoice Robot::random_keeper() {
  KeeperChoice k;
  // The cast truncates, so a draw of 0.5 gives index 3; draws must stay below 1 to keep the index
  // at 5 or less.
  k.zone.assign(ZONES[static_cast<std::size_t>(rng_.next() * 6.0)]);
  k.intensity = u(0.3, 1.0);
  return k;
}

std::string_view Robot::preferred_side(std::span<const HistoryEntry> history) {
  int shots = 0, left = 0;
  for (const auto& e : history) {
    const ShotChoice* s = human_shot(e);
    if (!s) continue;
    ++shots;
    if (s->aimX < 0.0) ++left;
  }
  // Doubling avoids fractions; an even split, or no shots at all, is settled by a coin toss.
  if (2 * left == shots) return chance(0.5) ? "left" : "right";
  return 2 * left > shots ? "left" : "right";
}

KeeperChoice Robot::choose_keeper(std::span<const HistoryEntry> history) {
  const bool has_shots = std::any_of(history.begin(), history.end(), [](const auto& e) { return human_shot(e); });
  switch (level_) {
    case RobotLevel::Easy: return random_keeper();
    case RobotLevel::Medium:
      // Without shots the test stops before chance, so no draw is spent on it.
      if (has_shots && chance(0.55)) {
        const std::string_view side = preferred_side(history);
        const bool high = chance(0.5);
        return dive(side, high, u(0.5, 1.0));
      }
      return random_keeper();
    case RobotLevel::Hard:
      if (has_shots && chance(0.7)) {
        const std::string_view side = preferred_side(history);
        double height = 0.0, width = 0.0;
        int n = 0;
        for (const auto& e : history) {
          if (const ShotChoice* s = human_shot(e)) {
            height += s->aimY;
            width += std::abs(s->aimX);
            ++n;
          }
        }
        // has_shots used the same human_shot test, so n is at least 1 here.
        height /= n;
        width /= n;
        // A mean width at diveNear gives 0, at diveFar 1, and halfway between them 0.5.
        const double intensity = std::clamp((width - table_.diveNear) / (table_.diveFar - table_.diveNear), 0.0, 1.0);
        return dive(side, height > 1.2, intensity);
      }
      return random_keeper();
  }
  return random_keeper();
}

}  // namespace zp
