/*
 * Implements the measuring, drawing and input of the basic widgets: text, buttons, a text field, a
 * slider and an image. Measuring and drawing look the font up again through the UiContext, so the
 * two use the same scale. Setters that can change a minimum size queue a layout, while purely
 * visual ones just store the value. Input arrives through gui_input, whose result tells whether
 * the widget took the event, and user changes leave through signals. Those handlers run inside the
 * emitting call and may change or destroy the widget.
 */
#include "engine/ui/widgets.hpp"

#include <algorithm>
#include <cmath>

#include "engine/scene/scene_tree.hpp"
#include "engine/text/font.hpp"
#include "engine/text/utf8.hpp"
#include "engine/ui/ui_context.hpp"

namespace zp::eng {

namespace {
struct FontAt {
  Font* font = nullptr;
  float k = 1;  // reference pixels per font pixel
};
// Yields a null font and k = 1 when the control has no UiContext or the path is empty. Callers
// must test font before using it directly.
FontAt font_at(const Control& c, const std::string& path, float size) {
  UiContext* u = c.ui();
  if (!u || path.empty()) return {};
  return {u->font(path, size), u->font_scale(size)};
}
// Gives 0 without a font, so callers can measure without a check of their own.
float text_width(const FontAt& f, std::string_view s) { return f.font ? f.font->measure(s).width * f.k : 0.f; }
// Baseline that centres the font's ascent+descent in a box of height h.
float centred_baseline(const FontAt& f, float top, float h) {
  // Dereferences the font, so callers check it first. With ascent 30, line height 40, k = 1 and a
  // box of 100 from top 0, the baseline is (100 - 40) / 2 + 30 = 60.
  const float a = f.font->ascent() * f.k, d = (f.font->line_height() - f.font->ascent()) * f.k;
  return std::round(top + (h - (a + d)) / 2 + a);
}
}  // namespace

// ---------------------------------------------------------------- Label

Label::Label(std::string text, TextStyle style) : text_(std::move(text)), style_(std::move(style)) {
  set_mouse_filter(MouseFilter::Ignore);
}

void Label::set_text(std::string t) {
  // Setting the same text again costs nothing, so this may be called every frame.
  if (t == text_) return;
  text_ = std::move(t);
  lines_dirty_ = true;
  queue_layout();
}

void Label::set_style(TextStyle s) {
  style_ = std::move(s);
  lines_dirty_ = true;
  queue_layout();
}

void Label::set_font_size(float s) {
  style_.size = s;
  lines_dirty_ = true;
  queue_layout();
}

// Alignment is applied while drawing, so neither the line breaks nor the minimum size need
// renewing.
void Label::set_align(HAlign h, VAlign v) {
  halign_ = h;
  valign_ = v;
}

void Label::set_wrap(bool on) {
  wrap_ = on;
  lines_dirty_ = true;
  queue_layout();
}

// Line breaks stay valid here, but an unwrapped label's minimum width drops to 0 when clipping,
// hence the new layout.
void Label::set_clip_text(bool on) {
  clip_text_ = on;
  set_clip_contents(on);
  queue_layout();
}

void Label::on_resized() {
  if (!wrap_) return;
  const std::size_t before = lines_.size();
  relayout_lines();
  // Queues only when the count changed; queueing on every resize would let a layout pass trigger
  // the next one.
  if (lines_.size() != before) queue_layout();  // the height follows the line count
}

// Fills the cached byte ranges in lines_, one per drawn line. It is const because measuring calls
// it, so the cache members are mutable. Text, style and wrap changes must set lines_dirty_; width
// and UI scale are compared here.
void Label::relayout_lines() const {
  const FontAt f = font_at(*this, style_.font, style_.size);
  // The fixed -1 keeps the cache of an unwrapped label valid whatever its size.
  const float width = wrap_ ? size().w : -1.f;
  // The scale is part of the cache key because fonts are rasterised at the on-screen size, so
  // measured widths can shift with it.
  const float sc = ui() ? ui()->scale() : 0.f;
  if (!lines_dirty_ && width == lines_width_ && sc == lines_scale_) return;
  lines_dirty_ = false;
  lines_width_ = width;
  lines_scale_ = sc;
  lines_.clear();
  const std::string_view t = text_;
  std::size_t start = 0;
  // The <= lets an empty text still produce one line, {0, 0}. A trailing newline likewise adds an
  // empty last line: "a\n" gives {0, 1} and {2, 2}.
  while (start <= t.size()) {
    std::size_t nl = t.find('\n', start);
    if (nl == std::string_view::npos) nl = t.size();
    // Without a width or a font nothing can be fitted, so each paragraph stays one line for now.
    if (!wrap_ || width <= 0 || !f.font) {
      lines_.push_back({start, nl});
    } else {
      // Greedy: extend by words while the line fits; an over-long word stays whole.
      std::size_t ls = start;
      // Each round emits one line. For "aa bbb cc" with room for six equal characters, best moves
      // from 2 to 6, "aa bbb cc" is too wide, and {0, 6} is stored; the next round starts at 7 and
      // stores {7, 9}.
      while (true) {
        std::size_t end = ls, best = std::string_view::npos;
        while (end < nl) {
          std::size_t sp = t.find(' ', end);
          if (sp == std::string_view::npos || sp > nl) sp = nl;
          // The first word is accepted even when too wide, which guarantees progress. The half
          // pixel of slack keeps rounding from breaking a line that just fits.
          if (text_width(f, t.substr(ls, sp - ls)) <= width + 0.5f || best == std::string_view::npos) {
            const bool fits = text_width(f, t.substr(ls, sp - ls)) <= width + 0.5f;
            best = sp;
            end = sp + 1;
            if (!fits) break;
          } else {
            break;
          }
        }
        // Happens only for an empty paragraph, which becomes an empty line and so keeps its
        // height.
        if (best == std::string_view::npos) best = nl;
        lines_.push_back({ls, best});
        if (best >= nl) break;
        // Steps over the space at the break and further ones after it, so a continued line starts
        // with a word. If only spaces remain, no extra line is added.
        ls = best + 1;
        while (ls < nl && t[ls] == ' ') ++ls;
        if (ls >= nl) break;
      }
    }
    if (nl >= t.size()) break;
    start = nl + 1;
  }
}

Size2 Label::content_min_size() const {
  const FontAt f = font_at(*this, style_.font, style_.size);
  // Without a font the height falls back to the font size, so the label still takes up room.
  if (!f.font) return {0, style_.size};
  relayout_lines();
  const float lh = f.font->line_height() * f.k;
  float w = 0;
  // Wrapped or clipped text asks for no width and takes what its parent gives. The wrapped height
  // then depends on that width, which is why on_resized checks the line count.
  if (!wrap_ && !clip_text_)
    for (auto& [a, b] : lines_) w = std::max(w, text_width(f, std::string_view(text_).substr(a, b - a)));
  return {std::ceil(w), std::ceil(lh * static_cast<float>(std::max<std::size_t>(1, lines_.size())))};
}

void Label::draw(Canvas& c) {
  const FontAt f = font_at(*this, style_.font, style_.size);
  if (!f.font || text_.empty()) return;
  relayout_lines();
  const float lh = f.font->line_height() * f.k;
  const float total = lh * static_cast<float>(lines_.size());
  float top = 0;
  // Goes negative when the lines are taller than the label, so the overflow is shared between top
  // and bottom.
  if (valign_ == VAlign::Center) top = (size().h - total) / 2;
  if (valign_ == VAlign::Bottom) top = size().h - total;
  for (auto& [a, b] : lines_) {
    const std::string_view line = std::string_view(text_).substr(a, b - a);
    float x = 0;
    if (halign_ != HAlign::Left) {
      const float w = text_width(f, line);
      x = halign_ == HAlign::Center ? (size().w - w) / 2 : size().w - w;
      if (clip_text_) x = std::max(x, 0.f);  // a cut text keeps its start
    }
    c.text(*f.font, {x, centred_baseline(f, top, lh)}, line, style_.color, f.k);
    top += lh;
  }
}

// ---------------------------------------------------------------- Button

Button::Button(std::string text, std::string font, float size)
    : text_(std::move(text)), font_(std::move(font)), size_(size) {
  set_mouse_filter(MouseFilter::Stop);
  set_focusable(true);
}

// The group holds raw pointers and may outlive the button, so the button takes itself out.
Button::~Button() { set_group(nullptr); }

void Button::set_text(std::string t) {
  if (t == text_) return;
  text_ = std::move(t);
  queue_layout();
}

void Button::set_font(std::string path, float size) {
  font_ = std::move(path);
  size_ = size;
  queue_layout();
}

void Button::set_all_styles(const ButtonStyle& st) {
  for (auto& s : styles_) s = st;
}

void Button::set_padding(float h, float v) {
  pad_h_ = h;
  pad_v_ = v;
  queue_layout();
}

void Button::set_disabled(bool d) {
  disabled_ = d;
  // Dropping the press here means a later Up does not fire press().
  if (d) {
    pressing_ = false;
    release_focus();
  }
}

void Button::set_selected(bool on) {
  if (on == selected_) return;
  selected_ = on;
  if (on && group_) {
    // Writes the flags directly, so the others emit nothing. Passing false leaves the rest of the
    // group untouched, and then none may be selected.
    for (Button* b : group_->buttons_)
      if (b != this && b->selected_) b->selected_ = false;
  }
}

// Leaves the old group before joining the new one; null just leaves. Joining turns toggle mode on,
// and leaving does not turn it off again.
void Button::set_group(std::shared_ptr<ButtonGroup> g) {
  if (group_) {
    auto& v = group_->buttons_;
    for (std::size_t i = 0; i < v.size(); ++i)
      if (v[i] == this) {
        v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
        // buttons_ and lives_ are parallel arrays, so the same index must go from both.
        group_->lives_.erase(group_->lives_.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
  }
  group_ = std::move(g);
  if (group_) {
    group_->buttons_.push_back(this);
    group_->lives_.push_back(liveness());
    toggle_ = true;
    if (selected_) {
      // Cleared first because set_selected returns early on an unchanged value. This way a button
      // that arrives selected wins over the group's current one.
      selected_ = false;
      set_selected(true);
    }
  }
}

// The order is the priority. A selected toggle hides hover and focus here, but draw still adds the
// focus frame on top. A press shows only while the pointer is inside.
ButtonState Button::state() const {
  if (preview_ >= 0) return static_cast<ButtonState>(preview_);
  if (disabled_) return ButtonState::Disabled;
  if (pressing_ && inside_) return ButtonState::Pressed;
  if (toggle_ && selected_) return ButtonState::Selected;
  if (hovered()) return ButtonState::Hover;
  if (has_focus()) return ButtonState::Focused;
  return ButtonState::Normal;
}

void Button::press() {
  if (disabled_) return;
  // A handler may destroy this button, so after each emit the liveness is checked before any
  // member is touched again.
  Liveness life = liveness();
  if (toggle_) {
    if (group_) {
      // Pressing the group's selected button again does not deselect it; only pressed is emitted.
      // Otherwise the order is toggled, changed, pressed.
      if (!selected_) {
        set_selected(true);
        toggled.emit(true);
        if (!life.alive()) return;
        group_->changed.emit(this);
        if (!life.alive()) return;
      }
    } else {
      selected_ = !selected_;
      toggled.emit(selected_);
      if (!life.alive()) return;
    }
  }
  pressed.emit();
}

Size2 Button::content_min_size() const {
  const FontAt f = font_at(*this, font_, size_);
  const float lh = f.font ? f.font->line_height() * f.k : size_;
  return {std::ceil(text_width(f, text_) + 2 * pad_h_), std::ceil(lh + 2 * pad_v_)};
}

void Button::draw(Canvas& c) {
  // The enum value is the index, so ButtonState and BUTTON_STATES must change together.
  const ButtonStyle& st = styles_[static_cast<int>(state())];
  const Rect r = local_rect();
  if (st.background.a > 0) c.rounded_rect(r, st.radius, st.background);
  // The focus frame goes over whatever state is drawn.
  const ButtonStyle& fs = styles_[static_cast<int>(ButtonState::Focused)];
  // While a preview is set it alone decides about the focus frame, so the real focus does not show
  // in a gallery.
  const bool focus = preview_ >= 0 ? preview_ == static_cast<int>(ButtonState::Focused) : has_focus();
  const bool frame = focus && !disabled_ && fs.border_width > 0;
  if (frame) c.rounded_rect_outline(r, fs.radius, fs.border, fs.border_width);
  else if (st.border_width > 0 && st.border.a > 0) c.rounded_rect_outline(r, st.radius, st.border, st.border_width);
  const FontAt f = font_at(*this, font_, size_);
  if (!f.font || text_.empty()) return;
  const float w = text_width(f, text_);
  c.text(*f.font, {(r.w - w) / 2, centred_baseline(f, 0, r.h)}, text_, st.text, f.k);
}

bool Button::gui_input(const UiEvent& e) {
  // The right and bottom edges are outside, so adjoining buttons do not share a pixel.
  const bool in = e.pos.x >= 0 && e.pos.y >= 0 && e.pos.x < size().w && e.pos.y < size().h;
  switch (e.type) {
    case UiEventType::Down:
      if (disabled_) return true;  // a disabled button still covers what is below
      pressing_ = true;
      inside_ = true;
      return true;
    case UiEventType::Move:
      // Sliding off only lifts the pressed look; sliding back restores it, and the Up position
      // decides whether it counts.
      if (pressing_) inside_ = in;
      return pressing_;
    case UiEventType::Up:
      if (pressing_) {
        // Cleared before press(), whose handlers may destroy the button; nothing after that call
        // touches a member.
        pressing_ = false;
        if (in) press();
      }
      return true;
    case UiEventType::Cancel: pressing_ = false; return true;
    case UiEventType::Key:
      if (e.key == Key::Enter) {
        press();
        return true;
      }
      return false;
    default: return false;
  }
}

Button* ButtonGroup::selected() const {
  // Liveness is tested before the pointer is dereferenced.
  for (std::size_t i = 0; i < buttons_.size(); ++i)
    if (lives_[i].alive() && buttons_[i]->selected()) return buttons_[i];
  return nullptr;
}

void ButtonGroup::select(Button* b) {
  // Works on the group b belongs to and emits no changed signal; null does nothing.
  if (b) b->set_selected(true);
}

// ---------------------------------------------------------------- LineEdit

LineEdit::LineEdit(std::string placeholder) : placeholder_(std::move(placeholder)) {
  set_mouse_filter(MouseFilter::Stop);
  set_focusable(true);
  set_clip_contents(false);
}

int LineEdit::length() const { return static_cast<int>(utf8_length(text_)); }

// Turns a code point index into a byte offset by walking from the start. "é1" has byte_at(1) = 2,
// since é takes two bytes in UTF-8. An index past the end gives the text's size.
std::size_t LineEdit::byte_at(int cp) const {
  std::size_t i = 0;
  for (int k = 0; k < cp && i < text_.size(); ++k) utf8_next(text_, i);
  return i;
}

void LineEdit::set_text(std::string t) {
  // Only printable text: a field is one line.
  std::string clean;
  std::size_t i = 0;
  int n = 0;
  // The limit counts kept code points, so dropped control characters use up none of it.
  while (i < t.size() && (max_len_ <= 0 || n < max_len_)) {
    const char32_t cp = utf8_next(t, i);
    if (cp < 0x20 || cp == 0x7F) continue;
    utf8_append(clean, cp);
    ++n;
  }
  text_ = std::move(clean);
  shown_dirty_ = true;
  caret_ = length();
}

void LineEdit::set_max_length(int n) {
  max_len_ = std::max(0, n);
  if (max_len_ > 0 && length() > max_len_) {
    // Cuts at a code point boundary, so no character is split. No text_changed is emitted.
    text_.resize(byte_at(max_len_));
    shown_dirty_ = true;
    caret_ = std::min(caret_, max_len_);
  }
}

void LineEdit::set_caret(int i) { caret_ = std::clamp(i, 0, length()); }

void LineEdit::set_font(std::string path, float size) {
  font_ = std::move(path);
  size_ = size;
  queue_layout();
}

// Secret text has one dot per code point, so caret_ fits both strings, but byte offsets differ
// because a dot takes three bytes. Whoever changes text_ must set shown_dirty_.
const std::string& LineEdit::display_text() const {
  if (!secret_) return text_;
  if (shown_dirty_) {
    shown_.clear();
    for (int i = 0, n = length(); i < n; ++i) shown_ += "\u2022";
    shown_dirty_ = false;
  }
  return shown_;
}

void LineEdit::insert(std::string_view s) {
  std::string add;
  std::size_t i = 0;
  // Without a limit, 1 << 30 stands for endless room.
  int room = max_len_ > 0 ? max_len_ - length() : 1 << 30;
  while (i < s.size() && room > 0) {
    const char32_t cp = utf8_next(s, i);
    if (cp < 0x20 || cp == 0x7F) continue;
    utf8_append(add, cp);
    --room;
  }
  // Input that was filtered out or found no room leaves the caret alone and emits no signal.
  if (add.empty()) return;
  const std::size_t at = byte_at(caret_);
  text_.insert(at, add);
  shown_dirty_ = true;
  caret_ += static_cast<int>(utf8_length(add));
  // Restarting the blink keeps the caret visible right after typing.
  blink_start_ = tree() ? tree()->wall_time() : 0;
  text_changed.emit(text_);
}

// Does not depend on the text, which is why editing never queues a layout.
Size2 LineEdit::content_min_size() const {
  const FontAt f = font_at(*this, font_, size_);
  const float lh = f.font ? f.font->line_height() * f.k : size_;
  return {2 * look.padding + 40, std::ceil(lh + look.padding)};
}

void LineEdit::on_focus_changed(bool on) {
  blink_start_ = tree() ? tree()->wall_time() : 0;
  if (auto* u = ui(); u && u->text_input) u->text_input(on, keyboard_);
}

float LineEdit::text_left(float inner_w, float text_w) const {
  // Text that fills the field starts at the padding, where scrolling takes over. Centred with
  // padding 28, inner width 400 and text 100, it starts at 28 + 150 = 178.
  if (!look.centred || text_w >= inner_w) return look.padding;
  return look.padding + std::floor((inner_w - text_w) / 2);
}

void LineEdit::draw(Canvas& c) {
  const Rect r = local_rect();
  if (look.background.a > 0) c.rounded_rect(r, look.radius, look.background);
  const bool focus = has_focus() || preview_focus_;
  if (focus) c.rounded_rect_outline(r, look.radius, look.focus_border, look.focus_border_width);
  else if (look.border_width > 0) c.rounded_rect_outline(r, look.radius, look.border, look.border_width);
  const FontAt f = font_at(*this, font_, size_);
  if (!f.font) return;
  const float inner_w = std::max(0.f, r.w - 2 * look.padding);
  const float baseline = centred_baseline(f, 0, r.h);
  const std::string& shown = display_text();
  // Keep the caret in view: scroll the text sideways.
  std::size_t cb = 0;
  // Walks the shown string, not text_, because the byte offsets differ for secret text.
  for (int k = 0; k < caret_ && cb < shown.size(); ++k) utf8_next(shown, cb);
  const float caret_x = text_width(f, std::string_view(shown).substr(0, cb));
  // scroll_x_ persists between frames and moves only as far as needed. With inner_w 300, a caret
  // at 350 scrolls to 50; moving it back to 20 then scrolls to 20.
  if (caret_x - scroll_x_ > inner_w) scroll_x_ = caret_x - inner_w;
  if (caret_x - scroll_x_ < 0) scroll_x_ = caret_x;
  // Clip only when the text needs it: a clip of its own costs a draw call.
  const float text_w = text_.empty() ? text_width(f, placeholder_) : text_width(f, shown);
  const bool clip = text_w > inner_w || scroll_x_ > 0;
  const float left = text_left(inner_w, text_w);
  // The margins leave room for the caret, which is 4 wide: at the far right it ends at padding +
  // inner_w + 4, exactly where the clip ends.
  if (clip) c.push_clip({look.padding - 2, 0, inner_w + 6, r.h});
  if (text_.empty()) {
    if (!placeholder_.empty()) c.text(*f.font, {left, baseline}, placeholder_, look.placeholder, f.k);
  } else {
    c.text(*f.font, {left - scroll_x_, baseline}, shown, look.text, f.k);
  }
  if (focus && tree()) {
    const double t = tree()->wall_time() - blink_start_;  // blinks; steady in previews
    // Visible for the first 0.6 of each second since blink_start_.
    if (preview_focus_ || std::fmod(t, 1.0) < 0.6) {
      // An empty centred field has its caret in the middle.
      const float x = std::round((text_.empty() ? text_left(inner_w, 0) : left) + caret_x - scroll_x_);
      const float h = f.font->line_height() * f.k * 0.8f;
      c.rect({x, (r.h - h) / 2, 4, h}, look.caret);
    }
  }
  if (clip) c.pop_clip();
}

bool LineEdit::gui_input(const UiEvent& e) {
  switch (e.type) {
    case UiEventType::Down: {
      // Caret at the character boundary nearest to the tap.
      const FontAt f = font_at(*this, font_, size_);
      const std::string& shown = display_text();
      const float inner_w = std::max(0.f, local_rect().w - 2 * look.padding);
      // Undoes the offset and scroll used in draw, giving x relative to the start of the text.
      const float x = e.pos.x - text_left(inner_w, text_width(f, shown)) + scroll_x_;
      int best = length();
      float prev = 0;
      std::size_t i = 0;
      for (int k = 0; k < length(); ++k) {
        utf8_next(shown, i);
        const float w = text_width(f, std::string_view(shown).substr(0, i));
        // Compares with the middle of each character. With boundaries at 0, 10 and 30, x = 12 is
        // past 5 but before 20, so the caret goes to 1. A tap past the last middle keeps length().
        if (x < (prev + w) / 2) {
          best = k;
          break;
        }
        prev = w;
      }
      caret_ = best;
      blink_start_ = tree() ? tree()->wall_time() : 0;
      return true;
    }
    case UiEventType::Up:
    case UiEventType::Move:
    case UiEventType::Cancel: return true;
    case UiEventType::Text: insert(e.text); return true;
    case UiEventType::Key:
      blink_start_ = tree() ? tree()->wall_time() : 0;
      switch (e.key) {
        case Key::Backspace:
          if (caret_ > 0) {
            // Erases the bytes of one whole code point, so multi-byte characters go in one step.
            const std::size_t a = byte_at(caret_ - 1), b = byte_at(caret_);
            text_.erase(a, b - a);
            shown_dirty_ = true;
            --caret_;
            text_changed.emit(text_);
          }
          return true;
        case Key::Delete:
          if (caret_ < length()) {
            const std::size_t a = byte_at(caret_), b = byte_at(caret_ + 1);
            text_.erase(a, b - a);
            shown_dirty_ = true;
            text_changed.emit(text_);
          }
          return true;
        // set_caret clamps, so at either end the key is taken without effect.
        case Key::Left: set_caret(caret_ - 1); return true;
        case Key::Right: set_caret(caret_ + 1); return true;
        case Key::Home: set_caret(0); return true;
        case Key::End: set_caret(length()); return true;
        case Key::Enter: submitted.emit(text_); return true;
        case Key::Escape: release_focus(); return true;
        default: return false;
      }
    default: return false;
  }
}

// ---------------------------------------------------------------- Slider

Slider::Slider() {
  set_mouse_filter(MouseFilter::Stop);
  set_focusable(true);
  set_h_flags(EXPAND_FILL);
}

void Slider::set_range(float min, float max, float step) {
  min_ = min;
  // A max below min collapses the range to min, which keeps the clamp in snap valid.
  max_ = std::max(max, min);
  step_ = std::max(0.f, step);
  value_ = snap(value_);
}

float Slider::snap(float v) const {
  if (!std::isfinite(v)) v = min_;
  v = std::clamp(v, min_, max_);
  // Steps count from min_, not from 0. The second clamp is for steps that do not divide the range:
  // from 0 to 1 with step 0.6, a value of 1 rounds to 1.2 and is brought back to 1.
  if (step_ > 0) v = std::clamp(min_ + std::round((v - min_) / step_) * step_, min_, max_);
  return v;
}

void Slider::set_value(float v) { value_ = snap(v); }

void Slider::set_handle_texture(TextureId tex, TextureId active_tex, float radius) {
  handle_tex_ = tex;
  handle_tex_active_ = active_tex;
  look.handle_radius = radius;
  has_tex_ = true;
}

Size2 Slider::content_min_size() const { return {4 * look.handle_radius, 2 * look.handle_radius + 8}; }

// Inverse of the handle position in draw: the handle's centre travels from r to width - r. At
// width 252 and r 26 the travel is 200, so x = 126 gives half the range. The minimum of 1 avoids
// dividing by zero.
void Slider::set_from_x(float x) {
  const float r = look.handle_radius;
  const float w = std::max(1.f, size().w - 2 * r);
  const float v = snap(min_ + (max_ - min_) * std::clamp((x - r) / w, 0.f, 1.f));
  // Both sides have been snapped, so dragging within one step emits nothing.
  if (v != value_) {
    value_ = v;
    value_changed.emit(value_);
  }
}

void Slider::draw(Canvas& c) {
  const float r = look.handle_radius;
  const float w = size().w, h = size().h, th = look.track_height;
  const Rect track{0, (h - th) / 2, w, th};
  c.rounded_rect(track, th / 2, look.track);
  if (look.track_border_width > 0) c.rounded_rect_outline(track, th / 2, look.track_border, look.track_border_width);
  // An empty range puts the handle at the left instead of dividing by zero.
  const float k = max_ > min_ ? (value_ - min_) / (max_ - min_) : 0.f;
  const float hx = r + (w - 2 * r) * k;
  if (hx > 0) c.rounded_rect({0, track.y, hx, th}, th / 2, look.fill);
  if (has_tex_) {
    c.textured_quad({hx - r, h / 2 - r, 2 * r, 2 * r}, dragging_ || preview_active_ ? handle_tex_active_ : handle_tex_,
                    {0, 0, 1, 1}, Color(1, 1, 1, 1));
  } else {
    c.disc({hx, h / 2}, r, dragging_ || preview_active_ ? look.handle_active : look.handle);
  }
}

bool Slider::gui_input(const UiEvent& e) {
  switch (e.type) {
    case UiEventType::Down:
      dragging_ = true;
      set_from_x(e.pos.x);
      return true;
    case UiEventType::Move:
      if (dragging_) set_from_x(e.pos.x);
      return dragging_;
    case UiEventType::Up:
    // Cancel keeps the value reached so far; it does not go back to the one before the drag.
    case UiEventType::Cancel: dragging_ = false; return true;
    case UiEventType::Key:
      if (e.key == Key::Left || e.key == Key::Right) {
        // Without a step, a key moves the value by 0.01. At the ends snap returns the same value,
        // so the key is taken but no signal goes out.
        const float v = snap(value_ + (e.key == Key::Left ? -1.f : 1.f) * (step_ > 0 ? step_ : 0.01f));
        if (v != value_) {
          value_ = v;
          value_changed.emit(value_);
        }
        return true;
      }
      return false;
    default: return false;
  }
}

// ---------------------------------------------------------------- TextureRect

TextureRect::TextureRect(TextureId tex, Size2 natural) : tex_(tex), natural_(natural) {
  set_mouse_filter(MouseFilter::Ignore);
}

void TextureRect::set_texture(TextureId tex, Size2 natural) {
  tex_ = tex;
  natural_ = natural;
}

void TextureRect::draw(Canvas& c) {
  Rect r = local_rect();
  // Without a natural size there is no aspect ratio to keep, so the image is stretched over the
  // whole rect.
  if (stretch_ != Stretch::Scale && natural_.w > 0 && natural_.h > 0) {
    const float sx = r.w / natural_.w, sy = r.h / natural_.h;
    // For 100x50 in a 200x200 rect the ratios are 2 and 4. KeepCentered takes 2 and draws 200x100
    // at y = 50; Cover takes 4 and draws 400x200 from x = -100, which is why it needs the clip.
    const float s = stretch_ == Stretch::KeepCentered ? std::min(sx, sy) : std::max(sx, sy);
    const float w = natural_.w * s, h = natural_.h * s;
    if (stretch_ == Stretch::Cover) c.push_clip(r);
    c.textured_quad({(r.w - w) / 2, (r.h - h) / 2, w, h}, tex_, uv_, color_);
    if (stretch_ == Stretch::Cover) c.pop_clip();
    return;
  }
  c.textured_quad(r, tex_, uv_, color_);
}

}  // namespace zp::eng
