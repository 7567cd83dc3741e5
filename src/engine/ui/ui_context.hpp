#pragma once
// The UI of one scene tree: the scale from the 1080x1920 reference space to
// the window, fonts at the scaled pixel size, layout when something changed,
// drawing of every top-level control, and input routing (capture per finger,
// hover, focus, text input).
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/backend/backend.hpp"

#include "engine/backend/events.hpp"
#include "engine/gfx/canvas.hpp"
#include "engine/scene/liveness.hpp"
#include "engine/scene/signal.hpp"
#include "engine/ui/control.hpp"

namespace zp::eng {

class Font;
class SceneTree;
class TextureStore;

// Where fonts come from (the FontCache in the game, a fake in tests).
class FontSource {
 public:
  virtual ~FontSource() = default;
  virtual Font* font(std::string_view path, float pixel_size) = 0;
};

class UiContext {
 public:
  static constexpr float REF_WIDTH = 1080, REF_HEIGHT = 1920;

  UiContext(SceneTree& tree, FontSource* fonts, TextureStore* textures);
  ~UiContext();

  SceneTree& tree() { return *tree_; }
  FontSource* fonts() const { return fonts_; }
  TextureStore* textures() const { return textures_; }

  // Uniform scale that fits the reference into the window; the UI space
  // then fills the window (one side may be longer than the reference).
  void set_window_size(int w, int h);
  float scale() const { return scale_; }
  Size2 ui_size() const { return ui_size_; }
  int window_width() const { return win_w_; }
  int window_height() const { return win_h_; }
  Vec2 to_ui(Vec2 window_px) const { return {window_px.x / scale_, window_px.y / scale_}; }

  // A font for text of `size` reference pixels, rasterised at the on-screen size.
  Font* font(std::string_view path, float size) const;
  // Reference pixels per font pixel for fonts from font().
  float font_scale(float size) const;

  // A texture for an image that lives as long as this context (cached
  // per image); 0 (white) without a texture store.
  TextureId image_texture(const Image& img);

  void queue_layout() { layout_dirty_ = true; }
  bool layout_dirty() const { return layout_dirty_; }
  int layouts_done() const { return layouts_; }
  // Lays out when dirty and refreshes the screen transforms.
  void update();
  void draw(Canvas& canvas);
  // True when a control took the event; the game sees the rest.
  bool input(const InputEvent& e);

  Control* focused() const;
  void set_focus(Control* c);
  // Moves focus to the next focusable control in tree order.
  void focus_next();
  Control* hovered() const;
  Control* captured(int finger) const;

  // The on-screen keyboard: called with true while a text field has focus.
  std::function<void(bool, KeyboardKind)> text_input;

  Signal<Control*> focus_changed;

 private:
  friend class Control;
  void collect_tops();
  void layout_pass();
  void update_transforms(Control& c, const Affine& parent, const ClipRect& clip);
  void draw_control(Control& c, Canvas& canvas);
  void hit(Control& c, Vec2 px, std::vector<Control*>& out);
  void candidates(Vec2 px, std::vector<Control*>& out);
  UiEvent make_event(UiEventType t, const InputEvent& e, Control* c) const;
  void forget(Control* c);  // c leaves the tree
  void set_hover(Control* c);

  SceneTree* tree_;
  FontSource* fonts_;
  TextureStore* textures_;
  float scale_ = 0.5f;
  Size2 ui_size_{REF_WIDTH, REF_HEIGHT};
  int win_w_ = 540, win_h_ = 960;
  bool layout_dirty_ = true;
  int layouts_ = 0;
  std::vector<Control*> tops_;
  std::vector<Control*> cand_;
  struct Ref {
    Control* c = nullptr;
    Liveness life;
    Control* get() const { return c && life.alive() ? c : nullptr; }
    void set(Control* x);
  };
  Ref focus_, hover_;
  std::map<const Image*, TextureId> image_textures_;
  // Fonts already asked for, by file and pixel size: no lookup key is built per frame.
  mutable std::map<std::string, std::vector<std::pair<float, Font*>>, std::less<>> font_memo_;
  static constexpr int FINGERS = 10;
  Ref capture_[FINGERS];
  Vec2 press_ui_[FINGERS];
};

}  // namespace zp::eng
