#pragma once
// The pitch's single camera: the shooter's and the keeper's views, glides
// between them, a sideways shake, the replay's cinematic path, and a saved
// state to come back to.
#include <cstdint>
#include <random>
#include <string_view>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/gfx/node3d.hpp"

namespace zp {

struct CameraView {
  glm::vec3 position;
  glm::vec3 look_at;
  float fov_deg;  // horizontal
};

struct CameraState {
  glm::vec3 position{0.0f};
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  float fov_deg = 0.0f;
  std::uint32_t cull_mask = eng::kAllLayers;
  glm::vec3 look_at{0.0f};
  float offset = 0.0f;
  friend bool operator==(const CameraState&, const CameraState&) = default;
};

class CameraRig : public eng::Node3D {
 public:
  static constexpr int NET_LAYER = 2;
  static constexpr double TRANSITION = 0.6;
  static constexpr glm::vec3 CINE_FROM{3.6f, 1.4f, 15.0f};
  static constexpr glm::vec3 CINE_TO{3.8f, 1.6f, 8.0f};
  static constexpr float CINE_FOV = 46.0f;
  static constexpr CameraView SHOOTER_VIEW{{0.35f, 2.4f, 17.5f}, {0.0f, 1.1f, 0.0f}, 31.0f};
  static constexpr CameraView KEEPER_VIEW{{0.0f, 2.9f, -5.4f}, {0.0f, 0.9f, 6.0f}, 72.0f};

  // "keeper" gives the keeper's view, anything else the shooter's.
  static const CameraView& view_of(std::string_view role);

  CameraRig();

  eng::Camera3D* camera = nullptr;  // child of the rig

  void set_view(std::string_view role, bool instant = false);
  void shake(float amount, float duration = 0.25f);
  void cinematic(float k, glm::vec3 target);
  CameraState save_state() const;
  void restore_state(const CameraState& s);

  bool transitioning() const { return glide_.active; }
  bool shaking() const { return shake_.segment >= 0; }
  glm::vec3 look_target() const { return look_; }
  void seed_shake(std::uint32_t s) { rng_.seed(s); }

 protected:
  void on_enter_tree() override;
  void process(double dt) override;

 private:
  void apply(glm::vec3 pos, glm::vec3 look, float fov);
  void set_net_layer(bool drawn);

  struct Glide {
    bool active = false;
    double t = 0.0;
    glm::vec3 from_pos{0.0f}, from_look{0.0f}, to_pos{0.0f}, to_look{0.0f};
    float from_fov = 0.0f, to_fov = 0.0f;
  } glide_;
  struct Shake {
    int segment = -1;  // 0..5 the random glides, 6 the way back; -1 none
    double t = 0.0, seg_len = 0.0;
    float base = 0.0f, from = 0.0f, to = 0.0f, amount = 0.0f;
  } shake_;
  glm::vec3 look_{0.0f};
  bool entered_ = false;
  std::mt19937 rng_{std::random_device{}()};
};

}  // namespace zp
