/*
 * Sizes and places the children of the UI containers. A layout runs in two directions:
 * content_min_size combines the children's minimum sizes, from the leaves upwards, then
 * layout_children divides the container's own rectangle among them, from the top down. Placing a
 * child through fit or place also lays out its subtree, so a container's size must be set before
 * its layout_children runs. Setters only store a value and queue that layout.
 */
#include "engine/ui/containers.hpp"

#include <algorithm>
#include <cmath>

#include "engine/scene/scene_tree.hpp"

namespace zp::eng {

BoxContainer::BoxContainer(bool vertical, std::string name) : Container(std::move(name)), vertical_(vertical) {}

void BoxContainer::set_spacing(float s) {
  spacing_ = s;
  queue_layout();
}
void BoxContainer::set_align(BoxAlign a) {
  align_ = a;
  queue_layout();
}

Size2 BoxContainer::content_min_size() const {
  Size2 s;
  int n = 0;
  each_child([&](Control& c) {
    const Size2 m = c.min_size();
    if (vertical_) {
      s.h += m.h;
      s.w = std::max(s.w, m.w);
    } else {
      s.w += m.w;
      s.h = std::max(s.h, m.h);
    }
    ++n;
  });
  // Gaps lie only between children: heights 20 and 30 with spacing 10 need 60. With no child the
  // formula would give a negative size, hence the test.
  if (n > 1) (vertical_ ? s.h : s.w) += spacing_ * static_cast<float>(n - 1);
  return s;
}

// The first pass sums minimum lengths and stretch ratios, the second hands out slots. At width 210
// with two expanding 50-wide children and spacing 10, 100 is spare; ratios 1 and 3 make the slots
// 75 and 125, at x 0 and 85.
void BoxContainer::layout_children() {
  const Size2 me = size();
  float total = 0, ratio = 0;
  int n = 0;
  each_child([&](Control& c) {
    const Size2 m = c.min_size();
    total += vertical_ ? m.h : m.w;
    if ((vertical_ ? c.v_flags() : c.h_flags()) & EXPAND) ratio += c.stretch_ratio();
    ++n;
  });
  if (n == 0) return;
  total += spacing_ * static_cast<float>(n - 1);
  const float avail = vertical_ ? me.h : me.w;
  // Never negative: in a box that is too small the children keep their minimum lengths and run
  // past its end.
  const float spare = std::max(0.f, avail - total);
  float pos = 0;
  // Alignment matters only when no child expands, since expanding children use up all the spare
  // length.
  if (ratio <= 0) {
    if (align_ == BoxAlign::Center) pos = spare / 2;
    if (align_ == BoxAlign::End) pos = spare;
  }
  each_child([&](Control& c) {
    const Size2 m = c.min_size();
    float len = vertical_ ? m.h : m.w;
    if (ratio > 0 && ((vertical_ ? c.v_flags() : c.h_flags()) & EXPAND)) len += spare * c.stretch_ratio() / ratio;
    const Rect slot = vertical_ ? Rect{0, pos, me.w, len} : Rect{pos, 0, len, me.h};
    // Along the box axis the slot is the child's; across, its flags decide.
    fit(c, slot, !vertical_, vertical_);
    pos += len + spacing_;
  });
}

// At least one column, because measure and layout_children divide by columns_.
Grid::Grid(int columns, std::string name) : Container(std::move(name)), columns_(std::max(1, columns)) {}

void Grid::set_columns(int n) {
  columns_ = std::max(1, n);
  queue_layout();
}
void Grid::set_spacing(float h, float v) {
  hsep_ = h;
  vsep_ = v;
  queue_layout();
}

// Fills in row order: with two columns the fifth visible child has i = 4 and lands in column 0,
// row 2. Each column takes its widest child and each row its tallest.
void Grid::measure(std::vector<float>& cols, std::vector<float>& rows) const {
  cols.assign(static_cast<std::size_t>(columns_), 0.f);
  rows.clear();
  int i = 0;
  each_child([&](Control& c) {
    const Size2 m = c.min_size();
    const auto col = static_cast<std::size_t>(i % columns_), row = static_cast<std::size_t>(i / columns_);
    if (row >= rows.size()) rows.push_back(0.f);
    cols[col] = std::max(cols[col], m.w);
    rows[row] = std::max(rows[row], m.h);
    ++i;
  });
}

Size2 Grid::content_min_size() const {
  measure(cols_, rows_);
  Size2 s;
  for (float w : cols_) s.w += w;
  for (float h : rows_) s.h += h;
  if (!cols_.empty()) s.w += hsep_ * static_cast<float>(cols_.size() - 1);
  // Without children rows_ is empty, and size() - 1 would wrap round to a huge unsigned number.
  if (!rows_.empty()) s.h += vsep_ * static_cast<float>(rows_.size() - 1);
  return s;
}

void Grid::layout_children() {
  measure(cols_, rows_);
  // Spare width goes evenly to every column (cells fill their slots by flags).
  float used = 0;
  for (float w : cols_) used += w;
  used += hsep_ * static_cast<float>(cols_.size() - 1);
  // Widths 100 and 60 with a gap of 10 use 170; in a width of 320 each column gains 75. Rows get
  // no such share and keep their measured heights.
  const float extra = std::max(0.f, size().w - used) / static_cast<float>(cols_.size());
  int i = 0;
  float y = 0;
  std::size_t last_row = 0;
  float x = 0;
  each_child([&](Control& c) {
    const auto col = static_cast<std::size_t>(i % columns_), row = static_cast<std::size_t>(i / columns_);
    if (row != last_row) {
      y += rows_[last_row] + vsep_;
      last_row = row;
    }
    if (col == 0) x = 0;
    const float w = cols_[col] + extra;
    fit(c, {x, y, w, rows_[row]});
    x += w + hsep_;
    ++i;
  });
}

Size2 Center::content_min_size() const {
  Size2 s;
  each_child([&](Control& c) {
    const Size2 m = c.min_size();
    s.w = std::max(s.w, m.w);
    s.h = std::max(s.h, m.h);
  });
  return s;
}

void Center::layout_children() {
  const Size2 me = size();
  each_child([&](Control& c) {
    const Size2 m = c.min_size();
    // A child larger than the container gets a negative position and overhangs both sides.
    // Rounding down keeps the position whole: 33.5 becomes 33.
    place(c, {std::floor((me.w - m.w) / 2), std::floor((me.h - m.h) / 2), m.w, m.h});
  });
}

Margin::Margin(float all, std::string name) : Container(std::move(name)), m_{all, all, all, all} {}

void Margin::set_margins(float l, float t, float r, float b) {
  m_[0] = l;
  m_[1] = t;
  m_[2] = r;
  m_[3] = b;
  queue_layout();
}

Size2 Margin::content_min_size() const {
  Size2 s;
  each_child([&](Control& c) {
    const Size2 m = c.min_size();
    s.w = std::max(s.w, m.w);
    s.h = std::max(s.h, m.h);
  });
  return {s.w + m_[0] + m_[2], s.h + m_[1] + m_[3]};
}

void Margin::layout_children() {
  const Size2 me = size();
  const Rect inner{m_[0], m_[1], std::max(0.f, me.w - m_[0] - m_[2]), std::max(0.f, me.h - m_[1] - m_[3])};
  each_child([&](Control& c) { fit(c, inner); });
}

Panel::Panel(PanelStyle style, std::string name) : Container(std::move(name)), style_(style) {
  // Stop makes the panel take presses that its children leave, so they don't reach controls behind
  // it.
  set_mouse_filter(MouseFilter::Stop);
}

void Panel::set_style(const PanelStyle& s) {
  style_ = s;
  queue_layout();
}

Size2 Panel::content_min_size() const {
  Size2 s;
  each_child([&](Control& c) {
    const Size2 m = c.min_size();
    s.w = std::max(s.w, m.w);
    s.h = std::max(s.h, m.h);
  });
  const float* p = style_.padding;
  return {s.w + p[0] + p[2], s.h + p[1] + p[3]};
}

void Panel::layout_children() {
  const float* p = style_.padding;
  const Size2 me = size();
  const Rect inner{p[0], p[1], std::max(0.f, me.w - p[0] - p[2]), std::max(0.f, me.h - p[1] - p[3])};
  each_child([&](Control& c) { fit(c, inner); });
}

void Panel::draw(Canvas& c) {
  const Rect r = local_rect();
  if (style_.background.a > 0) c.rounded_rect(r, style_.radius, style_.background);
  if (style_.border_width > 0 && style_.border.a > 0)
    c.rounded_rect_outline(r, style_.radius, style_.border, style_.border_width);
}

ScrollContainer::ScrollContainer(std::string name) : Container(std::move(name)) {
  // Clipping also limits input: UiContext::hit skips the whole subtree when the point is outside a
  // clipping control.
  set_clip_contents(true);
  set_mouse_filter(MouseFilter::Stop);
}

Size2 ScrollContainer::content_min_size() const {
  Size2 s;
  // Height is left at zero so the container can be made shorter than its content; that difference
  // is what scrolls.
  each_child([&](Control& c) { s.w = std::max(s.w, c.min_size().w); });
  return s;
}

float ScrollContainer::max_scroll() const {
  float h = 0;
  each_child([&](Control& c) { h = std::max(h, c.min_size().h); });
  return std::max(0.f, h - size().h);
}

void ScrollContainer::set_scroll(float y) {
  const float v = std::clamp(y, 0.f, max_scroll());
  if (v == scroll_) return;
  scroll_ = v;
  queue_layout();
}

void ScrollContainer::layout_children() {
  // Content or container may have changed height since the last scroll, so the position is clamped
  // again before use.
  scroll_ = std::clamp(scroll_, 0.f, max_scroll());
  const Size2 me = size();
  each_child([&](Control& c) {
    const float h = std::max(c.min_size().h, me.h);
    place(c, {0, -scroll_, me.w, h});
  });
}

bool ScrollContainer::steals_drag(const UiEvent& e, Vec2 from_ui) {
  // from_ui is where the finger went down. From 500 to 470 is 30, past the threshold of 24, so the
  // drag is taken if there is anything to scroll.
  if (dragging_ || std::fabs(e.ui_pos.y - from_ui.y) < DRAG_THRESHOLD || max_scroll() <= 0) return false;
  dragging_ = true;
  velocity_ = 0;
  moved_ = 0;
  last_y_ = from_ui.y;  // the content catches up with the finger at once
  return true;
}

bool ScrollContainer::gui_input(const UiEvent& e) {
  switch (e.type) {
    case UiEventType::Down:
      dragging_ = true;
      velocity_ = 0;
      moved_ = 0;
      last_y_ = e.ui_pos.y;
      return true;
    case UiEventType::Move:
      if (!dragging_) return false;
      {
        const float dy = e.ui_pos.y - last_y_;
        last_y_ = e.ui_pos.y;
        set_scroll(scroll_ - dy);
        moved_ += -dy;  // turned into a velocity once per frame
      }
      return true;
    case UiEventType::Up:
    // velocity_ is kept, so process carries on with the glide after release.
    case UiEventType::Cancel: dragging_ = false; return true;
    default: return false;
  }
}

void ScrollContainer::process(double) {
  if (!tree()) return;
  // Inertia runs on the wall clock: a slowed game must not slow the UI.
  const double dt = tree()->real_delta();
  if (dragging_) {
    // Smoothed over the last frames; a finger held still lets it die down.
    if (dt > 0) velocity_ = 0.5f * velocity_ + 0.5f * static_cast<float>(moved_ / dt);
    moved_ = 0;
    return;
  }
  if (velocity_ == 0.f) return;
  set_scroll(scroll_ + velocity_ * static_cast<float>(dt));
  // Exponential decay does not depend on the frame rate: after 0.25 s about 37% of the speed is
  // left.
  velocity_ *= static_cast<float>(std::exp(-4.0 * dt));
  // Once slow or at an end, the glide stops, which lets later frames return early.
  if (std::fabs(velocity_) < 5.f || scroll_ <= 0.f || scroll_ >= max_scroll()) velocity_ = 0;
}

}  // namespace zp::eng
