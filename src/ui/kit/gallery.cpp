/*
 * Lays out one page that shows the UI kit's parts side by side: buttons, choices and fields, text,
 * and shapes drawn straight on a canvas. build_gallery stacks the sections in a column; each gets
 * its frame from section and is filled through body. States that normally need a pointer or focus
 * are pinned through preview calls, so they can be seen all at once.
 */
#include "ui/kit/gallery.hpp"

#include <cmath>
#include <memory>

#include "ui/kit/loading_ring.hpp"
#include "ui/kit/ui_kit.hpp"

namespace zp {

using eng::BoxAlign;
using eng::Button;
using eng::ButtonGroup;
using eng::ButtonState;
using eng::Canvas;
using eng::Center;
using eng::Control;
using eng::EXPAND_FILL;
using eng::Grid;
using eng::HAlign;
using eng::HBox;
using eng::MouseFilter;
using eng::Panel;
using eng::PanelStyle;
using eng::Rect;
using eng::SHRINK_CENTER;
using eng::TextStyle;
using eng::VBox;
using eng::Vec2;

namespace {
constexpr float PI = 3.14159265358979f;

// The body box must be the panel's first child, since body() finds it by child(0) and an unchecked
// cast. The title is already in it, so whatever a caller adds lands below.
Panel* section(VBox& col, const char* title) {
  auto* p = col.add(UiKit::panel(UiKit::NIGHT.with_alpha(0.78f), 36));
  // A copy of the panel's style is changed and set back whole, which keeps the background and
  // radius given above.
  PanelStyle st = p->style();
  st.border = UiKit::darken(UiKit::MUTED, 0.55f);
  st.border_width = 2;
  st.padding[0] = st.padding[2] = 36;
  st.padding[1] = 20;
  st.padding[3] = 24;
  p->set_style(st);
  auto* v = p->make_child<VBox>("body");
  v->set_spacing(12);
  auto* t = v->add(UiKit::label(title, 26, UiKit::MUTED));
  t->set_align(HAlign::Left);
  return p;
}

VBox* body(Panel* p) { return static_cast<VBox*>(p->child(0)); }

// A button over its state's caption.
void cell(Grid& g, std::unique_ptr<Button> b, const char* caption, int state) {
  // A state below 0 pins nothing and leaves the button as it was built, which also suits a button
  // that is really disabled.
  auto* v = g.make_child<VBox>();
  v->set_spacing(6);
  auto* bb = v->add(std::move(b));
  if (state >= 0) bb->set_preview_state(static_cast<ButtonState>(state));
  v->add(UiKit::label(caption, 22, UiKit::darken(UiKit::MUTED, 0.1f)));
}

// The dots and rings here are drawn by hand, not by ScoreDots or TimerRing, so a change in those
// does not show up. Places across are mostly shares of the width, but the heights are fixed and
// count on the 170 given in build_gallery.
void draw_shapes(Canvas& c, const Rect& r) {
  const float h = r.h;
  // Score dots: scored, missed (crossed), still to come.
  const float step = 40, rad = 13;
  for (int i = 0; i < 5; ++i) {
    const Vec2 p{r.x + 20 + step * static_cast<float>(i), r.y + 26};
    if (i < 2) {
      c.disc(p, rad, UiKit::LIME);
    } else if (i == 2) {
      c.disc(p, rad, Color(1, 1, 1, 0.08f));
      const float d = 0.6f * rad;
      c.line({p.x - d, p.y - d}, {p.x + d, p.y + d}, UiKit::CORAL, 4);
      c.line({p.x - d, p.y + d}, {p.x + d, p.y - d}, UiKit::CORAL, 4);
    } else {
      c.circle(p, rad, Color(1, 1, 1, 0.35f), 3);
    }
  }
  for (int i = 0; i < 5; ++i) {
    const Vec2 p{r.x + 20 + step * static_cast<float>(i), r.y + 70};
    if (i == 0 || i == 3) c.disc(p, rad, UiKit::CORAL);
    else if (i < 4) c.circle(p, rad, Color(1, 1, 1, 0.35f), 3);
    else c.circle(p, rad, Color(1, 1, 1, 0.35f), 3);
  }
  // A stroke trail: thick, half-transparent, round joints and caps.
  Vec2 trail[24];
  for (int i = 0; i < 24; ++i) {
    // Dividing by 23, not 24, makes the last point land on t = 1. The trail then spans a quarter
    // of the width and climbs 40, with one full sine wave laid over it.
    const float t = static_cast<float>(i) / 23.f;
    trail[i] = {r.x + 18 + 0.25f * r.w * t, r.y + h - 22 - 40 * t + 22 * std::sin(t * PI * 2.f)};
  }
  c.polyline(trail, UiKit::LIME.with_alpha(0.55f), 22);
  // Countdown ring: dark disc, faint full ring, the arc of time left.
  const Vec2 tc{r.x + 0.40f * r.w, r.y + h / 2};
  c.disc(tc, 70, UiKit::NIGHT.with_alpha(0.75f));
  c.circle(tc, 60, Color(1, 1, 1, 0.12f), 10);
  // The arc starts at the top and covers 0.62 of a turn, about 223 degrees; the second ring below
  // stops at 0.25, a quarter turn.
  c.arc(tc, 60, -PI / 2, -PI / 2 + 2 * PI * 0.62f, UiKit::LIME, 10);
  const Vec2 tc2{r.x + 0.59f * r.w, r.y + h / 2};
  c.disc(tc2, 70, UiKit::NIGHT.with_alpha(0.75f));
  c.circle(tc2, 60, Color(1, 1, 1, 0.12f), 10);
  c.arc(tc2, 60, -PI / 2, -PI / 2 + 2 * PI * 0.25f, UiKit::CORAL, 10);
  // A star polygon (concave) over a soft glow.
  const Vec2 sc{r.x + 0.765f * r.w, r.y + h / 2};
  // The glow fades to the same colour at alpha 0, and its radius of 90 reaches past the star's
  // tips at 62.
  c.radial_gradient(sc, 90, UiKit::LIME.with_alpha(0.35f), UiKit::LIME.with_alpha(0));
  Vec2 star[10];
  // Ten corners, 36 degrees apart, start at the top and alternate between the outer radius 62 and
  // the inner 26, which gives five points.
  for (int i = 0; i < 10; ++i) {
    const float a = -PI / 2 + static_cast<float>(i) * PI / 5;
    const float rr = i % 2 ? 26.f : 62.f;
    star[i] = {sc.x + std::cos(a) * rr, sc.y + std::sin(a) * rr};
  }
  c.polygon(star, UiKit::WHITE);
  // Rounded rectangles: filled, outlined.
  const float bx = r.x + 0.87f * r.w, bw = 0.13f * r.w;
  c.rounded_rect({bx, r.y + 14, bw, 64}, 22, UiKit::CORAL);
  c.rounded_rect_outline({bx, r.y + h - 78, bw, 64}, 22, UiKit::MUTED, 3);
}
}  // namespace

void build_gallery(Control& root) {
  // The backdrop goes in before the column so that it lies behind it.
  UiKit::backdrop(root);
  VBox* col = UiKit::column(root, 64, 48, 16);

  // Brand.
  auto* brand = col->make_child<HBox>("brand");
  brand->set_spacing(22);
  brand->set_align(BoxAlign::Center);
  brand->add(UiKit::label("ZANTO", 92, UiKit::LIME, true));
  brand->add(UiKit::label("PELLAR", 92, UiKit::WHITE, true));
  col->add(UiKit::label("Galeria componentelor", 32, UiKit::MUTED));

  // Buttons in their states.
  {
    VBox* b = body(section(*col, "BUTOANE"));
    auto* g = b->make_child<Grid>(4);
    g->set_spacing(16, 12);
    cell(*g, UiKit::button("JOACĂ", 42, UiKit::LIME, UiKit::NIGHT), "normal", -1);
    cell(*g, UiKit::button("JOACĂ", 42, UiKit::LIME, UiKit::NIGHT), "sub cursor", static_cast<int>(ButtonState::Hover));
    cell(*g, UiKit::button("JOACĂ", 42, UiKit::LIME, UiKit::NIGHT), "apăsat", static_cast<int>(ButtonState::Pressed));
    cell(*g, UiKit::button("IEȘIRE", 42, UiKit::CORAL, UiKit::WHITE), "focalizat",
         static_cast<int>(ButtonState::Focused));
    auto off = UiKit::button("REVANȘĂ", 42, UiKit::LIME, UiKit::NIGHT);
    // Disabled before the move, as off is empty once the cell has taken the button.
    UiKit::set_enabled(*off, false);
    cell(*g, std::move(off), "dezactivat", -1);
    cell(*g, UiKit::ghost_button("PRIETENI", 36), "fantomă", -1);
    cell(*g, UiKit::ghost_button("CLASAMENT", 36), "fantomă, cursor", static_cast<int>(ButtonState::Hover));
    cell(*g, UiKit::ghost_button("MENIU", 36), "fantomă, focalizat", static_cast<int>(ButtonState::Focused));
  }

  // Chips of one choice, fields and sliders.
  {
    VBox* b = body(section(*col, "ALEGERI ȘI CÂMPURI"));
    auto* chips = b->make_child<HBox>("chips");
    chips->set_spacing(16);
    // One group is shared by the three chips to make them a single choice; exactly one, "MEDIU",
    // starts selected.
    auto group = std::make_shared<ButtonGroup>();
    for (const char* t : {"UȘOR", "MEDIU", "GREU"}) {
      auto* c = chips->add(UiKit::chip(t, std::string(t) == "MEDIU"));
      c->set_group(group);
      c->set_h_flags(EXPAND_FILL);
    }
    auto* link = chips->add(UiKit::link_button("Cum se joacă"));
    link->set_v_flags(SHRINK_CENTER);
    auto* row = b->make_child<HBox>();
    row->set_spacing(16);
    auto* email = row->add(UiKit::line_edit("E-mail"));
    email->set_h_flags(EXPAND_FILL);
    auto* pass = row->add(UiKit::line_edit("Parolă", true));
    pass->set_text("golgheter9");
    pass->set_h_flags(EXPAND_FILL);
    auto* name = b->add(UiKit::line_edit("Nume de jucător", false, 16));
    name->set_text("Ștefan Țurcanu");
    // Shows the focused look without taking real focus; the second slider below is likewise shown
    // as active.
    name->set_preview_focus(true);
    auto* sliders = b->make_child<HBox>();
    sliders->set_spacing(40);
    sliders->add(UiKit::slider(0.63f));
    sliders->add(UiKit::slider(0.3f))->set_preview_active(true);
  }

  // Text in both fonts with Romanian letters.
  {
    VBox* b = body(section(*col, "TEXT"));
    b->add(UiKit::label("GOL! ĂÂÎȘȚ 3 – 2", 64, UiKit::LIME, true));
    auto* p = b->add(
        UiKit::paragraph("Șutează cu putere și țintește colțurile: portarul își alege săritura înainte să vadă mingea, "
                         "așa că fiecare lovitură e o ghicitoare.",
                         30, UiKit::WHITE));
    (void)p;
    auto* l900 = b->add(UiKit::label("Înscrie primul — încă o dată!", 34, UiKit::MUTED));
    // The style is replaced whole, so size and colour are given again along with the heavier font.
    l900->set_style(TextStyle{UiKit::body_font(900), 34, UiKit::MUTED});
  }

  // Canvas shapes and the loading ring.
  {
    VBox* b = body(section(*col, "DESEN"));
    auto* row = b->make_child<HBox>();
    row->set_spacing(10);
    auto* shapes = row->make_child<Control>("shapes");
    // No minimum width is needed, as the expand flag hands this control the room the ring's box
    // leaves over. The height of 170 is what the fixed offsets in draw_shapes fit.
    shapes->set_min_size({0, 170});
    shapes->set_h_flags(EXPAND_FILL);
    shapes->set_mouse_filter(MouseFilter::Ignore);
    shapes->on_draw = draw_shapes;
    // The centring box is 120 wide, so the ring of 100 keeps its size with 10 free on either side.
    auto* ring_box = row->make_child<Center>();
    ring_box->set_min_size({120, 0});
    ring_box->make_child<LoadingRing>()->set_min_size({100, 100});
  }
  col->add(UiKit::spacer(0, true));
}

}  // namespace zp
