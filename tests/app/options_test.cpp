/*
 * Checks how key=value arguments become program options, and how a list of frame times is summed
 * up. parse_options gives an empty result and a message in err when one of its values is bad,
 * while an unfamiliar key such as keeper=1 does not make it fail. Each success is therefore
 * asserted, with err as the failure text, before any field is read.
 */
#include "app/options.hpp"

#include <gtest/gtest.h>

using zp::app::parse_options;

TEST(AppOptions, ReadsOursAndLeavesTheRest) {
  std::string err;
  auto o = parse_options({"gallery=1", "shot=out/g.png", "lang=ro", "size=720x1280", "shot_frames=5", "user_dir=/tmp/u",
                          "keeper=1", "gallery=0"},
                         &err);
  ASSERT_TRUE(o) << err;
  EXPECT_TRUE(o->gallery);  // the first occurrence wins
  EXPECT_EQ(o->shot, "out/g.png");
  EXPECT_EQ(o->width, 720);
  EXPECT_EQ(o->height, 1280);
  EXPECT_EQ(o->settle_frames, 5);
  EXPECT_EQ(o->user_dir, "/tmp/u");
  EXPECT_TRUE(o->shot_at.empty());
  auto at = parse_options({"shot=a.png", "shot_at=10,200,3000"}, &err);
  ASSERT_TRUE(at) << err;
  EXPECT_EQ(at->shot_at, (std::vector<int>{10, 200, 3000}));
  auto on = parse_options(
      {"shot=a.png", "shot_after=match: final", "shot_after_count=2", "shot_also=popup from|kick 2", "shot_delay=0"},
      &err);
  ASSERT_TRUE(on) << err;
  EXPECT_EQ(on->shot_after, "match: final");
  EXPECT_EQ(on->shot_after_count, 2);
  // The bar separates the entries, and spaces inside an entry are kept.
  EXPECT_EQ(on->shot_also, (std::vector<std::string>{"popup from", "kick 2"}));
  EXPECT_EQ(on->shot_delay, 0);
  auto sparse = parse_options({"draw_every=4"}, &err);
  ASSERT_TRUE(sparse) << err;
  EXPECT_EQ(sparse->draw_every, 4);
  auto d = parse_options({}, &err);
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->gallery);
  EXPECT_EQ(d->width, 540);
  EXPECT_EQ(d->height, 960);
  EXPECT_EQ(d->draw_every, 1);
}

TEST(AppOptions, BadValuesAreNamed) {
  // In the longer cases the last argument brings the fault, so it names the case when a check
  // fails. Some values are well formed but break a rule: 10x10 is too small, 5,5 repeats a frame
  // and 9,3 runs backwards.
  const std::vector<std::vector<std::string>> cases = {
      {"size=100"},
      {"size=10x10"},
      {"size=axb"},
      {"shot_frames=0"},
      {"shot_frames=2x"},
      {"shot="},
      {"user_dir="},
      {"shot=a.png", "shot_at="},
      {"shot=a.png", "shot_at=5,"},
      {"shot=a.png", "shot_at=5,5"},
      {"shot=a.png", "shot_at=9,3"},
      {"shot=a.png", "shot_at=0"},
      {"shot=a.png", "shot_at=x"},
      {"shot_at=5"},  // extra shots need the final one's name
      {"frames=0"},
      {"frames=-3"},
      {"frames=ten"},
      {"shot_after=x"},
      {"shot=a.png", "shot_after="},
      {"shot=a.png", "shot_also=a||b"},
      {"shot=a.png", "shot_delay=-1"},
      {"shot=a.png", "shot_after=x", "shot_after_count=0"},
      {"draw_every=0"},
      {"draw_every=61"},
      {"draw_every=4", "frames=100"},  // timed frames are all drawn
  };
  for (const auto& bad : cases) {
    std::string err;
    EXPECT_FALSE(parse_options(bad, &err)) << bad.back();
    // A refusal without a message would leave the user with nothing to correct.
    EXPECT_FALSE(err.empty()) << bad.back();
  }
}

TEST(AppOptions, FramesCountsAndItsStatistics) {
  std::string err;
  auto o = parse_options({"frames=300"}, &err);
  ASSERT_TRUE(o) << err;
  EXPECT_EQ(o->frames, 300);
  EXPECT_EQ(parse_options({}, &err)->frames, 0) << "runs on by default";
  // Nearest rank: 95 of 100 frames at 10 ms and five slow ones put the 95th percentile at 10.
  std::vector<double> ms(95, 10.0);
  for (double v : {50.0, 60.0, 70.0, 80.0, 90.0}) ms.push_back(v);
  const auto st = zp::app::frame_stats(ms);
  EXPECT_EQ(st.count, 100);
  // The sum is 950 + 350, so the mean is 13 ms.
  EXPECT_DOUBLE_EQ(st.mean_ms, (95 * 10.0 + 350.0) / 100.0);
  EXPECT_DOUBLE_EQ(st.p95_ms, 10.0);
  EXPECT_DOUBLE_EQ(st.max_ms, 90.0);
  ms.push_back(100.0);  // 101 frames: the 96th smallest is the first slow one
  // The rank is rounded up: 0.95 x 101 = 95.95 gives 96, where 100 frames gave exactly 95.
  EXPECT_DOUBLE_EQ(zp::app::frame_stats(ms).p95_ms, 50.0);
  // An empty list must give a zero count.
  EXPECT_EQ(zp::app::frame_stats({}).count, 0);
  EXPECT_DOUBLE_EQ(zp::app::frame_stats({7.0}).p95_ms, 7.0);
}
