#pragma once
// The 3-D pass: draws the Node3D tree seen by a camera at a resolution scale, adds glow,
// tone-maps and writes the result into the bound window framebuffer, under the 2-D list.
// On the window the scene shaders tone-map into an 8-bit target themselves and the last
// pass adds the glow; a see-through or multisampled target goes through an HDR picture
// and a tone-map pass. Needs a current GL 3.3 core or GLES 3.0
// context; shaders come from the game data's shaders/ folder.
#include <memory>
#include <string>
#include <vector>

#include "engine/gfx/node3d.hpp"

namespace zp::eng {

struct RenderStats {
  int draw_calls = 0;  // every draw, post passes included
  int meshes = 0;      // mesh instances drawn
  int triangles = 0;
  int target_width = 0, target_height = 0;  // the 3-D target after the scale
};

struct RenderSettings {
  float resolution_scale = 1.0f;  // 3-D target size relative to the window
  // Samples of the 3-D target (0: none). On software GL multisampling doubles the frame,
  // so edges are smoothed in the final pass instead by default.
  int msaa = 0;
  bool fxaa = true;
  // Where the picture goes: the framebuffer `target` (0: the window), or, for a 3-D view
  // inside the 2-D pass, an offscreen one. With `transparent` the background stays
  // see-through: alpha is the scene's coverage (straight, not premultiplied). With
  // `top_row_first` the picture is stored upside down, as the 2-D pass's textures are.
  unsigned target = 0;
  bool transparent = false;
  bool top_row_first = false;
};

class Renderer3D {
 public:
  Renderer3D();
  ~Renderer3D();
  Renderer3D(const Renderer3D&) = delete;
  Renderer3D& operator=(const Renderer3D&) = delete;

  // Draws root's visible 3-D descendants through camera into settings.target (width x
  // height pixels), then binds the window's framebuffer again. time feeds animated shaders.
  void render(const Node& root, const Camera3D& camera, const Environment& env, int width, int height,
              double time = 0.0);

  // Compiles, uploads and first-draws what render() would draw, into the 3-D target only,
  // a piece at a time: stops once budget_ms have gone (after the piece in hand: one shader's
  // first use cannot be split) and goes on at the next call. True when all of it was done;
  // then render() meets nothing new. Lets a loading screen keep turning while a scene is
  // made ready for the GPU.
  bool warm_up(const Node& root, const Camera3D& camera, const Environment& env, int width, int height,
               double budget_ms);

  RenderSettings settings;
  const RenderStats& stats() const { return stats_; }
  // The first shader error seen, empty when all compiled.
  const std::string& error() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  RenderStats stats_;
};

// GLSL source ready for this context: the version line (330 core or 300 es with
// precision) replaces or precedes the first line, and lines `#include "file"` pull in
// shaders/file once. Pure text work, for tests.
std::string prepare_glsl(const std::string& source, bool gles, const std::string& shader_dir);
// The same with a `#define` line for each entry ("NAME" or "NAME VALUE") after the version.
std::string prepare_glsl(const std::string& source, bool gles, const std::string& shader_dir,
                         const std::vector<std::string>& defines);

}  // namespace zp::eng
