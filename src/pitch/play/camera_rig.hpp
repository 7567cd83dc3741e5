#pragma once
// The pitch's one camera: the shooter's and the keeper's views, glides between
// them, a sideways shake, the replay's cinematic path, and a saved state to
// come back to. Plain numbers, no engine: the pitch projects through it and
// the drawn stadium copies it onto its 3-D camera every frame.
#include <cstdint>
#include <string_view>

#include "pitch/math/vec3.hpp"

namespace zp {

// Where the camera is: enough to project and to come back to.
struct CameraState {
  Vec3 position;
  Vec3 look_at;
  double fov_deg = 31.0;  // horizontal
  bool net_drawn = true;  // the back and roof of the net (render layer NET_LAYER)
  double offset = 0.0;    // sideways shake, along the camera's right
  friend bool operator==(const CameraState&, const CameraState&) = default;
};

class CameraRig {
 public:
  static constexpr int NET_LAYER = 2;
  static constexpr double TRANSITION = 0.6;
  static constexpr double NEAR_PLANE = 0.05;
  static constexpr double FAR_PLANE = 300.0;
  static constexpr CameraState SHOOTER_VIEW{{0.35, 2.4, 17.5}, {0.0, 1.1, 0.0}, 31.0, true, 0.0};
  static constexpr CameraState KEEPER_VIEW{{0.0, 2.9, -5.4}, {0.0, 0.9, 6.0}, 72.0, false, 0.0};
  static constexpr Vec3 CINE_FROM{3.6, 1.4, 15.0};
  static constexpr Vec3 CINE_TO{3.8, 1.6, 8.0};
  static constexpr double CINE_FOV = 46.0;

  // "keeper" gives the keeper's view, anything else the shooter's.
  static const CameraState& view_of(std::string_view role);

  // The net layer switches at once; the rest glides, unless instant or the
  // camera is not in a scene yet.
  void set_view(std::string_view role, bool instant, bool in_scene);
  void shake(double amount, double duration = 0.25);
  void cinematic(double k, Vec3 target);
  CameraState save_state() const { return state_; }
  void restore_state(const CameraState& s);
  // Runs the glide and the shake by dt seconds.
  void advance(double dt);

  const CameraState& state() const { return state_; }
  bool transitioning() const { return glide_t_ >= 0.0; }
  bool shaking() const { return shake_seg_ >= 0; }
  // The shake's random steps come from this seed (screenshots repeat).
  void seed_shake(std::uint32_t s) { rng_ = s; }

 private:
  double next_random();  // -1..1

  CameraState state_ = SHOOTER_VIEW;
  CameraState from_, to_;
  double glide_t_ = -1.0;
  int shake_seg_ = -1;  // 0..5 the random glides, 6 the way back; -1 none
  double shake_t_ = 0.0, shake_len_ = 0.0, shake_base_ = 0.0, shake_from_ = 0.0, shake_to_ = 0.0, shake_amount_ = 0.0;
  std::uint32_t rng_ = 12345u;
};

}  // namespace zp
