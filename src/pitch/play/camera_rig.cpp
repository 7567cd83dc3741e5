/*
 * Keeps one camera state and changes it over time by two independent timers, one for glides
 * between views and one for the sideways shake. set_view and shake only record endpoints, and
 * advance turns elapsed seconds into new values. cinematic and restore_state write the state
 * directly and cancel both timers. A timer or segment of -1 means idle.
 */
#include "pitch/play/camera_rig.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zp {

namespace {
double sine_in_out(double t) { return 0.5 - 0.5 * std::cos(std::numbers::pi * clamp01(t)); }
}  // namespace

const CameraState& CameraRig::view_of(std::string_view role) { return role == "keeper" ? KEEPER_VIEW : SHOOTER_VIEW; }

void CameraRig::set_view(std::string_view role, bool instant, bool in_scene) {
  const CameraState& v = view_of(role);
  state_.net_drawn = v.net_drawn;  // at once, also for a glide
  if (instant || !in_scene) {
    glide_t_ = -1.0;
    // The views carry offset 0, so a plain copy would knock a running shake off its current
    // position.
    const double offset = state_.offset;
    state_ = v;
    state_.offset = offset;
    return;
  }
  // From wherever the camera is, so a new view during a glide never jumps.
  from_ = state_;
  to_ = v;
  glide_t_ = 0.0;
}

// The unsigned multiply wraps by design, and the top 24 bits map to -1 up to just under 1. The
// same seed gives the same sequence.
double CameraRig::next_random() {
  rng_ = rng_ * 1664525u + 1013904223u;
  return double(rng_ >> 8) / double(1u << 24) * 2.0 - 1.0;
}

void CameraRig::shake(double amount, double duration) {
  shake_amount_ = std::abs(amount);
  // A shake started during another keeps the first one's base. Taking the displaced offset instead
  // would leave the camera permanently shifted.
  shake_base_ = shake_seg_ >= 0 ? shake_base_ : state_.offset;
  shake_len_ = std::max(1e-3, duration / 6.0);
  shake_seg_ = 0;
  shake_t_ = 0.0;
  shake_from_ = state_.offset;
  shake_to_ = shake_base_ + next_random() * shake_amount_;
}

void CameraRig::cinematic(double k, Vec3 target) {
  // Otherwise the next advance would overwrite this pose with the glide's blend.
  glide_t_ = -1.0;
  shake_seg_ = -1;
  state_.position = lerp(CINE_FROM, CINE_TO, smooth(k));
  state_.look_at = target;
  state_.fov_deg = CINE_FOV;
  state_.net_drawn = true;
  state_.offset = 0.0;
}

void CameraRig::restore_state(const CameraState& s) {
  glide_t_ = -1.0;
  shake_seg_ = -1;
  state_ = s;
}

void CameraRig::advance(double dt) {
  if (glide_t_ >= 0.0) {
    glide_t_ += dt;
    const double k = std::min(1.0, glide_t_ / TRANSITION);
    const double offset = state_.offset;  // a shake goes on through the glide
    if (k >= 1.0) {
      state_ = to_;  // exactly the view, not a rounded blend
      glide_t_ = -1.0;
    } else {
      const double e = sine_in_out(k);
      state_.position = lerp(from_.position, to_.position, e);
      state_.look_at = lerp(from_.look_at, to_.look_at, e);
      state_.fov_deg = lerp(from_.fov_deg, to_.fov_deg, e);
    }
    state_.net_drawn = to_.net_drawn;
    state_.offset = offset;
  }
  if (shake_seg_ >= 0) {
    shake_t_ += dt;
    // Whole segments may pass in one long frame.
    for (;;) {
      // Six random segments share the duration, then 0.05 s leads back to the base. With duration
      // 0.25 each lasts about 0.042 s, so a 0.1 s frame passes two and lands 40% into the third.
      const double len = shake_seg_ < 6 ? shake_len_ : 0.05;
      if (shake_t_ < len) {
        state_.offset = lerp(shake_from_, shake_to_, sine_in_out(shake_t_ / len));
        break;
      }
      shake_t_ -= len;
      state_.offset = shake_to_;
      if (++shake_seg_ > 6) {
        shake_seg_ = -1;
        state_.offset = shake_base_;
        break;
      }
      shake_from_ = shake_to_;
      shake_to_ = shake_seg_ < 6 ? shake_base_ + next_random() * shake_amount_ : shake_base_;
    }
  }
}

}  // namespace zp
