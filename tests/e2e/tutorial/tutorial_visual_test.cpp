#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "run_zanto.hpp"

namespace {

struct Png {
  int w = 0, h = 0;
  std::vector<unsigned char> px;
  // Pixels within tol of an sRGB colour inside a box of the 540x960 frame.
  int count(unsigned rgb, int x0, int y0, int x1, int y1, int tol = 24) const {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
      for (int x = std::max(0, x0); x < std::min(w, x1); ++x) {
        const unsigned char* p = &px[(static_cast<size_t>(y) * w + x) * 4];
        if (std::abs(p[0] - int(rgb >> 16)) <= tol && std::abs(p[1] - int((rgb >> 8) & 255)) <= tol &&
            std::abs(p[2] - int(rgb & 255)) <= tol)
          ++n;
      }
    return n;
  }
};

constexpr unsigned SKIN = 0xFFF8EC, LIME = 0xC6FF3D, CORAL = 0xFF5A4E, DUMMY = 0xFFD23F;
// The dummy as the floodlights light it in the drawn stadium.
constexpr unsigned DUMMY_LIT = 0xC39332;

Png shoot(const std::string& name, const std::string& args) {
  const auto dir = std::filesystem::path(ZP_SHOT_DIR);
  std::filesystem::create_directories(dir / ("user-tutorial-" + name));
  const std::string png = (dir / ("tutorial-" + name + ".png")).string();
  std::filesystem::remove(png);
  // The screenshot's shot= first: the program takes the first, the tutorial
  // the first that reads as a shot.
  const auto run = zp::test::run_zanto("shot=" + png + " tutorial=1 lang=en fixed_step=1 " + args +
                                       " user_dir=" + (dir / ("user-tutorial-" + name)).string());
  EXPECT_EQ(run.rc, 0) << run.out;
  std::printf("screenshot: %s\n", png.c_str());
  Png out;
  int n = 0;
  if (unsigned char* d = stbi_load(png.c_str(), &out.w, &out.h, &n, 4)) {
    out.px.assign(d, d + static_cast<size_t>(out.w) * out.h * 4);
    stbi_image_free(d);
  }
  return out;
}

// The hand mid-stroke (or mid-press) in every task: skin below the card.
TEST(TutorialVisual, HandHintInEveryTask) {
  struct Case {
    const char* task;
    const char* at;
  };
  for (const Case& c : {Case{"straight", "0.51"}, Case{"power_slow", "0.77"}, Case{"power_fast", "0.45"},
                        Case{"curve", "0.55"}, Case{"keeper_dive", "0.48"}, Case{"keeper_stay", "0.45"},
                        Case{"gata", "0.5"}}) {
    const Png img = shoot(std::string("hint-") + c.task,
                          std::string("step=") + c.task + " hint_at=" + c.at + " shot_frames=40");
    ASSERT_EQ(img.w, 540) << c.task;
    EXPECT_GT(img.count(SKIN, 0, 300, 540, 960, 10), 400) << c.task;
    EXPECT_GT(img.count(LIME, 0, 0, 540, 80), 20) << c.task << ": the step dots";
  }
}

TEST(TutorialVisual, FailedAttemptShowsItsReason) {
  const Png img = shoot("failed", "step=power_slow feedback=1 shot_frames=50");
  EXPECT_GT(img.count(CORAL, 0, 60, 540, 220), 150);
}

TEST(TutorialVisual, CurveBlockedAndBending) {
  const Png blocked = shoot("curve-blocked", "step=curve shot=0.3,1.0,0.6,0.1 shot_frames=95");
  const Png bent = shoot("curve-bent", "step=curve shot=1.8,1.0,0.6,0.8 shot_frames=95");
  EXPECT_GT(blocked.count(DUMMY, 0, 300, 540, 960) + blocked.count(DUMMY_LIT, 0, 300, 540, 960), 1000);
  EXPECT_GT(blocked.count(CORAL, 0, 60, 540, 220), 150);  // not enough curve
  EXPECT_GT(bent.count(LIME, 0, 60, 540, 220), 150);      // well done
}

TEST(TutorialVisual, SkipQuestionAndFinalCard) {
  const Png q = shoot("skip-question", "confirm=1 shot_frames=40");
  EXPECT_GT(q.count(LIME, 0, 300, 540, 700), 3000);  // "Keep going"
  const Png fin = shoot("final", "final=1 shot_frames=60");
  EXPECT_GT(fin.count(LIME, 0, 300, 540, 700), 3000);  // title and "To the menu"
}

}  // namespace
