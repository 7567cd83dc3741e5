#pragma once
#include <cstdint>

#include "core/balance.hpp"
#include "core/records.hpp"

namespace zp {

// Resolution of one penalty kick, pure: the same inputs always give the same result.
class Resolve {
 public:
  static constexpr double GOAL_HALF_WIDTH = 3.66;
  static constexpr double GOAL_HEIGHT = 2.44;
  static constexpr double BALL_RADIUS = 0.11;
  static constexpr double PENALTY_DISTANCE = 11.0;

  // Where the keeper dives for the chosen zone, in the goal frame.
  static Point2 keeper_target(const KeeperChoice& keeper, const BalanceTable& bal);

  // Two draws from a generator made of the seed, three inside the fingertip band.
  static ShotResult resolve_shot(const ShotChoice& shot, const KeeperChoice& keeper, std::int64_t seed,
                                 const BalanceTable& bal);
  static void resolve_shot_into(ShotResult& out, const ShotChoice& shot, const KeeperChoice& keeper, std::int64_t seed,
                                const BalanceTable& bal);
};

}  // namespace zp
