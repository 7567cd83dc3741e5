#pragma once
// Geometry of one resolved kick over time: ball flight, after-flight and the
// keeper's dive. Pure and allocation-free; sampled every frame by the playback.
#include "core/records.hpp"
#include "pitch/math/vec3.hpp"

namespace zp {

struct KeeperPose {
  Vec3 feet;             // between the feet, z = KEEPER_Z
  double rot_z = 0.0;    // roll about z; positive leans towards +x
  Vec3 head;             // top of the body line
  Vec3 hands;            // end of the body line
  double arms_up = 0.0;  // eased dive progress 0..1
  friend bool operator==(const KeeperPose&, const KeeperPose&) = default;
};

class ShotPlayer {
 public:
  static constexpr Vec3 SPOT{0.0, 0.11, 11.0};
  static constexpr double AFTER_TIME = 0.8;
  static constexpr double KEEPER_REACH = 2.0;
  static constexpr double KEEPER_HEAD = 1.8;
  static constexpr double DIVE_EXTRA = 1.25;
  static constexpr double MAX_TILT = 1.36;
  static constexpr double KEEPER_Z = 0.3;
  // A hand target this far to the side gives the full tilt.
  static constexpr double FULL_TILT_SIDE = 2.6;
  // Largest lift of the feet in mid-dive for a fully lateral dive.
  static constexpr double DIVE_HOP = 0.22;

  // (ballX, ballY, endZ or 0).
  static Vec3 end_point(const ShotResult& r);
  // Ball centre t seconds after contact (t >= 0; negative t gives SPOT).
  static Vec3 ball_position(const ShotResult& r, double t);
  // (x, height) in the goal plane where the hands end the dive.
  static Point2 keeper_hand_target(const ShotResult& r);

  static KeeperPose keeper_pose(Point2 hand, double k);
  static void keeper_pose_into(Point2 hand, double k, KeeperPose& out);
};

}  // namespace zp
