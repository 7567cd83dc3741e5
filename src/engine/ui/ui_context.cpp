/*
 * Connects the tree of controls to the window: it lays them out, draws them and routes input to
 * them. update gathers the top-level controls, settles the layout and computes each control's
 * transform to window pixels; draw and the pointer code then work from that list and those
 * transforms, so update has to run first. A press captures a control per finger, and that control
 * gets the finger's later moves and release. Focus, hover and captures are held through Ref, which
 * pairs a pointer with a liveness token.
 */
#include "engine/ui/ui_context.hpp"

#include <algorithm>
#include <cmath>

#include "engine/scene/scene_tree.hpp"
#include "engine/text/font.hpp"

namespace zp::eng {

void UiContext::Ref::set(Control* x) {
  c = x;
  life = x ? x->liveness() : Liveness();
}

UiContext::UiContext(SceneTree& tree, FontSource* fonts, TextureStore* textures)
    : tree_(&tree), fonts_(fonts), textures_(textures) {
  // Control::ui reads this pointer, so from here on controls in the tree can queue layouts.
  tree.ui = this;
  set_window_size(win_w_, win_h_);
}

UiContext::~UiContext() {
  if (textures_)
    for (auto& [img, id] : image_textures_) textures_->destroy_texture(id);
  // Another context may have taken the tree over; its pointer must stay.
  if (tree_->ui == this) tree_->ui = nullptr;
}

void UiContext::set_window_size(int w, int h) {
  // A zero size would make scale_ zero and break the division for ui_size_.
  win_w_ = std::max(w, 1);
  win_h_ = std::max(h, 1);
  tree_->window_width = win_w_;
  tree_->window_height = win_h_;
  // The smaller ratio makes the whole reference area fit. For a 1080 by 1920 reference, a 540 by
  // 1200 window gives min(0.5, 0.625) = 0.5 and a UI area of 1080 by 2400.
  scale_ = std::min(static_cast<float>(win_w_) / REF_WIDTH, static_cast<float>(win_h_) / REF_HEIGHT);
  ui_size_ = {static_cast<float>(win_w_) / scale_, static_cast<float>(win_h_) / scale_};
  layout_dirty_ = true;
}

Font* UiContext::font(std::string_view path, float size) const {
  if (!fonts_ || size <= 0) return nullptr;
  // Whole pixels: a bounded number of atlases, and crisp glyphs.
  const float px = std::max(1.f, std::round(size * scale_));
  auto it = font_memo_.find(path);
  if (it == font_memo_.end()) it = font_memo_.emplace(std::string(path), std::vector<std::pair<float, Font*>>{}).first;
  for (auto& [p, f] : it->second)
    if (p == px) return f;
  Font* f = fonts_->font(path, px);
  it->second.emplace_back(px, f);
  return f;
}

float UiContext::font_scale(float size) const {
  const float px = std::max(1.f, std::round(size * scale_));
  // Undoes the rounding in font, whose formula must match: size 31 at scale 0.5 is 15.5, rounded
  // to 16 pixels, and 31 / 16 is the factor back to reference units.
  return size / px;
}

TextureId UiContext::image_texture(const Image& img) {
  if (!textures_) return WHITE_TEXTURE;
  // The key is the image's address and the pixels are uploaded once, so an image must keep both
  // its address and its content while in use.
  auto it = image_textures_.find(&img);
  if (it != image_textures_.end()) return it->second;
  const TextureId id = textures_->create_texture(img.width, img.height, TextureFormat::RGBA8, img.rgba.data());
  image_textures_[&img] = id;
  return id;
}

Control* UiContext::focused() const { return focus_.get(); }
Control* UiContext::hovered() const { return hover_.get(); }
Control* UiContext::captured(int finger) const {
  return finger >= 0 && finger < FINGERS ? capture_[finger].get() : nullptr;
}

void UiContext::set_focus(Control* c) {
  Control* old = focus_.get();
  if (old == c) return;
  // A refused control leaves the old focus in place; null passes and clears it.
  if (c && (!c->focusable() || !c->visible_in_tree() || c->ui() != this)) return;
  // Changed before any callback, so a handler that asks focused() gets the new control.
  focus_.set(c);
  if (old) {
    old->on_focus_changed(false);
    old->focus_exited.emit();
  }
  if (c) {
    c->on_focus_changed(true);
    c->focus_entered.emit();
  }
  focus_changed.emit(c);
}

void UiContext::forget(Control* c) {
  // Leaving or hiding: drop every hold on this control and its subtree.
  auto within = [c](Control* x) {
    for (Node* n = x; n; n = n->parent())
      if (n == c) return true;
    return false;
  };
  if (Control* f = focus_.get(); f && within(f)) {
    focus_.set(nullptr);
    f->on_focus_changed(false);
    f->focus_exited.emit();
    focus_changed.emit(nullptr);
  }
  if (Control* h = hover_.get(); h && within(h)) {
    hover_.set(nullptr);
    h->hovered_ = false;
  }
  for (auto& cap : capture_)
    if (Control* x = cap.get(); x && within(x)) cap.set(nullptr);
}

void UiContext::collect_tops() {
  tops_.clear();
  // Controls whose parent is not a control, in tree order.
  struct Walk {
    static void go(Node& n, std::vector<Control*>& out) {
      for (auto& ch : n.children()) {
        // The walk stops at the first control on each branch, whose child controls are then
        // reached through it.
        if (auto* c = as_control(ch.get())) out.push_back(c);
        else go(*ch, out);
      }
    }
  };
  Walk::go(tree_->root(), tops_);
  // Stable insertion sort by layer: no allocation.
  for (std::size_t i = 1; i < tops_.size(); ++i) {
    Control* x = tops_[i];
    std::size_t j = i;
    // Strictly greater, so equal layers keep tree order: layers 1, 0, 1, 0 become second, fourth,
    // first, third.
    while (j > 0 && tops_[j - 1]->layer() > x->layer()) {
      tops_[j] = tops_[j - 1];
      --j;
    }
    tops_[j] = x;
  }
}

void UiContext::layout_pass() {
  for (Control* c : tops_) {
    if (!c->visible()) continue;
    c->compute_min_sizes();
  }
  for (Control* c : tops_) {
    if (!c->visible()) continue;
    const float* a = c->anchors_;
    const float* o = c->offsets_;
    const float W = ui_size_.w, H = ui_size_.h;
    float x0 = a[0] * W + o[0], y0 = a[1] * H + o[1], x1 = a[2] * W + o[2], y1 = a[3] * H + o[3];
    const Size2 m = c->min_size();
    if (x1 - x0 < m.w) x1 = x0 + m.w;
    if (y1 - y0 < m.h) y1 = y0 + m.h;
    c->set_rect({x0, y0, x1 - x0, y1 - y0});
    c->layout_children();
  }
}

void UiContext::update() {
  collect_tops();
  if (layout_dirty_) {
    // Wrapping text changes its height with its width: settle in a few passes.
    for (int pass = 0; pass < 3 && layout_dirty_; ++pass) {
      // Cleared before the pass, so a request made during it, for example from on_resized, leads
      // to another.
      layout_dirty_ = false;
      layout_pass();
      ++layouts_;
    }
    // Requests left after the third pass are dropped, so controls that keep changing can't force a
    // layout in every frame.
    layout_dirty_ = false;
  }
  const Affine base = Affine::scale(scale_, scale_);
  for (Control* c : tops_) update_transforms(*c, base, ClipRect{});
}

void UiContext::update_transforms(Control& c, const Affine& parent, const ClipRect& clip) {
  const Vec2 pv = c.pivot();
  // Read the product from right to left: pivot to the origin, scale, rotate, then move to the
  // final place. A 40 by 40 control at (100, 100) with a centred pivot and scale 2 has its corner
  // at (80, 80), and its middle stays at (120, 120).
  Affine local = Affine::translate(c.rect_.x + pv.x, c.rect_.y + pv.y);
  if (c.rotation_ != 0) local = local * Affine::rotate(c.rotation_);
  if (c.scale_.x != 1 || c.scale_.y != 1) local = local * Affine::scale(c.scale_.x, c.scale_.y);
  local = local * Affine::translate(-pv.x, -pv.y);
  c.xform_ = parent * local;
  c.clip_rect_ = clip;
  ClipRect inner = clip;
  if (c.clip_) {
    const Rect r = c.screen_rect();
    const float x0 = std::max(clip.x, r.x), y0 = std::max(clip.y, r.y);
    const float x1 = std::min(clip.x + clip.w, r.x + r.w), y1 = std::min(clip.y + clip.h, r.y + r.h);
    inner = {x0, y0, std::max(0.f, x1 - x0), std::max(0.f, y1 - y0)};
  }
  for (auto& ch : c.children())
    if (auto* cc = as_control(ch.get())) update_transforms(*cc, c.xform_, inner);
}

void UiContext::draw(Canvas& canvas) {
  for (Control* c : tops_)
    if (c->visible() && c->inside_tree()) draw_control(*c, canvas);
}

void UiContext::draw_control(Control& c, Canvas& canvas) {
  if (c.opacity_ <= 0.f) return;
  // xform_ already contains the ancestors' transforms, hence the absolute push.
  canvas.push_transform_absolute(c.xform_);
  canvas.push_opacity(c.opacity_);
  const bool tinted = !(c.tint_ == Color(1, 1, 1, 1));
  if (tinted) canvas.push_tint(c.tint_);
  if (c.clip_) canvas.push_clip(c.local_rect());
  c.draw(canvas);
  if (c.on_draw) c.on_draw(canvas, c.local_rect());
  for (auto& ch : c.children()) {
    auto* cc = as_control(ch.get());
    if (cc && cc->visible_) draw_control(*cc, canvas);
  }
  // Popped before draw_over, so frames drawn there are not cut by the control's own clip. Pops
  // mirror the pushes in reverse.
  if (c.clip_) canvas.pop_clip();
  c.draw_over(canvas);
  if (tinted) canvas.pop_tint();
  canvas.pop_opacity();
  canvas.pop_transform();
}

void UiContext::hit(Control& c, Vec2 px, std::vector<Control*>& out) {
  if (!c.visible_ || c.opacity_ <= 0.f) return;
  const bool inside = c.contains_screen_point(px);
  // A clipping control hides what lies outside it; without clipping, children beyond its edges can
  // still be hit.
  if (c.clip_ && !inside) return;
  // Last child first and children before the parent, the reverse of drawing, so the topmost
  // control comes first.
  for (std::size_t i = c.children().size(); i-- > 0;)
    if (auto* cc = as_control(c.children()[i].get())) hit(*cc, px, out);
  if (inside && c.filter_ != MouseFilter::Ignore) out.push_back(&c);
}

void UiContext::candidates(Vec2 px, std::vector<Control*>& out) {
  out.clear();
  for (std::size_t i = tops_.size(); i-- > 0;) hit(*tops_[i], px, out);
}

UiEvent UiContext::make_event(UiEventType t, const InputEvent& e, Control* c) const {
  UiEvent u;
  u.type = t;
  u.ui_pos = to_ui({e.x, e.y});
  u.pos = c ? c->xform_.inverse().apply({e.x, e.y}) : u.ui_pos;
  u.finger = e.finger;
  u.is_touch = e.is_touch;
  u.key = e.key;
  u.text = e.text;
  return u;
}

void UiContext::set_hover(Control* c) {
  Control* old = hover_.get();
  if (old == c) return;
  hover_.set(c);
  if (old) {
    old->hovered_ = false;
    old->on_hover_changed(false);
    old->mouse_exited.emit();
  }
  if (c) {
    c->hovered_ = true;
    c->on_hover_changed(true);
    c->mouse_entered.emit();
  }
}

void UiContext::focus_next() {
  std::vector<Control*> order;
  struct Walk {
    static void go(Control& c, std::vector<Control*>& out) {
      if (!c.visible()) return;
      if (c.focusable()) out.push_back(&c);
      for (auto& ch : c.children())
        if (auto* cc = as_control(ch.get())) go(*cc, out);
    }
  };
  for (Control* t : tops_) Walk::go(*t, order);
  if (order.empty()) return;
  auto it = std::find(order.begin(), order.end(), focus_.get());
  // Wraps round: from the last control, or when the focused one is not in the list, it goes to the
  // first.
  set_focus(it == order.end() || it + 1 == order.end() ? order.front() : *(it + 1));
}

bool UiContext::input(const InputEvent& e) {
  // The platform's mouse copy of a touch: the touch itself was routed already.
  const bool pointer = e.type == EventType::PointerDown || e.type == EventType::PointerUp ||
                       e.type == EventType::PointerMove;
  if (pointer && e.synthesised_from_touch) return false;
  switch (e.type) {
    case EventType::PointerDown: {
      if (e.finger < 0 || e.finger >= FINGERS) return false;
      const Vec2 px{e.x, e.y};
      candidates(px, cand_);
      for (Control* c : cand_) {
        // gui_input may destroy c. The token tells, and then c must not be touched again.
        Liveness life = c->liveness();
        const bool took = c->gui_input(make_event(UiEventType::Down, e, c));
        if (!life.alive()) return true;
        if (took || c->filter_ == MouseFilter::Stop) {
          // From now on this finger's moves and release go to c, even outside its rectangle.
          capture_[e.finger].set(c);
          press_ui_[e.finger] = to_ui(px);
          if (c->focusable()) set_focus(c);
          else if (Control* f = focus_.get(); f && f != c) set_focus(nullptr);
          return true;
        }
      }
      set_focus(nullptr);
      return false;
    }
    case EventType::PointerMove: {
      const Vec2 px{e.x, e.y};
      if (e.finger >= 0 && e.finger < FINGERS) {
        if (Control* cap = capture_[e.finger].get()) {
          // A scroll container above the captured control may take the drag over.
          for (Node* n = cap->parent(); n; n = n->parent()) {
            auto* sc = as_control(n);
            if (sc && sc->steals_drag(make_event(UiEventType::Move, e, sc), press_ui_[e.finger])) {
              // The old holder gets no release any more, so Cancel ends its press; the new one
              // receives this same Move below.
              cap->gui_input(make_event(UiEventType::Cancel, e, cap));
              capture_[e.finger].set(sc);
              cap = sc;
              break;
            }
          }
          cap->gui_input(make_event(UiEventType::Move, e, cap));
          return true;
        }
      }
      if (e.is_touch) return false;
      candidates(px, cand_);
      // Hover goes to the topmost Stop control; Pass controls above it are skipped.
      Control* top = nullptr;
      for (Control* c : cand_)
        if (c->filter_ == MouseFilter::Stop) {
          top = c;
          break;
        }
      set_hover(top);
      for (Control* c : cand_) {
        if (c->gui_input(make_event(UiEventType::Move, e, c)) || c->filter_ == MouseFilter::Stop) return true;
      }
      return false;
    }
    case EventType::PointerUp: {
      if (e.finger < 0 || e.finger >= FINGERS) return false;
      if (Control* cap = capture_[e.finger].get()) {
        // Released before the handler runs, so captured() is already null for this finger during
        // Up.
        capture_[e.finger].set(nullptr);
        cap->gui_input(make_event(UiEventType::Up, e, cap));
        return true;
      }
      return false;
    }
    case EventType::KeyDown: {
      if (e.key == Key::Tab) {
        focus_next();
        return true;
      }
      // Keys go only to the focused control, whose answer decides whether the event counts as
      // used.
      if (Control* f = focus_.get()) return f->gui_input(make_event(UiEventType::Key, e, f));
      return false;
    }
    case EventType::TextInput: {
      if (Control* f = focus_.get()) return f->gui_input(make_event(UiEventType::Text, e, f));
      return false;
    }
    case EventType::Resized: set_window_size(e.width, e.height); return false;
    default: return false;
  }
}

}  // namespace zp::eng
