#pragma once
// The night stadium of the pitch, built in code when it enters the scene: grass
// and markings, the goal and its net, stands with the crowd, the ad board,
// floodlights, the ball, the footballers' shadows (the owner places the footballers), lights and
// atmosphere, the confetti and the camera rig; the graphics modes; the
// training dummy of the tutorial.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "common/color.hpp"
#include "engine/gfx/node3d.hpp"
#include "engine/scene/signal.hpp"
#include "pitch/play/camera_rig.hpp"
#include "pitch/stage/confetti.hpp"

namespace zp {

// The measured layout: pure numbers, shared by the build and its tests.
namespace stage_layout {
constexpr float ECONOMIC_SCALE = 0.75f;
constexpr float POST_RADIUS = 0.06f;
constexpr float GOAL_HALF_WIDTH = 3.66f;
constexpr float GOAL_HEIGHT = 2.44f;
constexpr float NET_DEPTH = 1.8f;
constexpr glm::vec3 SPOT{0.0f, 0.11f, 11.0f};
constexpr float BALL_RADIUS = 0.11f;
constexpr glm::vec3 CONFETTI_AT{0.0f, 2.59f, 0.2f};
constexpr std::array<glm::vec3, 4> FLOODLIGHTS{{{-9, 0, -28}, {9, 0, -28}, {-9, 0, 40}, {9, 0, 40}}};

struct Box {
  std::string name;
  glm::vec3 center;
  glm::vec3 size;
  float yaw_deg = 0.0f;  // about the vertical
};
// The white lines and the penalty arc, in build order.
std::vector<Box> markings();
// The 21 arc segments (the part of the markings outside the penalty area).
std::vector<Box> arc_segments();
// Posts (left, right) and crossbar as boxes around the cylinders (size = extents).
std::vector<Box> goal_frame();
struct Panel {
  std::string name;
  glm::vec3 center;
  glm::vec2 size;
  glm::ivec2 subdiv;
  glm::vec3 rotation_deg;
  bool net_layer;  // back and roof: drawn only on CameraRig::NET_LAYER
};
std::vector<Panel> net_panels();
}  // namespace stage_layout

class Stage : public eng::Node3D {
 public:
  Stage();
  ~Stage() override;

  // The owner puts the footballers under the "players" group here, during the build
  // (after their shadows); the stage builds scenery only.
  std::function<void(eng::Node3D& players)> place_players;

  // Breadcrumbs of the build ("pitch:build", "pitch:built", "stage:all", "drawn:all").
  std::function<void(std::string_view)> crumb;

  // The data every stage shares, made ahead (any thread, once per process).
  static void prepare_shared();

  // Economic: 3-D at ECONOMIC_SCALE, no glow, no fog, no confetti.
  void apply_graphics(bool economic);
  bool is_economic() const { return economic_; }
  float resolution_scale() const { return economic_ ? stage_layout::ECONOMIC_SCALE : 1.0f; }

  // The tutorial's dummy: built on the first call with a point, then moved; nullopt hides it.
  void set_dummy(std::optional<glm::vec3> at);

  bool built() const { return built_; }
  // Once, three frames after the build; never if the stage left the scene first.
  eng::Signal<> stages_done;

  eng::Environment environment;
  // The drawn camera; the pitch's rig places it every frame.
  eng::Camera3D* camera = nullptr;
  // Puts the camera where the state says, the net layer included.
  void show_view(const CameraState& c);
  Confetti* confetti = nullptr;
  eng::MaterialPtr net_material;
  // The net's panels are cut into the fine grid of cords that a ripple bends only while one
  // rings; at rest each is one flat quad, the cords being the shader's: on a software
  // rasteriser every triangle edge costs its 4x4 blocks once more.
  void set_net_moving(bool moving);
  bool net_moving() const { return net_moving_; }
  eng::Node3D* ball = nullptr;
  eng::Node3D* ball_shadow = nullptr;
  eng::DirectionalLight3D* sun = nullptr;
  eng::DirectionalLight3D* fill = nullptr;
  eng::Node3D* dummy = nullptr;
  eng::Node3D* shooter_shadow = nullptr;
  eng::Node3D* keeper_shadow = nullptr;

  eng::Node3D* group(std::string_view name) const;

 protected:
  void on_enter_tree() override;
  void on_exit_tree() override;
  void process(double dt) override;

 private:
  void build();
  struct NetPanel {
    eng::MeshInstance3D* node;
    eng::MeshPtr fine, flat;
  };
  std::vector<NetPanel> net_panels_;
  bool net_moving_ = false;
  void mark(std::string_view what) {
    if (crumb) crumb(what);
  }

  bool built_ = false;
  bool economic_ = false;
  int frames_to_done_ = -1;  // counting down after the deferred step; -1 idle
  bool done_raised_ = false;
  std::uint64_t build_generation_ = 0;
};

}  // namespace zp
