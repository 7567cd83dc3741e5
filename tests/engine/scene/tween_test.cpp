/*
 * Checks the easing curves as plain functions, then tweens driven frame by frame on a scene tree.
 * A tween is a chain of steps that writes through a pointer or a setter as the tree's clock moves,
 * and the tree drops it when it ends. The frame lengths are chosen to land on the ends and middles
 * of steps.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scene/scene_tree.hpp"

using namespace zp::eng;

TEST(Ease, CurvesKeepTheirEndsAndShape) {
  for (Ease e : {Ease::Linear, Ease::SineIn, Ease::SineOut, Ease::SineInOut, Ease::QuadInOut, Ease::CubicOut,
                 Ease::BackIn, Ease::BackOut, Ease::ExpoOut}) {
    EXPECT_NEAR(ease(e, 0.f), 0.f, 1e-5);
    EXPECT_NEAR(ease(e, 1.f), 1.f, 1e-5);
  }
  EXPECT_NEAR(ease(Ease::SineInOut, 0.5f), 0.5f, 1e-6);
  // A quarter of the way in: (1 - cos(pi / 4)) / 2 = 0.1464.
  EXPECT_NEAR(ease(Ease::SineInOut, 0.25f), 0.1464466f, 1e-5);
  float peak = 0;
  for (int i = 0; i <= 100; ++i) peak = std::max(peak, ease(Ease::BackOut, i / 100.f));
  EXPECT_GT(peak, 1.05f);  // the overshoot of a pop
  EXPECT_LT(ease(Ease::BackIn, 0.2f), 0.f);
  // Input past 1 is held at the end value.
  EXPECT_EQ(ease(Ease::Linear, 2.f), 1.f);
}

TEST(Tween, SequenceParallelAndCallbacksInOrder) {
  SceneTree tree;
  float scale = 0.4f, alpha = 1.f;
  std::vector<std::string> log;
  auto t = tree.create_tween();
  // The result flash: pop to 1.08, settle to 1.0 while nothing else moves,
  // hold, then fade out while a callback marks the start of the fade.
  t->to(&scale, 1.08f, 0.18, Ease::BackOut)
      .to(&scale, 1.0f, 0.1)
      .delay(0.9)
      .call([&] { log.push_back("fade"); })
      .parallel()
      .to(&alpha, 0.f, 0.25)
      .call([&] { log.push_back("hidden"); });
  t->finished.connect([&] { log.push_back("finished"); });
  // The parallel fade shares its step with the callback before it: 0.18 + 0.1 + 0.9 + 0.25 = 1.43.
  EXPECT_NEAR(t->total_duration(), 1.43, 1e-9);

  tree.frame(0.09);
  EXPECT_GT(scale, 0.4f);
  tree.frame(0.09);
  EXPECT_NEAR(scale, 1.08f, 1e-5);
  tree.frame(0.1);
  EXPECT_NEAR(scale, 1.0f, 1e-5);
  EXPECT_TRUE(log.empty());
  tree.frame(0.9);
  // 1.18 s have passed when the fade begins, and 0.125 is half of its 0.25.
  tree.frame(0.125);
  EXPECT_EQ(log, (std::vector<std::string>{"fade"}));
  EXPECT_NEAR(alpha, 0.5f, 1e-4);
  tree.frame(0.2);
  EXPECT_EQ(alpha, 0.f);
  EXPECT_EQ(log, (std::vector<std::string>{"fade", "hidden", "finished"}));
  EXPECT_EQ(tree.tween_count(), 0u);
}

TEST(Tween, OneLongFrameRunsEveryStepAndKillStops) {
  SceneTree tree;
  float a = 0, b = 0;
  tree.create_tween()->to(&a, 1.f, 0.1).to(&b, 2.f, 0.1);
  // Time left over from the first step is carried into the second, so both end in this one frame.
  tree.frame(1.0);
  EXPECT_EQ(a, 1.f);
  EXPECT_EQ(b, 2.f);

  float c = 0;
  auto t = tree.create_tween();
  t->to([&](float v) { c = v; }, 10.f, 20.f, 1.0, Ease::SineInOut);
  tree.frame(0.5);
  EXPECT_NEAR(c, 15.f, 1e-4);
  t->kill();
  tree.frame(0.5);
  EXPECT_NEAR(c, 15.f, 1e-4);
}

TEST(Tween, DiesWithItsOwnerAndMayIgnoreTheTimeScale) {
  SceneTree tree;
  auto* owner = tree.root().make_child<Node>("owner");
  float x = 0, y = 0;
  auto t = tree.create_tween(owner);
  t->to([&](float v) { x = v; }, 0.f, 1.f, 1.0);
  tree.create_tween()->set_ignore_time_scale(true).to(&y, 1.f, 1.0);
  tree.set_time_scale(0.5);
  // x moves by 0.5 * 0.5 = 0.25, while y, which ignores the scale, moves by the full 0.5.
  tree.frame(0.5);
  EXPECT_NEAR(x, 0.25f, 1e-5);
  EXPECT_NEAR(y, 0.5f, 1e-5);
  owner->queue_free();  // freed at the end of this frame
  tree.frame(0.5);
  // The tween still moved in the frame that freed its owner; from the next frame on x stands
  // still.
  EXPECT_NEAR(x, 0.5f, 1e-5);
  tree.frame(0.5);
  EXPECT_NEAR(x, 0.5f, 1e-5);
  EXPECT_FALSE(t->running());
}
