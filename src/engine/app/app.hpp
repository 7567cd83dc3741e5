#pragma once
// The main loop that ties a backend, the scene tree, the UI and drawing
// together. One step(): poll input and route it (the UI first, the rest to
// unhandled_input), advance the tree by the frame's delta, lay out what
// changed, draw the 2-D list, present.
#include <functional>
#include <memory>

#include "engine/backend/backend.hpp"
#include "engine/gfx/canvas.hpp"
#include "engine/scene/scene_registry.hpp"
#include "engine/scene/scene_tree.hpp"
#include "engine/ui/ui_context.hpp"

namespace zp::eng {

class FontCache;

// Fonts for the UI from the engine's FontCache.
class FontCacheSource : public FontSource {
 public:
  explicit FontCacheSource(FontCache& cache) : cache_(&cache) {}
  Font* font(std::string_view path, float pixel_size) override;

 private:
  FontCache* cache_;
};

class App {
 public:
  // fonts may be null (no text drawn).
  App(Backend& backend, FontSource* fonts);
  ~App();

  Backend& backend() { return *backend_; }
  SceneTree& tree() { return tree_; }
  UiContext& ui() { return ui_; }
  SceneRegistry& scenes() { return scenes_; }
  const DrawList& draw_list() const { return list_; }

  // One frame; false once the app should end.
  // draw=false steps the game (input, the tree's frame) without drawing it:
  // scripted runs that check the flow draw only some of their frames.
  bool step(bool draw = true);
  // Steps until quit or max_frames (negative: no limit); returns frames run.
  int run(int max_frames = -1);
  void quit() { quit_ = true; }
  bool quitting() const { return quit_; }

  // The longest delta one frame may advance (a stall must not teleport).
  void set_max_delta(double s) { max_delta_ = s; }

  // Pointer and key events that no control took, for the 3-D screens.
  Signal<const InputEvent&> unhandled_input;
  Signal<> back_requested;  // Escape / AC_BACK
  Signal<> resumed;
  Signal<> backgrounded;
  Signal<> quit_requested;  // the window was closed; quit() follows unless a listener objects
  // Between begin_frame and the 2-D list: the 3-D world draws here.
  std::function<void()> draw_3d;

 private:
  Backend* backend_;
  SceneTree tree_;
  UiContext ui_;
  SceneRegistry scenes_;
  DrawList list_;
  Canvas canvas_;
  double last_time_ = -1;
  double max_delta_ = 0.1;
  bool quit_ = false;
  InputEvent ev_;
};

}  // namespace zp::eng
