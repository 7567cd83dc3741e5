#pragma once
// Whole-body motion of shooter and keeper for one kick at one instant of its
// playback. Pure; the _into forms allocate nothing and are called every frame.
#include <string_view>

#include "core/records.hpp"
#include "pitch/math/celebration_pose.hpp"
#include "pitch/math/shot_player.hpp"

namespace zp {

struct ShooterFrame {
  Vec3 pos;               // ground position
  double jog = 0.0;       // jog clip over idle
  double jog_time = 0.0;  // jog clip sample time
  double kick_phase = 0.0;
  double arms_v = 0.0;
  double celeb = 0.0;
  double celeb_t = 0.0;
  double head_down = 0.0;
  double hop = 0.0;  // lift added to pos
  friend bool operator==(const ShooterFrame&, const ShooterFrame&) = default;
};

struct KeeperFrame {
  Vec3 feet;
  double rot_z = 0.0;
  double ready = 0.0;
  double set = 0.0;
  double reach = 0.0;
  double tuck = 0.0;
  double arms_v = 0.0;
  double head_down = 0.0;
  bool lying = false;
  double spread = 0.0;
  friend bool operator==(const KeeperFrame&, const KeeperFrame&) = default;
};

class PlayerMotion {
 public:
  static constexpr double RUNUP = 0.45;
  static constexpr double KEEPER_REACT = 0.15;
  static constexpr double KEEPER_DIVE = 0.5;
  static constexpr double KEEPER_LAND = 0.35;
  static constexpr Vec3 SHOOTER_START{-0.45, 0.0, 13.2};
  static constexpr Vec3 SHOOTER_KICK{-0.19, 0.0, 11.24};
  static constexpr Vec3 KEEPER_START{0.0, 0.0, ShotPlayer::KEEPER_Z};
  static constexpr double FOLLOW = 0.35;
  static constexpr double JOG_SPEED = 1.5;
  static constexpr double JOG_PHASE = 0.3;
  static constexpr double LIE_LIFT = 0.15;
  static constexpr double GETUP_DELAY = 0.25;
  static constexpr double GETUP = 0.55;
  static constexpr double GETUP_SHIFT = 0.85;
  static constexpr double CELEB_DELAY = 0.15;
  static constexpr double CELEB_IN = 0.35;

  // Unit run direction from SHOOTER_START to SHOOTER_KICK.
  static Vec3 run_dir();

  static ShooterFrame shooter(const ShotResult& r, double t, std::string_view celebration = "arms_up");
  static void shooter_into(const ShotResult& r, double t, ShooterFrame& out, std::string_view celebration = "arms_up");
  static void shooter_into(const ShotResult& r, double t, ShooterFrame& out, Celebration celebration);

  static KeeperFrame keeper(const ShotResult& r, double t);
  // scratch receives the dive pose; the caller keeps it between frames.
  static void keeper_into(const ShotResult& r, double t, KeeperFrame& out, KeeperPose& scratch);
};

}  // namespace zp
