/*
 * Decides one penalty kick from both choices, a seed and the balance table. The shot is scattered
 * around its aim, then tested against the goal frame, and only a ball inside the frame is measured
 * against the keeper's reach. The generator is local to the call, so the order and number of draws
 * are part of the result: changing them changes the outcome of existing seeds.
 */
#include "core/resolve.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/rng.hpp"

namespace zp {

namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

}  // namespace

Point2 Resolve::keeper_target(const KeeperChoice& keeper, const BalanceTable& bal) {
  const std::string_view zone = keeper.zone;
  const double side = starts_with(zone, "left_") ? -1.0 : starts_with(zone, "right_") ? 1.0 : 0.0;
  Point2 p;
  // Intensity slides the dive between diveNear and diveFar: with 1 and 3, an intensity of 0.5 on
  // the left gives x = -2.
  p.x = side == 0.0 ? 0.0 : side * (bal.diveNear + (bal.diveFar - bal.diveNear) * keeper.intensity);
  // center_high must be tested before the suffix, since it ends in "_high" too.
  if (zone == "stay") p.y = bal.keeperYStay;
  else if (zone == "center_high") p.y = bal.keeperYCenterHigh;
  else if (ends_with(zone, "_high")) p.y = bal.keeperYHigh;
  else p.y = bal.keeperYLow;
  return p;
}

ShotResult Resolve::resolve_shot(const ShotChoice& shot, const KeeperChoice& keeper, std::int64_t seed,
                                 const BalanceTable& bal) {
  ShotResult r;
  resolve_shot_into(r, shot, keeper, seed, bal);
  return r;
}

void Resolve::resolve_shot_into(ShotResult& out, const ShotChoice& shot, const KeeperChoice& keeper, std::int64_t seed,
                                const BalanceTable& bal) {
  Rng rng(seed);
  const double speed = bal.speedMin + (bal.speedMax - bal.speedMin) * shot.power;
  const double sigma = bal.dispBase + bal.dispPower * shot.power * shot.power;
  // The square root spreads points evenly over a disc of radius sigma; without it they would crowd
  // the middle. A draw of 0.25 gives half of sigma.
  const double r = sigma * std::sqrt(rng.next());
  const double a = 2.0 * std::numbers::pi * rng.next();
  const double ballX = shot.aimX + shot.curve * bal.curveDrift + r * std::cos(a);
  // The ball's centre never goes below its own radius, and power adds height only above overPower.
  const double ballY = std::max(BALL_RADIUS,
                                shot.aimY + r * std::sin(a) + std::max(0.0, shot.power - bal.overPower) * bal.overRise);
  const Point2 k = keeper_target(keeper, bal);

  out.ballX = ballX;
  out.ballY = ballY;
  out.speed = speed;
  out.curve = shot.curve;
  out.flightTime = PENALTY_DISTANCE / speed;
  out.keeperX = k.x;
  out.keeperY = k.y;
  // out may be reused from an earlier kick, so an old endZ has to go.
  out.endZ.reset();

  // Beyond 3.77 sideways or 2.55 up is a miss; from 3.55 or 2.33 up to those limits is the post.
  // Neither looks at the keeper.
  if (std::abs(ballX) > GOAL_HALF_WIDTH + BALL_RADIUS || ballY > GOAL_HEIGHT + BALL_RADIUS) {
    out.outcome = Outcome::Miss;
    return;
  }
  if (std::abs(ballX) >= GOAL_HALF_WIDTH - BALL_RADIUS || ballY >= GOAL_HEIGHT - BALL_RADIUS) {
    out.outcome = Outcome::Post;
    return;
  }
  // speedMax must differ from speedMin, as their difference is the divisor.
  const double reach = bal.reachBase - bal.reachSpeedPenalty * (speed - bal.speedMin) / (bal.speedMax - bal.speedMin) -
                       bal.curveReachPenalty * std::abs(shot.curve);
  const bool central = keeper.zone == "stay" || keeper.zone == "center_high";
  const double zoneReach = central ? reach * bal.centerReachBonus : reach;
  const double dx = ballX - k.x;
  const double dy = ballY - k.y;
  const double d = std::sqrt(dx * dx + dy * dy);
  if (d <= zoneReach * bal.catchFrac) out.outcome = Outcome::SaveCatch;
  else if (d <= zoneReach) out.outcome = Outcome::SaveParry;
  else if (d <= zoneReach + bal.fingertip && rng.next() < ((zoneReach + bal.fingertip - d) / bal.fingertip) * 0.5)
    out.outcome = Outcome::SaveParry;
  else out.outcome = Outcome::Goal;
}

}  // namespace zp
