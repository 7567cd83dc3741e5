/*
 * Declares the containers that arrange child controls in a line, a grid, the centre, a padded box
 * or a scrolled view. Each overrides content_min_size, which reports the room the children need,
 * and layout_children, which gives them their rectangles; both reach the children through
 * each_child. Changing a layout setting queues a new layout instead of moving anything at once.
 */
#pragma once
// Containers place their children themselves; the children's anchors are
// ignored and their size flags and minimum sizes decide.
#include "engine/ui/control.hpp"

namespace zp::eng {

class Container : public Control {
 public:
  using Control::Control;

 protected:
  // Visible control children.
  template <class F>
  void each_child(F&& f) const {
    // Child nodes that are not controls are skipped, and a hidden child takes up neither room nor
    // spacing.
    for (auto& ch : children())
      if (auto* c = as_control(ch.get()); c && c->visible()) f(*c);
  }
};

// Used along the box axis while no child takes the spare length through EXPAND.
enum class BoxAlign { Begin, Center, End };

class BoxContainer : public Container {
 public:
  explicit BoxContainer(bool vertical, std::string name = {});
  void set_spacing(float s);
  float spacing() const { return spacing_; }
  void set_align(BoxAlign a);
  bool vertical() const { return vertical_; }

 protected:
  Size2 content_min_size() const override;
  void layout_children() override;

 private:
  bool vertical_;
  float spacing_ = 0;
  BoxAlign align_ = BoxAlign::Begin;
};

class VBox : public BoxContainer {
 public:
  explicit VBox(std::string name = {}) : BoxContainer(true, std::move(name)) {}
};
class HBox : public BoxContainer {
 public:
  explicit HBox(std::string name = {}) : BoxContainer(false, std::move(name)) {}
};

class Grid : public Container {
 public:
  explicit Grid(int columns = 2, std::string name = {});
  void set_columns(int n);
  void set_spacing(float h, float v);

 protected:
  Size2 content_min_size() const override;
  void layout_children() override;

 private:
  // Overwrites both vectors with the widest cell of each column and the tallest of each row.
  void measure(std::vector<float>& cols, std::vector<float>& rows) const;
  int columns_;
  float hsep_ = 0, vsep_ = 0;
  // Scratch space that both layout methods refill through measure before reading; mutable because
  // content_min_size is const.
  mutable std::vector<float> cols_, rows_;
};

class Center : public Container {
 public:
  using Container::Container;

 protected:
  Size2 content_min_size() const override;
  void layout_children() override;
};

class Margin : public Container {
 public:
  explicit Margin(float all = 0, std::string name = {});
  void set_margins(float l, float t, float r, float b);

 protected:
  Size2 content_min_size() const override;
  void layout_children() override;
  // Left, top, right, bottom.
  float m_[4];
};

struct PanelStyle {
  Color background{0, 0, 0, 0};
  float radius = 0;
  Color border{0, 0, 0, 0};
  // The outline is drawn only when this and the border's alpha are both above zero.
  float border_width = 0;
  float padding[4] = {0, 0, 0, 0};  // left, top, right, bottom
};

// A rounded box with a border whose children fill its inner (padded) rectangle.
class Panel : public Container {
 public:
  explicit Panel(PanelStyle style = {}, std::string name = {});
  void set_style(const PanelStyle& s);
  const PanelStyle& style() const { return style_; }

 protected:
  Size2 content_min_size() const override;
  void layout_children() override;
  void draw(Canvas& c) override;

 private:
  PanelStyle style_;
};

// Scrolls one child (the first) vertically, by touch drag with inertia.
class ScrollContainer : public Container {
 public:
  explicit ScrollContainer(std::string name = {});
  float scroll() const { return scroll_; }
  void set_scroll(float y);
  float max_scroll() const;
  // Reference pixels per second; positive while scroll_ grows.
  float velocity() const { return velocity_; }
  bool dragging() const { return dragging_; }
  static constexpr float DRAG_THRESHOLD = 24;  // reference pixels before a drag takes over

 protected:
  Size2 content_min_size() const override;
  void layout_children() override;
  bool gui_input(const UiEvent& e) override;
  bool steals_drag(const UiEvent& e, Vec2 from_ui) override;
  void process(double dt) override;

 private:
  float scroll_ = 0, velocity_ = 0;
  // Set by a press or a taken-over drag, cleared by Up or Cancel; while set, process measures
  // speed instead of gliding.
  bool dragging_ = false;
  // Reference-space y from which the next Move measures its step.
  float last_y_ = 0;
  double moved_ = 0;  // this frame's drag, reference pixels
};

}  // namespace zp::eng
