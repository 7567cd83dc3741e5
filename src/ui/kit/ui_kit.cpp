/*
 * Builds the kit's widgets by filling engine styles from the palette. The factories return a
 * unique_ptr that the caller adds to a tree, while backdrop and column create their child directly
 * under the given parent and return a plain pointer. Each button factory connects to one shared
 * click hook, and ghost_button is button with borders laid over it. The click hook, the program
 * arguments and the dot images live in function-local statics, so they are shared by the whole
 * process. KitSlider fetches its handle images from that dot cache whenever it draws.
 */
#include "ui/kit/ui_kit.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "engine/scene/scene_tree.hpp"
#include "engine/text/fonts.hpp"
#include "engine/ui/ui_context.hpp"

namespace zp {

using eng::body_font_file;
using eng::Button;
using eng::ButtonState;
using eng::ButtonStyle;
using eng::Canvas;
using eng::Control;
using eng::DISPLAY_FONT_FILE;
using eng::EXPAND_FILL;
using eng::HAlign;
using eng::Image;
using eng::Label;
using eng::LineEdit;
using eng::MouseFilter;
using eng::Node;
using eng::Panel;
using eng::PanelStyle;
using eng::Preset;
using eng::Rect;
using eng::TextStyle;
using eng::UiContext;
using eng::VAlign;
using eng::VBox;

namespace {
// Built on first use, so a caller that runs during static initialisation still finds a valid,
// empty function.
std::function<void()>& click_hook() {
  static std::function<void()> fn;
  return fn;
}
std::vector<std::string>& args_store() {
  static std::vector<std::string> a;
  return a;
}
}  // namespace

// Moves each channel the fraction k of its way to 1: 0.2 with k = 0.5 becomes 0.6.
Color UiKit::lighten(Color c, float k) { return {c.r + (1 - c.r) * k, c.g + (1 - c.g) * k, c.b + (1 - c.b) * k, c.a}; }
Color UiKit::darken(Color c, float k) { return {c.r * (1 - k), c.g * (1 - k), c.b * (1 - k), c.a}; }
// k = 0 gives a and k = 1 gives b. Alpha is blended too, unlike in lighten and darken.
Color UiKit::mix(Color a, Color b, float k) {
  return {a.r + (b.r - a.r) * k, a.g + (b.g - a.g) * k, a.b + (b.b - a.b) * k, a.a + (b.a - a.a) * k};
}

std::string UiKit::display_font() { return std::string(DISPLAY_FONT_FILE); }
std::string UiKit::body_font(int weight) { return std::string(body_font_file(weight)); }

// The hook is read at each press, so buttons made before this call use the new sound as well; an
// empty function silences them.
void UiKit::set_click_sound(std::function<void()> play) { click_hook() = std::move(play); }
void UiKit::play_click() {
  if (click_hook()) click_hook()();
}

namespace {
void add_click(Button& b) {
  // Connected first, so the click sounds before the screen reacts.
  b.pressed.connect(b.liveness(), [] { UiKit::play_click(); });
}
}  // namespace

std::unique_ptr<Label> UiKit::label(std::string text, float size, Color color, bool display) {
  auto l = std::make_unique<Label>(std::move(text), TextStyle{display ? display_font() : body_font(800), size, color});
  l->set_align(HAlign::Center, VAlign::Center);
  return l;
}

std::unique_ptr<Label> UiKit::paragraph(std::string text, float size, Color color) {
  auto l = label(std::move(text), size, color, false);
  l->set_wrap(true);
  return l;
}

std::unique_ptr<Button> UiKit::button(std::string text, float size, Color background, Color text_color,
                                      float min_height, float radius) {
  auto b = std::make_unique<Button>(std::move(text), display_font(), size);
  ButtonStyle normal{background, {0, 0, 0, 0}, 0, radius, text_color};
  // Every state starts as a copy of normal. This has to come before the single-state calls below,
  // which it would otherwise overwrite.
  b->set_all_styles(normal);
  ButtonStyle hover = normal;
  hover.background = lighten(background, 0.08f);
  b->set_style(ButtonState::Hover, hover);
  ButtonStyle pressed = normal;
  pressed.background = darken(background, 0.15f);
  b->set_style(ButtonState::Pressed, pressed);
  ButtonStyle focused = normal;
  // The focus frame is halfway between the text and background colours, so it stands out on any
  // pair that differs.
  focused.border = mix(text_color, background, 0.5f);
  focused.border_width = 3;
  b->set_style(ButtonState::Focused, focused);
  b->set_min_size({0, min_height});
  add_click(*b);
  return b;
}

std::unique_ptr<Button> UiKit::ghost_button(std::string text, float size, Color text_color, float min_height,
                                            float radius) {
  // Starting from button brings the hover and pressed backgrounds and the click along; only the
  // borders are changed afterwards.
  auto b = button(std::move(text), size, NIGHT_2, text_color, min_height, radius);
  const Color rest = darken(MUTED, 0.3f);
  // Each state holds its own style, so the border has to be set on every one of them; a state left
  // out would show none.
  b->style(ButtonState::Normal).border = rest;
  b->style(ButtonState::Normal).border_width = 2;
  b->style(ButtonState::Disabled).border = rest;
  b->style(ButtonState::Disabled).border_width = 2;
  b->style(ButtonState::Selected).border = rest;
  b->style(ButtonState::Selected).border_width = 2;
  for (ButtonState s : {ButtonState::Hover, ButtonState::Pressed}) {
    b->style(s).border = MUTED;
    b->style(s).border_width = 2;
  }
  b->style(ButtonState::Focused).border = MUTED;
  b->style(ButtonState::Focused).border_width = 3;
  return b;
}

std::unique_ptr<Button> UiKit::chip(std::string text, bool selected) {
  auto b = std::make_unique<Button>(std::move(text), body_font(900), 34);
  ButtonStyle rest{NIGHT_2, MUTED, 2, 999, WHITE};
  b->set_all_styles(rest);
  ButtonStyle hover = rest;
  hover.background = lighten(NIGHT_2, 0.08f);
  b->set_style(ButtonState::Hover, hover);
  ButtonStyle pressed = rest;
  pressed.background = darken(NIGHT_2, 0.15f);
  b->set_style(ButtonState::Pressed, pressed);
  b->set_style(ButtonState::Selected, ButtonStyle{LIME, LIME, 2, 999, NIGHT});
  b->style(ButtonState::Focused).border_width = 0;  // no focus frame
  b->set_focusable(false);
  b->set_toggle_mode(true);
  b->set_selected(selected);
  b->set_padding(36, 18);
  b->set_min_size({0, 80});
  add_click(*b);
  return b;
}

std::unique_ptr<Button> UiKit::link_button(std::string text, float size, Color color) {
  auto b = std::make_unique<Button>(std::move(text), body_font(900), size);
  // One transparent, borderless style serves all states, so the link looks the same at rest,
  // hovered and pressed.
  b->set_all_styles(ButtonStyle{{0, 0, 0, 0}, {0, 0, 0, 0}, 0, 0, color});
  b->set_focusable(false);
  b->set_padding(16, 12);
  add_click(*b);
  return b;
}

std::unique_ptr<Panel> UiKit::panel(Color background, float radius) {
  PanelStyle st;
  st.background = background;
  st.radius = radius;
  for (float& p : st.padding) p = 40;
  return std::make_unique<Panel>(st);
}

std::unique_ptr<LineEdit> UiKit::line_edit(std::string placeholder, bool secret, int max_length) {
  auto e = std::make_unique<LineEdit>(std::move(placeholder));
  e->set_font(body_font(800), 42);
  e->set_secret(secret);
  e->set_max_length(max_length);
  e->look.background = NIGHT_2;
  e->look.text = WHITE;
  e->look.placeholder = darken(MUTED, 0.25f);
  e->look.caret = LIME;
  e->look.border = MUTED;
  e->look.border_width = 2;
  e->look.focus_border = LIME;
  e->look.focus_border_width = 3;
  e->look.radius = 28;
  e->set_min_size({0, 104});
  return e;
}

std::unique_ptr<KitSlider> UiKit::slider(float value) {
  auto s = std::make_unique<KitSlider>();
  s->set_range(0, 1, 0.05f);
  s->set_value(value);
  s->look.track = NIGHT_2;
  s->look.track_border = darken(MUTED, 0.3f);
  s->look.track_border_width = 2;
  s->look.track_height = 22;
  s->look.fill = LIME;
  s->look.handle = LIME;
  s->look.handle_active = WHITE;
  s->look.handle_radius = 26;
  s->set_h_flags(EXPAND_FILL);
  s->set_min_size({0, 72});
  return s;
}

void KitSlider::draw(Canvas& c) {
  // Without a UI context or its textures this step is skipped, and the base class draws with the
  // handle it already has.
  if (UiContext* u = ui(); u && u->textures()) {
    const int r = static_cast<int>(std::lround(look.handle_radius));
    // Set again on each draw, so a change to look shows the next time. dot_image returns the same
    // object for the same radius and colour, so the pixels are not computed again.
    set_handle_texture(u->image_texture(UiKit::dot_image(r, look.handle)),
                       u->image_texture(UiKit::dot_image(r, look.handle_active)), look.handle_radius);
  }
  Slider::draw(c);
}

const Image& UiKit::dot_image(int radius, Color color) {
  using Key = std::tuple<int, unsigned>;
  // A std::map leaves its elements in place when others are inserted. A container that moves them,
  // or any eviction, would break the references already handed out.
  static std::map<Key, Image> cache;  // never shrinks: callers keep references
  // Clamped before the key is made, so zero and negative radii share the entry for 1 and the image
  // is never empty.
  radius = std::max(radius, 1);
  // The key holds the packed 8-bit colour, so two colours that pack to the same value share one
  // image.
  const Key key{radius, color.to_rgba8()};
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  Image img;
  img.width = img.height = 2 * radius;
  img.rgba.resize(static_cast<std::size_t>(img.width) * img.height * 4);
  const unsigned rgba = color.to_rgba8();
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      // Measured from the pixel's centre, which keeps the dot symmetric: with radius 26, x = 0
      // gives -25.5 and x = 51 gives 25.5.
      const float dx = static_cast<float>(x) + 0.5f - static_cast<float>(radius);
      const float dy = static_cast<float>(y) + 0.5f - static_cast<float>(radius);
      // Gives a soft edge one pixel wide. With radius 26, a distance of 25 or less is fully
      // opaque, 25.4 gives 0.6, and the corners go negative and clamp to 0.
      const float a = std::clamp(static_cast<float>(radius) - std::sqrt(dx * dx + dy * dy), 0.f, 1.f);
      std::uint8_t* p = &img.rgba[(static_cast<std::size_t>(y) * img.width + x) * 4];
      p[0] = rgba & 0xFF;
      p[1] = (rgba >> 8) & 0xFF;
      p[2] = (rgba >> 16) & 0xFF;
      // Only alpha is scaled by the coverage; the colour bytes stay at full strength along the
      // edge, so the image is not premultiplied.
      p[3] = static_cast<std::uint8_t>(std::lround(a * static_cast<float>(rgba >> 24)));
    }
  // Returns the image stored in the map, since the local one has been moved from.
  return cache.emplace(key, std::move(img)).first->second;
}

Control* UiKit::backdrop(Node& parent) {
  auto* b = parent.make_child<Control>("backdrop");
  b->set_preset(Preset::FullRect);
  b->set_mouse_filter(MouseFilter::Ignore);
  // Captures nothing and works everything out from the rectangle it is given, so the lights follow
  // a change of size.
  b->on_draw = [](Canvas& c, const Rect& r) {
    const float big = std::max(r.w, r.h);
    // The glows reach past the rectangle: at 1000 by 2000 the blue one has radius 1240 around y =
    // 440. The clip holds them in and must be matched by pop_clip.
    c.push_clip(r);
    c.rect(r, NIGHT);
    // Fades to the base colour at zero alpha, so the glow's rim melts into the night fill drawn
    // before it.
    c.radial_gradient({r.x + r.w * 0.5f, r.y + r.h * 0.22f}, big * 0.62f, kit_detail::hex(0x1B2F66),
                      NIGHT.with_alpha(0));
    // Two soft warm floodlights near the top corners.
    const Color warm = kit_detail::hex(0xFFD9A0);
    c.radial_gradient({r.x + r.w * 0.08f, r.y + r.h * 0.015f}, r.w * 0.42f, warm.with_alpha(0.2f), warm.with_alpha(0));
    c.radial_gradient({r.x + r.w * 0.92f, r.y + r.h * 0.015f}, r.w * 0.42f, warm.with_alpha(0.2f), warm.with_alpha(0));
    c.pop_clip();
  };
  return b;
}

VBox* UiKit::column(Node& parent, float top_margin, float bottom_margin, float spacing) {
  auto* v = parent.make_child<VBox>("column");
  v->set_anchors(0, 0, 1, 1);
  // The anchors span the parent and the right and bottom offsets count from the far edges, hence
  // the minus signs: 56 is kept free on both sides.
  v->set_offsets(56, top_margin, -56, -bottom_margin);
  v->set_spacing(spacing);
  return v;
}

std::unique_ptr<Control> UiKit::spacer(float min_height, bool grows) {
  auto s = std::make_unique<Control>("spacer");
  s->set_min_size({0, min_height});
  s->set_mouse_filter(MouseFilter::Ignore);
  if (grows) s->set_v_flags(EXPAND_FILL);
  return s;
}

void UiKit::set_enabled(Button& button, bool enabled) {
  button.set_disabled(!enabled);
  // The fade belongs to this call, so a button disabled through set_disabled alone keeps its full
  // opacity.
  button.set_opacity(enabled ? 1.f : 0.55f);
}

void UiKit::set_args(std::vector<std::string> args) { args_store() = std::move(args); }

std::string UiKit::debug_arg(std::string_view key) { return debug_arg(args_store(), key); }

// The size test guards the index of the "=" character. Key "gallery" turns "gallery=1" into "1"
// but skips "gallery2=1". The first match wins, and "gallery=" gives the same empty result as no
// match.
std::string UiKit::debug_arg(const std::vector<std::string>& args, std::string_view key) {
  for (const std::string& a : args)
    if (a.size() > key.size() && a.compare(0, key.size(), key) == 0 && a[key.size()] == '=')
      return a.substr(key.size() + 1);
  return {};
}

bool UiKit::has_arg(std::string_view whole) {
  for (const std::string& a : args_store())
    if (a == whole) return true;
  return false;
}

void UiKit::keep_scroll(eng::ScrollContainer& scroll, float y) {
  scroll.set_scroll(y);
  eng::SceneTree* t = scroll.tree();
  // Outside a tree there is nothing to schedule on, so only the immediate scroll above takes
  // place.
  if (!t) return;
  eng::ScrollContainer* s = &scroll;
  const eng::Liveness alive = s->liveness();
  // The second scroll waits for a deferred call and then a zero-delay timer, which leaves room for
  // the rebuilt content to be laid out first.
  t->call_deferred([t, s, alive, y] {
    t->after(
        0.0,
        [s, alive, y] {
          // The container may be gone when the timer fires, so set_scroll is called only after
          // this check.
          if (alive) s->set_scroll(y);
        },
        s);
  });
}

}  // namespace zp
