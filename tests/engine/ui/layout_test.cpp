/*
 * Builds small control trees on a headless UI, runs frames and compares the resulting rectangles
 * with numbers worked out by hand. Sizes are in reference units, and the default test window shows
 * them at scale 0.5, so a root of 1080 by 1920 covers 540 by 960 window pixels. Anchors, offsets,
 * flags and minimum sizes are set first; the rectangles are read only after a frame has laid the
 * tree out. The last test counts layout passes to show that an unchanged screen costs none.
 */
#include <gtest/gtest.h>

#include "engine/ui/containers.hpp"
#include "engine/ui/widgets.hpp"
#include "support/headless_ui.hpp"

using namespace zp::eng;

namespace {
using zp::test::Ui;
// Compares the four parts one by one so that a failure shows which is off, with the control's
// name. The rectangle is relative to the parent, so a child of a moved panel keeps small
// coordinates.
void expect_rect(const Control& c, Rect r) {
  EXPECT_FLOAT_EQ(c.rect().x, r.x) << c.name();
  EXPECT_FLOAT_EQ(c.rect().y, r.y) << c.name();
  EXPECT_FLOAT_EQ(c.rect().w, r.w) << c.name();
  EXPECT_FLOAT_EQ(c.rect().h, r.h) << c.name();
}
}  // namespace

TEST(Layout, ReferenceSpaceScalesUniformlyToTheWindow) {
  Ui u;
  u.frame();
  EXPECT_FLOAT_EQ(u.app.ui().scale(), 0.5f);
  expect_rect(*u.root, {0, 0, 1080, 1920});
  // A wider window keeps the scale of the limiting side and widens the UI space.
  u.backend.resize(720, 960);
  // The scale is the smaller of 720 / 1080 = 0.667 and 960 / 1920 = 0.5, so the width becomes 720
  // / 0.5 = 1440.
  u.frame();
  EXPECT_FLOAT_EQ(u.app.ui().scale(), 0.5f);
  expect_rect(*u.root, {0, 0, 1440, 1920});
  // Fonts are asked for at the on-screen pixel size.
  auto* l = u.root->make_child<Label>("hi", TextStyle{"fonts/x.ttf", 40});
  u.frame();
  Font* f = u.app.ui().font("fonts/x.ttf", 40);
  EXPECT_FLOAT_EQ(f->pixel_size(), 20);
  EXPECT_FLOAT_EQ(l->min_size().h, 50);  // 1.25 * 20 px = 25 px = 50 reference px
}

TEST(Layout, AnchorsOffsetsAndMinimumSizes) {
  Ui u;
  auto* full = u.root->make_child<Control>("full");
  // The margin is taken off each side: 1080 - 2 * 40 = 1000 and 1920 - 2 * 40 = 1840.
  full->set_preset(Preset::FullRect, 40);
  auto* centred = u.root->make_child<Control>("centred");
  centred->set_preset(Preset::Center);
  // The preset came before the size, so centring has to happen at layout: (1080 - 200) / 2 = 440
  // and (1920 - 100) / 2 = 910.
  centred->set_min_size({200, 100});
  auto* bottom = u.root->make_child<Control>("bottom");
  bottom->set_anchors(0, 1, 1, 1);
  // Offsets count from their own anchors. Top and bottom both hang from 1920, giving 1770 to 1870;
  // the sides run from 56 to 1080 - 56 = 1024, a width of 968.
  bottom->set_offsets(56, -150, -56, -50);
  auto* corner = u.root->make_child<Control>("corner");
  corner->set_preset(Preset::BottomRight);
  // The minimum size must grow up and to the left from the corner, to 1080 - 120 = 960 and 1920 -
  // 120 = 1800.
  corner->set_min_size({120, 120});
  u.frame();
  expect_rect(*full, {40, 40, 1000, 1840});
  expect_rect(*centred, {440, 910, 200, 100});
  expect_rect(*bottom, {56, 1770, 968, 100});
  expect_rect(*corner, {960, 1800, 120, 120});
}

TEST(Layout, BoxesShareSpareSpaceByStretchAndAlign) {
  Ui u;
  auto* v = u.root->make_child<VBox>("v");
  v->set_preset(Preset::FullRect);
  v->set_spacing(20);
  auto* a = v->make_child<Control>("a");
  a->set_min_size({100, 100});
  a->set_h_flags(SHRINK_CENTER);
  auto* grow1 = v->make_child<Control>("grow1");
  grow1->set_v_flags(EXPAND_FILL);
  auto* grow3 = v->make_child<Control>("grow3");
  grow3->set_v_flags(EXPAND_FILL);
  grow3->set_stretch_ratio(3);
  auto* hidden = v->make_child<Control>("hidden");
  hidden->set_min_size({0, 500});
  // A hidden child takes neither its 500 units nor a gap, which is why four visible children leave
  // three gaps.
  hidden->hide();
  auto* b = v->make_child<Control>("b");
  b->set_min_size({0, 60});
  u.frame();
  // 1920 - 100 - 60 - 3 gaps of 20 = 1700 spare, shared 1:3.
  expect_rect(*a, {490, 0, 100, 100});
  expect_rect(*grow1, {0, 120, 1080, 425});
  expect_rect(*grow3, {0, 565, 1080, 1275});
  expect_rect(*b, {0, 1860, 1080, 60});

  auto* h = u.root->make_child<HBox>("h");
  // Top and bottom anchors are both 0, so the row has no height of its own and gets it from its
  // children.
  h->set_anchors(0, 0, 1, 0);
  h->set_align(BoxAlign::Center);
  h->set_spacing(10);
  for (int i = 0; i < 3; ++i) h->make_child<Control>()->set_min_size({100, 40 + 10.f * i});
  u.frame();
  EXPECT_FLOAT_EQ(h->size().h, 60);  // the tallest child
  // The row needs 3 * 100 + 2 * 10 = 320, so centring starts it at (1080 - 320) / 2 = 380 and the
  // third child at 380 + 2 * 110 = 600. The first child asked for a height of 40 but fills the
  // row's 60.
  expect_rect(*as_control(h->child(0)), {380, 0, 100, 60});
  expect_rect(*as_control(h->child(2)), {600, 0, 100, 60});
}

TEST(Layout, GridCenterMarginAndPanelPadding) {
  Ui u;
  auto* g = u.root->make_child<Grid>(2, "g");
  g->set_spacing(10, 5);
  g->set_size({0, 0});
  // Cells are 100x30, 150x40 and 200x50. With two columns the third cell starts row two, so the
  // widths are max(100, 200) = 200 and 150, and the heights 40 and 50. With gaps of 10 and 5 the
  // grid is 360 by 95.
  for (int i = 0; i < 3; ++i) g->make_child<Control>()->set_min_size({100.f + 50 * i, 30.f + 10 * i});
  PanelStyle ps;
  ps.padding[0] = ps.padding[1] = ps.padding[2] = ps.padding[3] = 40;
  auto* panel = u.root->make_child<Panel>(ps, "panel");
  panel->set_position({0, 500});
  auto* inner = panel->make_child<Control>("inner");
  inner->set_min_size({300, 200});
  auto* center = u.root->make_child<Center>("center");
  center->set_preset(Preset::FullRect);
  auto* item = center->make_child<Control>("item");
  // Odd sizes leave half units, (1080 - 81) / 2 = 499.5 and (1920 - 41) / 2 = 939.5, and the
  // expected position is rounded down to whole units.
  item->set_min_size({81, 41});
  u.frame();
  // Columns are as wide as their widest cell, rows as tall as their tallest.
  expect_rect(*g, {0, 0, 360, 95});
  expect_rect(*as_control(g->child(1)), {210, 0, 150, 40});
  expect_rect(*as_control(g->child(2)), {0, 45, 200, 50});
  expect_rect(*panel, {0, 500, 380, 280});
  expect_rect(*inner, {40, 40, 300, 200});
  expect_rect(*item, {499, 939, 81, 41});
}

TEST(Layout, WrappingParagraphGrowsTallerWhenNarrower) {
  Ui u;
  auto* v = u.root->make_child<VBox>("v");
  v->set_anchors(0, 0, 0, 0);
  v->set_offsets(0, 0, 400, 0);
  auto* p = v->make_child<Label>("one two three four five six", TextStyle{"f.ttf", 40});
  p->set_wrap(true);
  u.frame();
  // Glyphs are 20 px wide at 40: "one two three" is 260 px; lines of 400 px.
  EXPECT_EQ(p->line_count(), 2u);
  EXPECT_FLOAT_EQ(v->size().h, 100);
  v->set_offsets(0, 0, 200, 0);
  u.frame();
  // At 200 units a line holds ten glyphs: "one two", "three four", "five six". The middle line is
  // exactly 200 wide, so a line that just fits must not be broken.
  EXPECT_EQ(p->line_count(), 3u);
  EXPECT_FLOAT_EQ(v->size().h, 150);
  // A forced break and a word longer than the line stay whole.
  p->set_text("supercalifragilistic\nab");
  u.frame();
  EXPECT_EQ(p->line_count(), 2u);
}

TEST(Layout, ClippedLabelDoesNotWidenItsRow) {
  Ui u;
  auto* h = u.root->make_child<HBox>("h");
  h->set_anchors(0, 0, 0, 0);
  h->set_offsets(0, 0, 300, 0);
  // These 23 glyphs would need 460 units, more than the row's 300, so without clipping the minimum
  // width would push the row wider.
  auto* name = h->make_child<Label>("A VERY LONG PLAYER NAME", TextStyle{"f.ttf", 40});
  name->set_clip_text(true);
  name->set_h_flags(EXPAND_FILL);
  u.frame();
  EXPECT_FLOAT_EQ(name->size().w, 300);
  EXPECT_TRUE(name->clip_contents());
  const ClipRect clip = u.app.draw_list().cmds.at(0).clip;
  EXPECT_FLOAT_EQ(clip.w, 150);  // window pixels
}

TEST(Layout, StaticScreenLaysOutOnceAndDrawsWithoutGrowing) {
  Ui u;
  auto* v = u.root->make_child<VBox>("v");
  v->set_preset(Preset::FullRect);
  for (int i = 0; i < 10; ++i) v->make_child<Button>("Button", "f.ttf", 40);
  u.frame();
  u.frame();
  // The baseline is taken after two frames, so first-time layout and buffer growth are already
  // done and do not count against the 20 frames below.
  const int layouts = u.app.ui().layouts_done();
  const auto verts = u.app.draw_list().vertices.size();
  const auto cap = u.app.draw_list().vertices.capacity();
  for (int i = 0; i < 20; ++i) u.frame();
  EXPECT_EQ(u.app.ui().layouts_done(), layouts);
  EXPECT_EQ(u.app.draw_list().vertices.size(), verts);
  EXPECT_EQ(u.app.draw_list().vertices.capacity(), cap);
  // Hiding a child changes what the box must place, so the layout count has to rise again. This
  // also shows that the counter is live.
  as_control(v->child(3))->hide();
  u.frame();
  EXPECT_GT(u.app.ui().layouts_done(), layouts);
}
