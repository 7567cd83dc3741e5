// Counts heap allocations over the frames of whole kicks played on the stage: both
// timelines, clips, modifiers, skinning palettes, ball, shadows, net and confetti.
#include <gtest/gtest.h>

#include "support/counting_alloc.hpp"

#include "engine/scene/scene_tree.hpp"
#include "pitch/pitch3d/pitch3d.hpp"

namespace zp {
namespace {

ShotResult kick(Outcome o, double x, double y) {
  ShotResult r;
  r.outcome = o;
  r.ballX = x;
  r.ballY = y;
  r.curve = 0.4;
  r.flightTime = 0.5;
  r.speed = 22.0;
  r.keeperX = -1.2;
  r.keeperY = 0.9;
  return r;
}

TEST(Pitch3DAllocations, AKicksFramesAllocateNothing) {
  eng::SceneTree tree;
  auto* pitch = static_cast<Pitch3D*>(tree.change_scene(std::make_unique<Pitch3D>()));
  pitch->set_economic(false);
  for (int i = 0; i < 4; ++i) tree.frame(1.0 / 60);
  ASSERT_NE(pitch->shooter(), nullptr);
  const ShotResult kicks[] = {kick(Outcome::Goal, 2.2, 1.6), kick(Outcome::SaveCatch, -1.2, 0.9),
                              kick(Outcome::SaveParry, -2.0, 0.8), kick(Outcome::Post, 3.66, 1.2),
                              kick(Outcome::Miss, 4.5, 2.8)};
  // A first round fills what is made once per pitch (the confetti's pieces, clip maps).
  for (const ShotResult& r : kicks) {
    pitch->play_shot(r);
    for (int i = 0; i < 200; ++i) tree.frame(1.0 / 60);
  }
  for (const ShotResult& r : kicks) {
    pitch->play_shot(r);
    const long before = test::allocations();
    for (int i = 0; i < 200; ++i) tree.frame(1.0 / 60);  // run-up to celebration, 3.3 s
    EXPECT_EQ(test::allocations() - before, 0) << to_string(r.outcome);
  }
}

}  // namespace
}  // namespace zp
