/*
 * Moves one camera by writing its position, aim, field of view, sideways offset and layer mask.
 * set_view and shake only set up a motion, and process advances it each frame; the two can run
 * together because a glide leaves the offset alone. cinematic and restore_state place the camera
 * directly and stop both motions first, as process would otherwise overwrite them.
 */
#include "pitch/camera_rig.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zp {

namespace {
float sine_in_out(double t) { return float(-(std::cos(std::numbers::pi * std::clamp(t, 0.0, 1.0)) - 1.0) / 2.0); }
}  // namespace

const CameraView& CameraRig::view_of(std::string_view role) {
  return role == "keeper" ? KEEPER_VIEW : SHOOTER_VIEW;
}

CameraRig::CameraRig() : eng::Node3D("CameraRig") {
  camera = make_child<eng::Camera3D>("Camera");
  camera->near_plane = 0.05f;
  camera->far_plane = 300.0f;
  camera->cull_mask = eng::kAllLayers;
  apply(SHOOTER_VIEW.position, SHOOTER_VIEW.look_at, SHOOTER_VIEW.fov_deg);
}

void CameraRig::on_enter_tree() {
  // Only the first entry resets to the shooter's view; a rig taken out and put back keeps the view
  // it had.
  if (entered_) return;
  entered_ = true;
  apply(SHOOTER_VIEW.position, SHOOTER_VIEW.look_at, SHOOTER_VIEW.fov_deg);
}

void CameraRig::apply(glm::vec3 pos, glm::vec3 look, float fov) {
  camera->position = pos;
  look_ = look;
  // The position must be set before this, as the rotation is worked out from it. look_ keeps the
  // target point, which a later glide needs as its start and the rotation alone cannot give back.
  camera->look_at(look);
  camera->fov_deg = fov;
}

void CameraRig::set_net_layer(bool drawn) {
  const std::uint32_t bit = eng::layer_bit(NET_LAYER);
  camera->cull_mask = drawn ? (camera->cull_mask | bit) : (camera->cull_mask & ~bit);
}

void CameraRig::set_view(std::string_view role, bool instant) {
  const CameraView& v = view_of(role);
  set_net_layer(role != "keeper");
  glide_.active = false;
  // Outside the tree no frames would advance a glide, so the view is applied at once.
  if (instant || !inside_tree()) {
    apply(v.position, v.look_at, v.fov_deg);
    return;
  }
  // Starting from the current pose, not a named view, lets a call in mid-glide turn around without
  // a jump.
  glide_ = {true, 0.0, camera->position, look_, v.position, v.look_at, camera->fov_deg, v.fov_deg};
}

void CameraRig::shake(float amount, float duration) {
  shake_.amount = std::abs(amount);
  // A shake begun during another keeps the first one's rest offset; taking the displaced one would
  // let the camera drift sideways with each overlap.
  shake_.base = shake_.segment >= 0 ? shake_.base : camera->h_offset;
  // The default 0.25 s gives six segments of about 0.042 s. The 1 ms floor keeps a zero duration
  // from dividing by zero in process.
  shake_.seg_len = std::max(1e-3, double(duration) / 6.0);
  shake_.segment = 0;
  shake_.t = 0.0;
  shake_.from = camera->h_offset;
  shake_.to = shake_.base + std::uniform_real_distribution<float>(-shake_.amount, shake_.amount)(rng_);
}

void CameraRig::cinematic(float k, glm::vec3 target) {
  glide_.active = false;
  shake_.segment = -1;
  const float c = std::clamp(k, 0.0f, 1.0f);
  // Eases both ends of the path: k = 0.25 gives 0.0625 * 2.5 = 0.156, so z has gone from 15 to
  // about 13.9. The pose depends only on the arguments, so k may jump or run backwards.
  const float s = c * c * (3.0f - 2.0f * c);
  set_net_layer(true);
  apply(CINE_FROM + (CINE_TO - CINE_FROM) * s, target, CINE_FOV);
  camera->h_offset = 0.0f;
}

CameraState CameraRig::save_state() const {
  return {camera->position, camera->rotation, camera->fov_deg, camera->cull_mask, look_, camera->h_offset};
}

void CameraRig::restore_state(const CameraState& s) {
  glide_.active = false;
  shake_.segment = -1;
  camera->position = s.position;
  camera->rotation = s.rotation;
  camera->fov_deg = s.fov_deg;
  camera->cull_mask = s.cull_mask;
  look_ = s.look_at;
  camera->h_offset = s.offset;
}

void CameraRig::process(double dt) {
  if (glide_.active) {
    glide_.t += dt;
    const double k = std::min(glide_.t / TRANSITION, 1.0);
    const float e = sine_in_out(k);
    apply(glide_.from_pos + (glide_.to_pos - glide_.from_pos) * e, glide_.from_look + (glide_.to_look - glide_.from_look) * e,
          glide_.from_fov + (glide_.to_fov - glide_.from_fov) * e);
    if (k >= 1.0) glide_.active = false;
  }
  if (shake_.segment >= 0) {
    shake_.t += dt;
    // Whole segments may pass in one long frame.
    for (;;) {
      const double len = shake_.segment < 6 ? shake_.seg_len : 0.05;
      if (shake_.t < len) {
        camera->h_offset = shake_.from + (shake_.to - shake_.from) * sine_in_out(shake_.t / len);
        break;
      }
      // The remainder carries over: with 0.05 s segments, a 0.12 s frame finishes two and lands
      // 0.02 s into the third. Targets are drawn per segment, not per frame, so a seeded shake
      // picks the same ones at any frame rate.
      shake_.t -= len;
      camera->h_offset = shake_.to;
      ++shake_.segment;
      if (shake_.segment > 6) {
        shake_.segment = -1;
        camera->h_offset = shake_.base;
        break;
      }
      shake_.from = shake_.to;
      shake_.to = shake_.segment < 6
                      ? shake_.base + std::uniform_real_distribution<float>(-shake_.amount, shake_.amount)(rng_)
                      : shake_.base;
    }
  }
}

}  // namespace zp
