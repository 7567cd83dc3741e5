#pragma once
// Drives a shooter and a keeper through one frame of a kick's playback the way the pitch
// does: timelines into kept records, placement, clips and modifier parameters, then the
// finished pose. Shared by the allocation test and the benchmark.
#include <glm/gtc/quaternion.hpp>

#include "pitch/players/footballer.hpp"
#include "pitch/math/player_motion.hpp"

namespace zp::test {

struct KickDriver {
  ShooterFrame shooter;
  KeeperFrame keeper;
  KeeperPose scratch;
  Celebration celebration = Celebration::ArmsUp;

  void shooter_frame(Footballer& f, const ShotResult& r, double t, double clock) {
    PlayerMotion::shooter_into(r, t, shooter, celebration);
    const glm::vec3 pos(float(shooter.pos.x), float(shooter.pos.y + shooter.hop), float(shooter.pos.z));
    f.position = pos;
    f.rotation = glm::angleAxis(glm::radians(-20.0f), glm::vec3(0, 1, 0));
    f.pose_clips("Idle_Loop", clock, "Jog_Fwd_Loop", shooter.jog_time, shooter.jog);
    f.kick.phase = shooter.kick_phase;
    f.body.clear_weights();
    f.body.arms_v = shooter.arms_v;
    f.body.head_down = shooter.head_down;
    f.celebration.id = celebration;
    f.celebration.t = shooter.celeb_t;
    f.celebration.weight = shooter.celeb;
    f.finish_pose();
  }

  void keeper_frame(Footballer& f, const ShotResult& r, double t, double clock) {
    PlayerMotion::keeper_into(r, t, keeper, scratch);
    const glm::vec3 feet(float(keeper.feet.x), float(keeper.feet.y), float(keeper.feet.z));
    // Facing the spot, rolled so that the body's up axis becomes (sin rot_z, cos rot_z, 0).
    f.position = feet;
    f.rotation = glm::angleAxis(glm::pi<float>(), glm::vec3(0, 1, 0)) *
                 glm::angleAxis(float(keeper.rot_z), glm::vec3(0, 0, 1));
    f.pose_clips("Idle_Loop", clock + 0.7, "Jump_Loop", 0.4, keeper.tuck);
    const Point2 h = ShotPlayer::keeper_hand_target(r);
    f.body.hands_target = {float(h.x), float(h.y), float(ShotPlayer::KEEPER_Z)};
    f.body.spread = keeper.spread;
    f.body.stance = keeper.ready;
    f.body.set_ = keeper.set;
    f.body.reach = keeper.reach;
    f.body.tuck = keeper.tuck;
    f.body.arms_v = keeper.arms_v;
    f.body.head_down = keeper.head_down;
    f.finish_pose();
  }
};

inline ShotResult parry() {
  ShotResult r;
  r.outcome = Outcome::SaveParry;
  r.ballX = -2.0;
  r.ballY = 0.8;
  r.curve = 0.3;
  r.flightTime = 0.5;
  r.speed = 22.0;
  r.keeperX = -1.5;
  r.keeperY = 0.5;
  return r;
}

inline ShotResult goal() {
  ShotResult r = parry();
  r.outcome = Outcome::Goal;
  r.ballX = 2.2;
  r.ballY = 1.6;
  return r;
}

}  // namespace zp::test
