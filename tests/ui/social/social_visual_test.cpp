// The real program draws the kit editor and its flag picker with developer
// arguments and saves PNGs; the tests read the colours back. The shots stay
// in build/screenshots/ for people to look at.
#include "support/zanto_shot.hpp"

namespace {

using zp::test::Png;

Png shot(const std::string& name, const std::string& args) {
  const std::string dir = ZP_SHOT_DIR;
  return zp::test::zanto_shot(ZP_ZANTO_BIN, ZP_XVFB_RUN, "lang=en nosound=1 " + args, dir + "/" + name + ".png",
                              dir + "/user-" + name);
}

// Pixels of the box whose channels lie in the ranges.
int count_in(const Png& p, int x0, int y0, int x1, int y1, int r0, int r1, int g0, int g1, int b0, int b1) {
  int n = 0;
  for (int y = y0; y < y1 && y < p.h; ++y)
    for (int x = x0; x < x1 && x < p.w; ++x) {
      const unsigned c = p.rgb(x, y);
      const int r = int(c >> 16), g = int((c >> 8) & 255u), b = int(c & 255u);
      n += r >= r0 && r <= r1 && g >= g0 && g <= g1 && b >= b0 && b <= b1;
    }
  return n;
}

// The preview's figure, in the window's 540x960: above the sections.
constexpr int PX0 = 120, PY0 = 70, PX1 = 420, PY1 = 310;

TEST(KitEditorVisual, ThePreviewWearsTheKitsShirtOnTheScreensOwnBackground) {
  // One launch: the blue kit mid-celebration, then the editor afresh in the default kit.
  const std::string dir = ZP_SHOT_DIR;
  auto v = zp::test::zanto_tour(ZP_ZANTO_BIN, ZP_XVFB_RUN, "lang=en nosound=1", dir + "/kit_editor.png",
                                dir + "/user-kit_editor", "route: profile",
                                {{"blue", "screen=profile profile=ioana.gol kit=#3DA5FF turn=2.2 celebrate=1.1", 28},
                                 {"lime", "kit= celebrate=", 28}});
  const Png& blue = v["blue"];
  ASSERT_EQ(blue.w, 540);
  const int blue_shirt = count_in(blue, PX0, PY0, PX1, PY1, 20, 120, 110, 215, 190, 255);
  const Png& lime = v["lime"];
  ASSERT_EQ(lime.w, 540);
  const int lime_in_blue = count_in(blue, PX0, PY0, PX1, PY1, 120, 230, 180, 255, 0, 110);
  const int lime_shirt = count_in(lime, PX0, PY0, PX1, PY1, 120, 230, 180, 255, 0, 110);
  EXPECT_GT(blue_shirt, 400) << "the blue shirt on the figure";
  EXPECT_GT(lime_shirt, 400) << "the default lime shirt on the figure";
  EXPECT_LT(lime_in_blue, lime_shirt / 5) << "the blue kit is not drawn in lime";
  // See-through: the corners of the preview show the screen's backdrop
  // (dark blue), not the black the figure was drawn on.
  EXPECT_EQ(count_in(blue, 0, PY0, 60, PY1, 0, 6, 0, 6, 0, 6), 0);
}

TEST(KitEditorVisual, TheFlagSearchFoldsDiacritics) {
  const Png p = shot("kit_editor_flags", "screen=profile lang=ro flags=romania");
  ASSERT_EQ(p.w, 540);
  // The one country row left, under "no flag": România's yellow band.
  EXPECT_GT(count_in(p, 30, 225, 100, 280, 230, 255, 190, 230, 0, 60), 150);
  // Nothing below the two rows but the backdrop (no row's flag colours).
  EXPECT_LT(count_in(p, 30, 300, 100, 880, 150, 255, 0, 255, 0, 90), 20);
}

}  // namespace
