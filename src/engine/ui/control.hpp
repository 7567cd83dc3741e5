#pragma once
// The base of the 2-D UI: a node with a rectangle laid out from anchors and
// offsets (or by a container), a minimum size, visibility, opacity/tint,
// scale and rotation about a pivot, optional clipping, and input.
// Coordinates are in the 1080x1920 reference space; UiContext scales them.
#include <cstdint>
#include <functional>
#include <string_view>

#include "common/color.hpp"
#include "engine/backend/events.hpp"
#include "engine/gfx/canvas.hpp"
#include "engine/scene/node.hpp"

namespace zp::eng {

class UiContext;

struct Size2 {
  float w = 0, h = 0;
  friend bool operator==(const Size2&, const Size2&) = default;
};

// How an event falls through the tree of controls under the pointer:
// Stop takes it, Pass sees it and lets it go on to what lies below, Ignore
// does not see it (its children still may).
enum class MouseFilter { Stop, Pass, Ignore };

// Size flags inside a container slot.
enum SizeFlag : std::uint8_t {
  SHRINK_BEGIN = 0,
  FILL = 1,
  EXPAND = 2,
  SHRINK_CENTER = 4,
  SHRINK_END = 8,
  EXPAND_FILL = FILL | EXPAND,
};

enum class UiEventType { Down, Up, Move, Cancel, Key, Text };

struct UiEvent {
  UiEventType type = UiEventType::Move;
  Vec2 pos;     // local to the control receiving it
  Vec2 ui_pos;  // reference space
  int finger = 0;
  bool is_touch = false;
  Key key = Key::Unknown;
  std::string_view text;
};

enum class Preset {
  TopLeft,
  FullRect,
  Center,
  TopWide,
  BottomWide,
  CenterTop,
  CenterBottom,
  TopRight,
  BottomRight,
  BottomLeft
};

class Control : public Node {
 public:
  explicit Control(std::string name = {});
  ~Control() override;

  // Placement from the parent's rectangle: anchors are fractions of it,
  // offsets are added in pixels. Ignored when the parent is a container.
  void set_anchors(float left, float top, float right, float bottom);
  void set_offsets(float left, float top, float right, float bottom);
  void set_preset(Preset p, float margin = 0);
  // Top-left anchored box of a given size (offsets from the anchor point).
  void set_position(Vec2 p);
  void set_size(Size2 s);

  Vec2 position() const { return {rect_.x, rect_.y}; }
  Size2 size() const { return {rect_.w, rect_.h}; }
  const Rect& rect() const { return rect_; }  // in the parent's space
  Rect local_rect() const { return {0, 0, rect_.w, rect_.h}; }
  // Rectangle in reference space, ignoring scale/rotation.
  Rect ui_rect() const;
  // Rectangle in window pixels after every transform (bounding box).
  Rect screen_rect() const;

  void set_min_size(Size2 s);
  Size2 custom_min_size() const { return custom_min_; }
  // max(custom, content), as of the last layout (computed when asked otherwise).
  Size2 min_size() const;
  void set_h_flags(std::uint8_t f);
  void set_v_flags(std::uint8_t f);
  std::uint8_t h_flags() const { return h_flags_; }
  std::uint8_t v_flags() const { return v_flags_; }
  void set_stretch_ratio(float r);
  float stretch_ratio() const { return stretch_; }

  void set_visible(bool v);
  bool visible() const { return visible_; }
  bool visible_in_tree() const;
  void show() { set_visible(true); }
  void hide() { set_visible(false); }

  // Alpha multiplies the whole subtree; so does the tint.
  void set_opacity(float a);
  float opacity() const { return opacity_; }
  void set_tint(Color c) { tint_ = c; }
  Color tint() const { return tint_; }
  void set_scale(Vec2 s) { scale_ = s; }
  void set_scale(float s) { scale_ = {s, s}; }
  Vec2 scale() const { return scale_; }
  void set_rotation(float radians) { rotation_ = radians; }
  float rotation() const { return rotation_; }
  // Pivot in local pixels; centred_pivot keeps it at the centre through resizes.
  void set_pivot(Vec2 p) {
    pivot_ = p;
    centred_pivot_ = false;
  }
  void set_centred_pivot(bool on) { centred_pivot_ = on; }
  Vec2 pivot() const;

  void set_clip_contents(bool on) { clip_ = on; }
  bool clip_contents() const { return clip_; }
  void set_mouse_filter(MouseFilter f) { filter_ = f; }
  MouseFilter mouse_filter() const { return filter_; }
  void set_focusable(bool on) { focusable_ = on; }
  bool focusable() const { return focusable_; }
  // Top-level controls draw in layer order (stable within a layer).
  void set_layer(int l);
  int layer() const { return layer_; }

  void grab_focus();
  void release_focus();
  bool has_focus() const;
  bool hovered() const { return hovered_; }

  // Custom drawing after the control's own, in local coordinates.
  std::function<void(Canvas&, const Rect&)> on_draw;

  UiContext* ui() const;
  void queue_layout();

  // Where the last draw put this control: local -> window pixels.
  const Affine& screen_transform() const { return xform_; }
  bool contains_screen_point(Vec2 window_px) const;

  Signal<> focus_entered;
  Signal<> focus_exited;
  Signal<> mouse_entered;
  Signal<> mouse_exited;
  Signal<> resized;

 protected:
  friend class UiContext;
  friend class Container;
  // The size the content needs, without the custom minimum.
  virtual Size2 content_min_size() const;
  // Places the children; the default uses their anchors and offsets.
  virtual void layout_children();
  // Own drawing, before the children, in local coordinates.
  virtual void draw(Canvas&) {}
  // Drawing after the children (frames, carets).
  virtual void draw_over(Canvas&) {}
  // True when handled: the event then stops here.
  virtual bool gui_input(const UiEvent&) { return false; }
  virtual void on_focus_changed(bool) {}
  virtual void on_hover_changed(bool) {}
  virtual void on_resized() {}
  // A scroll container takes a drag over from a child after a threshold.
  virtual bool steals_drag(const UiEvent&, Vec2 /*from_ui*/) { return false; }

  void on_enter_tree() override;
  void on_exit_tree() override;

  // Sets the rectangle in the parent's space.
  void set_rect(const Rect& r);
  // Fits a child into a slot by its size flags.
  // Puts a child at r and lays out its children.
  static void place(Control& child, const Rect& r) {
    child.set_rect(r);
    child.layout_children();
  }
  // force_w / force_h fill that axis whatever the flags say.
  static void fit(Control& child, const Rect& slot, bool force_w = false, bool force_h = false);
  void compute_min_sizes();

 private:
  float anchors_[4] = {0, 0, 0, 0};
  float offsets_[4] = {0, 0, 0, 0};
  Rect rect_;
  Size2 custom_min_, cached_min_;
  bool min_valid_ = false;
  std::uint8_t h_flags_ = FILL, v_flags_ = FILL;
  float stretch_ = 1;
  bool visible_ = true;
  float opacity_ = 1;
  Color tint_{1, 1, 1, 1};
  Vec2 scale_{1, 1};
  float rotation_ = 0;
  Vec2 pivot_;
  bool centred_pivot_ = false;
  bool clip_ = false;
  MouseFilter filter_ = MouseFilter::Pass;
  bool focusable_ = false;
  bool hovered_ = false;
  int layer_ = 0;
  Affine xform_;
  ClipRect clip_rect_;  // window pixels, from the last update
};

// Returns c as a Control when it is one.
inline Control* as_control(Node* n) { return dynamic_cast<Control*>(n); }

}  // namespace zp::eng
