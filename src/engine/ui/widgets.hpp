#pragma once
// The widgets screens are built from.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/backend/keyboard.hpp"
#include "engine/ui/control.hpp"

namespace zp::eng {

class Font;

enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Center, Bottom };

struct TextStyle {
  std::string font;  // data path of the font file
  float size = 40;   // reference pixels
  Color color{1, 1, 1, 1};
};

// One line, or a paragraph that wraps at word boundaries to its width.
class Label : public Control {
 public:
  explicit Label(std::string text = {}, TextStyle style = {});
  void set_text(std::string t);
  const std::string& text() const { return text_; }
  void set_style(TextStyle s);
  const TextStyle& style() const { return style_; }
  void set_color(Color c) { style_.color = c; }
  Color color() const { return style_.color; }
  void set_font_size(float s);
  void set_align(HAlign h, VAlign v = VAlign::Center);
  HAlign h_align() const { return halign_; }
  void set_wrap(bool on);
  bool wrap() const { return wrap_; }
  // A long text is cut at the label's edge instead of widening it.
  void set_clip_text(bool on);
  std::size_t line_count() const { return lines_.size(); }
  // Byte ranges of the laid-out lines.
  const std::vector<std::pair<std::size_t, std::size_t>>& lines() const { return lines_; }

 protected:
  Size2 content_min_size() const override;
  void draw(Canvas& c) override;
  void on_resized() override;

 private:
  void relayout_lines() const;
  std::string text_;
  TextStyle style_;
  HAlign halign_ = HAlign::Center;
  VAlign valign_ = VAlign::Center;
  bool wrap_ = false;
  bool clip_text_ = false;
  mutable std::vector<std::pair<std::size_t, std::size_t>> lines_;
  mutable float lines_width_ = -1;
  mutable float lines_scale_ = -1;
  mutable bool lines_dirty_ = true;
};

enum class ButtonState { Normal, Hover, Pressed, Focused, Disabled, Selected };
inline constexpr int BUTTON_STATES = 6;

struct ButtonStyle {
  Color background{0, 0, 0, 0};
  Color border{0, 0, 0, 0};
  float border_width = 0;
  float radius = 0;
  Color text{1, 1, 1, 1};
};

class ButtonGroup;

// A pressable box with text; a toggle in toggle mode (a chip), with an
// optional group in which exactly one is selected.
class Button : public Control {
 public:
  explicit Button(std::string text = {}, std::string font = {}, float size = 40);
  ~Button() override;
  void set_text(std::string t);
  const std::string& text() const { return text_; }
  void set_font(std::string path, float size);
  void set_style(ButtonState s, const ButtonStyle& st) { styles_[static_cast<int>(s)] = st; }
  ButtonStyle& style(ButtonState s) { return styles_[static_cast<int>(s)]; }
  // Same style in every state.
  void set_all_styles(const ButtonStyle& st);
  void set_padding(float h, float v);
  void set_disabled(bool d);
  bool disabled() const { return disabled_; }
  void set_toggle_mode(bool on) { toggle_ = on; }
  bool toggle_mode() const { return toggle_; }
  void set_selected(bool on);  // toggles: no signal from here
  bool selected() const { return selected_; }
  void set_group(std::shared_ptr<ButtonGroup> g);
  const std::shared_ptr<ButtonGroup>& group() const { return group_; }
  // The state drawn now.
  ButtonState state() const;
  // Draws a fixed state whatever the input does (galleries, screenshots).
  void set_preview_state(ButtonState s) { preview_ = static_cast<int>(s); }
  void clear_preview_state() { preview_ = -1; }
  bool pressing() const { return pressing_; }
  // Presses as if tapped (for keys and tests); nothing when disabled.
  void press();

  Signal<> pressed;
  Signal<bool> toggled;

 protected:
  Size2 content_min_size() const override;
  void draw(Canvas& c) override;
  bool gui_input(const UiEvent& e) override;

 private:
  std::string text_;
  std::string font_;
  float size_;
  ButtonStyle styles_[BUTTON_STATES];
  float pad_h_ = 32, pad_v_ = 16;
  bool disabled_ = false, toggle_ = false, selected_ = false;
  bool pressing_ = false, inside_ = false;
  int preview_ = -1;
  std::shared_ptr<ButtonGroup> group_;
};

class ButtonGroup : public std::enable_shared_from_this<ButtonGroup> {
 public:
  Button* selected() const;
  void select(Button* b);
  const std::vector<Button*>& buttons() const { return buttons_; }
  Signal<Button*> changed;

 private:
  friend class Button;
  std::vector<Button*> buttons_;
  std::vector<Liveness> lives_;
};

// A one-line text field.
class LineEdit : public Control {
 public:
  explicit LineEdit(std::string placeholder = {});
  void set_text(std::string t);  // clipped to the maximum length; no signal
  const std::string& text() const { return text_; }
  void set_placeholder(std::string p) { placeholder_ = std::move(p); }
  const std::string& placeholder() const { return placeholder_; }
  void set_secret(bool s) {
    secret_ = s;
    shown_dirty_ = true;
  }
  bool secret() const { return secret_; }
  void set_max_length(int n);  // code points; 0 = no limit
  void set_keyboard(KeyboardKind k) { keyboard_ = k; }
  KeyboardKind keyboard() const { return keyboard_; }
  // Draws the focused look without holding the focus (galleries).
  void set_preview_focus(bool on) { preview_focus_ = on; }
  int max_length() const { return max_len_; }
  int caret() const { return caret_; }  // code point index
  void set_caret(int i);
  void set_font(std::string path, float size);
  // What is drawn: the text, or one dot per character when secret.
  const std::string& display_text() const;

  struct Style {
    Color background{0, 0, 0, 0};
    Color text{1, 1, 1, 1};
    Color placeholder{0.5f, 0.5f, 0.5f, 1};
    Color caret{1, 1, 1, 1};
    Color border{0.5f, 0.5f, 0.5f, 1};
    float border_width = 2;
    Color focus_border{1, 1, 1, 1};
    float focus_border_width = 3;
    float radius = 20;
    float padding = 28;
    bool centred = false;  // text (and placeholder) centred while it fits
  } look;

  Signal<const std::string&> text_changed;
  Signal<const std::string&> submitted;  // Enter

 protected:
  Size2 content_min_size() const override;
  void draw(Canvas& c) override;
  bool gui_input(const UiEvent& e) override;
  void on_focus_changed(bool on) override;

 private:
  KeyboardKind keyboard_ = KeyboardKind::text;
  void insert(std::string_view s);
  // Where the text starts: the padding, or centred in the field while it fits.
  float text_left(float inner_w, float text_w) const;
  std::size_t byte_at(int cp) const;
  int length() const;
  std::string text_, placeholder_;
  bool secret_ = false;
  int max_len_ = 0;
  int caret_ = 0;
  std::string font_;
  float size_ = 44;
  float scroll_x_ = 0;
  double blink_start_ = 0;
  mutable std::string shown_;  // display text, rebuilt on change only
  mutable bool shown_dirty_ = true;
  bool preview_focus_ = false;
};

// A horizontal value between min and max in steps.
class Slider : public Control {
 public:
  Slider();
  void set_range(float min, float max, float step);
  void set_value(float v);  // snapped and clamped; no signal
  float value() const { return value_; }
  float step() const { return step_; }
  bool dragging() const { return dragging_; }
  // Handle drawn as this texture (e.g. a cached dot) instead of a disc.
  void set_handle_texture(TextureId tex, TextureId active_tex, float radius);
  // Draws the touched handle (galleries).
  void set_preview_active(bool on) { preview_active_ = on; }

  struct Style {
    Color track{0.2f, 0.2f, 0.3f, 1};
    Color track_border{0.4f, 0.4f, 0.5f, 1};
    float track_border_width = 2;
    float track_height = 20;
    Color fill{0.8f, 1, 0.2f, 1};
    Color handle{0.8f, 1, 0.2f, 1};
    Color handle_active{1, 1, 1, 1};
    float handle_radius = 26;
  } look;

  Signal<float> value_changed;

 protected:
  Size2 content_min_size() const override;
  void draw(Canvas& c) override;
  bool gui_input(const UiEvent& e) override;

 private:
  float snap(float v) const;
  void set_from_x(float x);
  float min_ = 0, max_ = 1, step_ = 0.05f, value_ = 0;
  bool dragging_ = false;
  bool preview_active_ = false;
  TextureId handle_tex_ = 0, handle_tex_active_ = 0;
  bool has_tex_ = false;
};

enum class Stretch { Scale, KeepCentered, Cover };

class TextureRect : public Control {
 public:
  TextureRect(TextureId tex = WHITE_TEXTURE, Size2 natural = {});
  void set_texture(TextureId tex, Size2 natural);
  void set_stretch(Stretch s) { stretch_ = s; }
  void set_uv(Rect uv) { uv_ = uv; }
  void set_color(Color c) { color_ = c; }
  TextureId texture() const { return tex_; }

 protected:
  Size2 content_min_size() const override { return {}; }
  void draw(Canvas& c) override;

 private:
  TextureId tex_;
  Size2 natural_;
  Stretch stretch_ = Stretch::KeepCentered;
  Rect uv_{0, 0, 1, 1};
  Color color_{1, 1, 1, 1};
};

}  // namespace zp::eng
