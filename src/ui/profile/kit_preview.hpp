#pragma once
// The kit editor's turning footballer: its own small 3-D world (camera,
// lights, a dark disc under the feet) drawn once a frame into a texture that
// the screen shows as an ordinary control, the background left see-through.
#include <memory>

#include "engine/gfx/node3d.hpp"
#include "engine/ui/widgets.hpp"
#include "pitch/math/player_kit.hpp"

namespace zp {

namespace eng {
class Renderer3D;
}
class Footballer;

class KitPreview : public eng::Node3D {
 public:
  static constexpr float FOV_V_DEG = 34.0f;
  static constexpr float FIRST_TURN = 0.85f * 3.14159265f;

  KitPreview();
  ~KitPreview() override;

  // The preview being drawn, if any (the window's 3-D hook asks it).
  static KitPreview* live();

  // Null when the footballer model could not be read.
  Footballer* footballer() const { return footballer_; }
  eng::Camera3D& camera() { return *camera_; }
  eng::Environment environment;

  // The control that shows the figure; the texture follows its size.
  eng::TextureRect& view() { return *view_; }
  std::unique_ptr<eng::TextureRect> make_view();

  // Renders the figure for the view's size on screen (GL context current).
  void draw();
  int frames_drawn() const { return frames_; }

 protected:
  void on_enter_tree() override;
  void on_exit_tree() override;

 private:
  struct Gl;
  Footballer* footballer_ = nullptr;
  eng::Camera3D* camera_ = nullptr;
  eng::TextureRect* view_ = nullptr;
  std::unique_ptr<eng::Renderer3D> renderer_;
  std::unique_ptr<Gl> gl_;
  int frames_ = 0;
};

}  // namespace zp
