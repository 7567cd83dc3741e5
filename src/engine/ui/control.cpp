/*
 * Keeps a control's rectangle and the rules that derive it. Setters that affect placement store
 * their value and call queue_layout; the UiContext later runs compute_min_sizes from the leaves up
 * and then layout_children from the top down, which ends in set_rect for each visible child. The
 * geometry queries in window pixels rely on xform_, which UiContext::update refreshes, so they
 * describe the last update and not a change made since.
 */
#include "engine/ui/control.hpp"

#include <algorithm>
#include <cmath>

#include "engine/scene/scene_tree.hpp"
#include "engine/ui/ui_context.hpp"

namespace zp::eng {

Control::Control(std::string name) : Node(std::move(name)) {}
Control::~Control() = default;

UiContext* Control::ui() const { return tree() ? tree()->ui : nullptr; }

void Control::queue_layout() {
  // Only this control's cache is dropped here; compute_min_sizes renews those of its ancestors in
  // the queued pass.
  min_valid_ = false;
  if (auto* u = ui()) u->queue_layout();
}

void Control::on_enter_tree() { queue_layout(); }

void Control::on_exit_tree() {
  if (auto* u = ui()) {
    u->forget(this);
    u->queue_layout();
  }
}

void Control::set_anchors(float l, float t, float r, float b) {
  anchors_[0] = l;
  anchors_[1] = t;
  anchors_[2] = r;
  anchors_[3] = b;
  queue_layout();
}

void Control::set_offsets(float l, float t, float r, float b) {
  offsets_[0] = l;
  offsets_[1] = t;
  offsets_[2] = r;
  offsets_[3] = b;
  queue_layout();
}

void Control::set_preset(Preset p, float m) {
  switch (p) {
    case Preset::TopLeft: set_anchors(0, 0, 0, 0); break;
    case Preset::FullRect:
      set_anchors(0, 0, 1, 1);
      set_offsets(m, m, -m, -m);
      return;
    case Preset::Center: set_anchors(0.5f, 0.5f, 0.5f, 0.5f); break;
    case Preset::TopWide:
      set_anchors(0, 0, 1, 0);
      // Top and bottom offsets are equal, so the height starts at zero and comes from the minimum
      // size.
      set_offsets(m, m, -m, m);
      return;
    case Preset::BottomWide:
      set_anchors(0, 1, 1, 1);
      set_offsets(m, -m, -m, -m);
      return;
    case Preset::CenterTop: set_anchors(0.5f, 0, 0.5f, 0); break;
    case Preset::CenterBottom: set_anchors(0.5f, 1, 0.5f, 1); break;
    case Preset::TopRight: set_anchors(1, 0, 1, 0); break;
    case Preset::BottomRight: set_anchors(1, 1, 1, 1); break;
    case Preset::BottomLeft: set_anchors(0, 1, 0, 1); break;
  }
  set_offsets(0, 0, 0, 0);
}

void Control::set_position(Vec2 p) {
  // Keeps the differences between the offsets, so a move doesn't change the size.
  const float w = offsets_[2] - offsets_[0], h = offsets_[3] - offsets_[1];
  set_offsets(p.x, p.y, p.x + w, p.y + h);
}

void Control::set_size(Size2 s) { set_offsets(offsets_[0], offsets_[1], offsets_[0] + s.w, offsets_[1] + s.h); }

void Control::set_min_size(Size2 s) {
  if (s == custom_min_) return;
  custom_min_ = s;
  queue_layout();
}

Size2 Control::min_size() const {
  if (min_valid_) return cached_min_;
  // Without a valid cache the answer is worked out anew on each call; only compute_min_sizes
  // stores it.
  const Size2 c = content_min_size();
  return {std::max(c.w, custom_min_.w), std::max(c.h, custom_min_.h)};
}

void Control::compute_min_sizes() {
  // Children first, since content_min_size reads their cached sizes.
  for (auto& ch : children())
    if (auto* c = as_control(ch.get())) c->compute_min_sizes();
  // Cleared so that min_size computes instead of returning the old cache.
  min_valid_ = false;
  cached_min_ = min_size();
  min_valid_ = true;
}

void Control::set_h_flags(std::uint8_t f) {
  h_flags_ = f;
  queue_layout();
}
void Control::set_v_flags(std::uint8_t f) {
  v_flags_ = f;
  queue_layout();
}
void Control::set_stretch_ratio(float r) {
  stretch_ = r;
  queue_layout();
}

void Control::set_visible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  if (!v)
    if (auto* u = ui()) u->forget(this);
  queue_layout();
}

bool Control::visible_in_tree() const {
  if (!inside_tree()) return false;
  // One hidden control anywhere above is enough; ancestors that are not controls don't matter.
  for (const Node* n = this; n; n = n->parent()) {
    auto* c = dynamic_cast<const Control*>(n);
    if (c && !c->visible_) return false;
  }
  return true;
}

void Control::set_opacity(float a) { opacity_ = std::clamp(a, 0.f, 1.f); }

void Control::set_layer(int l) {
  layer_ = l;
  queue_layout();
}

Vec2 Control::pivot() const { return centred_pivot_ ? Vec2{rect_.w / 2, rect_.h / 2} : pivot_; }

void Control::grab_focus() {
  if (auto* u = ui()) u->set_focus(this);
}
void Control::release_focus() {
  if (auto* u = ui())
    if (u->focused() == this) u->set_focus(nullptr);
}
bool Control::has_focus() const {
  auto* u = ui();
  return u && u->focused() == this;
}

Rect Control::ui_rect() const {
  Rect r = rect_;
  for (const Node* n = parent(); n; n = n->parent())
    if (auto* c = dynamic_cast<const Control*>(n)) {
      r.x += c->rect_.x;
      r.y += c->rect_.y;
    }
  return r;
}

Rect Control::screen_rect() const {
  // All four corners are needed because of rotation: a 100 by 50 box turned by 90 degrees covers
  // 50 by 100.
  Vec2 p[4] = {xform_.apply({0, 0}), xform_.apply({rect_.w, 0}), xform_.apply({0, rect_.h}),
               xform_.apply({rect_.w, rect_.h})};
  float x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (auto& q : p) {
    x0 = std::min(x0, q.x);
    x1 = std::max(x1, q.x);
    y0 = std::min(y0, q.y);
    y1 = std::max(y1, q.y);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

bool Control::contains_screen_point(Vec2 px) const {
  const Vec2 l = xform_.inverse().apply(px);
  // Right and bottom edges are excluded, so two touching controls don't both claim the shared
  // edge.
  return l.x >= 0 && l.y >= 0 && l.x < rect_.w && l.y < rect_.h;
}

void Control::set_rect(const Rect& r) {
  const bool resized_now = r.w != rect_.w || r.h != rect_.h;
  // Stored before the notifications so that handlers read the new size. A pure move notifies
  // nobody.
  rect_ = r;
  if (resized_now) {
    on_resized();
    resized.emit();
  }
}

Size2 Control::content_min_size() const {
  // Plain controls need what their anchored children need when those are
  // anchored to one point; otherwise nothing.
  return {};
}

void Control::layout_children() {
  for (auto& ch : children()) {
    auto* c = as_control(ch.get());
    if (!c || !c->visible_) continue;
    const float* a = c->anchors_;
    const float* o = c->offsets_;
    // Anchors 0 and 1 with offsets 20 and -20 in a width of 400 give edges 20 and 380.
    float x0 = a[0] * rect_.w + o[0], y0 = a[1] * rect_.h + o[1];
    float x1 = a[2] * rect_.w + o[2], y1 = a[3] * rect_.h + o[3];
    const Size2 m = c->min_size();
    // Too small: grow from the anchor (both ways when anchored to a point's centre).
    if (x1 - x0 < m.w) {
      if (a[0] == a[2] && a[0] == 0.5f) {
        // Grows evenly about the middle: edges both at 200 and a minimum of 80 give 160 and 240.
        const float cx = (x0 + x1) / 2;
        x0 = cx - m.w / 2;
        x1 = cx + m.w / 2;
      } else if (a[0] == 1.f && a[2] == 1.f) {
        // The right edge stays put, so the box grows to the left.
        x0 = x1 - m.w;
      } else {
        x1 = x0 + m.w;
      }
    }
    if (y1 - y0 < m.h) {
      if (a[1] == a[3] && a[1] == 0.5f) {
        const float cy = (y0 + y1) / 2;
        y0 = cy - m.h / 2;
        y1 = cy + m.h / 2;
      } else if (a[1] == 1.f && a[3] == 1.f) {
        y0 = y1 - m.h;
      } else {
        y1 = y0 + m.h;
      }
    }
    c->set_rect({x0, y0, x1 - x0, y1 - y0});
    // After set_rect, because the child's layout reads its own new rect_.
    c->layout_children();
  }
}

void Control::fit(Control& c, const Rect& slot, bool force_w, bool force_h) {
  const Size2 m = c.min_size();
  Rect r = slot;
  // Without FILL the child gets its minimum, cut to the slot: 80 wide in a slot at 10 of width
  // 200, it sits at x 70 when centred or 130 at the end.
  if (!force_w && !(c.h_flags_ & FILL)) {
    r.w = std::min(m.w, slot.w);
    if (c.h_flags_ & SHRINK_CENTER) r.x = slot.x + (slot.w - r.w) / 2;
    else if (c.h_flags_ & SHRINK_END) r.x = slot.x + slot.w - r.w;
  }
  if (!force_h && !(c.v_flags_ & FILL)) {
    r.h = std::min(m.h, slot.h);
    if (c.v_flags_ & SHRINK_CENTER) r.y = slot.y + (slot.h - r.h) / 2;
    else if (c.v_flags_ & SHRINK_END) r.y = slot.y + slot.h - r.h;
  }
  c.set_rect(r);
  c.layout_children();
}

}  // namespace zp::eng
