// The program's pitch view (pitch=1) under a display server: the saved frames
// and its argument errors. The shots stay in build/screenshots/.
#include <gtest/gtest.h>

#include <string>

#include "support/zanto_shot.hpp"

namespace {

using zp::test::Png;

// The name goes into both the image file and the user directory, so the two views share neither.
Png shoot_pitch(const std::string& name, const std::string& args) {
  const std::string dir = ZP_SHOT_DIR;
  return zp::test::zanto_shot(ZP_ZANTO_BIN, ZP_XVFB_RUN, "pitch=1 nofps shot_frames=10 " + args,
                              dir + "/" + name + ".png", dir + "/user-" + name, {.stderr_too = true});
}

// Gives the share of green pixels from from_row down, sampling every second pixel both ways. Green
// must lead red and blue by more than 20 each: (60, 90, 50) counts, the greyish (90, 100, 90) does
// not. A row past the bottom samples nothing and gives 0 instead of dividing by zero.
double green_below(const Png& img, int from_row) {
  int g = 0, n = 0;
  for (int y = from_row; y < img.h; y += 2)
    for (int x = 0; x < img.w; x += 2) {
      const unsigned char* c = img.at(x, y);
      ++n;
      g += c[1] > c[0] + 20 && c[1] > c[2] + 20;
    }
  return n ? double(g) / n : 0;
}

TEST(PitchView, ShooterAndKeeperViewsShowTheFloodlitPitch) {
  const Png shooter = shoot_pitch("pitch_shooter", "");
  ASSERT_EQ(shooter.w, 540);
  ASSERT_EQ(shooter.h, 960);
  EXPECT_GT(green_below(shooter, 600), 0.5);
  const Png keeper = shoot_pitch("pitch_keeper", "view=keeper");
  ASSERT_EQ(keeper.w, 540);
  EXPECT_GT(green_below(keeper, 600), 0.5);
  // The lime shooter stands in the lower left of the shooter's view.
  int lime = 0;
  for (int y = 550; y < 900; ++y)
    for (int x = 0; x < 270; ++x) {
      const unsigned char* c = shooter.at(x, y);
      lime += c[1] > 180 && c[0] > 120 && c[2] < 90;
    }
  // The area searched is 270 by 350, or 94500 pixels, so the figure has to fill a little over 2 %
  // of it.
  EXPECT_GT(lime, 2000);
}

TEST(PitchView, BadArgumentsAreRefusedWithAReason) {
  struct Case {
    const char* args;
    const char* says;
  } cases[] = {{"kit_shooter=lime", "kit_shooter"},
               {"view=goal", "view"},
               {"cam=1,2", "cam"},
               {"graphics=ultra", "graphics"},
               {"confetti=soon", "confetti"}};
  for (const Case& c : cases) {
    // The error output is captured too, because the reason is looked for in it. No display is
    // asked for.
    const zp::test::Run r = zp::test::run_zanto(std::string("pitch=1 ") + c.args,
                                                {.display = false, .stderr_too = true});
    EXPECT_EQ(r.rc, 2) << c.args << ": " << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
}

}  // namespace
