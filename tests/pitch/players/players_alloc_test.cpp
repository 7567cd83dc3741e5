// Counts heap allocations over the per-frame path of both footballers through whole kicks:
// timelines, clips, the three modifiers, tracked bones and the skinning palette.

#include "kick_driver.hpp"
#include "support/counting_alloc.hpp"
#include "players_fixture.hpp"

namespace zp {
namespace {

TEST(PlayersAllocations, CounterSeesAllocations) {
  const long before = zp::test::allocations();
  auto* p = new std::vector<int>(100);
  delete p;
  EXPECT_GE(zp::test::allocations() - before, 2);
}

TEST(PlayersAllocations, AFrameOfBothFootballersAllocatesNothing) {
  auto a = test::assets();
  ASSERT_TRUE(a);
  Footballer shooter(a, false, *Color::parse("#C6FF3D"));
  Footballer keeper(a, true, *Color::parse("#FF5A4E"));
  test::KickDriver drive;
  const ShotResult kicks[] = {test::goal(), test::parry()};
  const Celebration celebrations[] = {Celebration::ArmsUp, Celebration::FistPump, Celebration::KneeSlide,
                                      Celebration::Airplane};
  // First frames look the bones up: every modifier active once before counting.
  for (Celebration c : celebrations) {
    drive.celebration = c;
    for (double t : {0.45, 2.5}) {
      drive.shooter_frame(shooter, kicks[0], t, t);
      drive.keeper_frame(keeper, kicks[1], t, t);
      drive.keeper_frame(keeper, kicks[0], t, t);
    }
  }
  double sink = 0.0;
  const long before = zp::test::allocations();
  for (const ShotResult& r : kicks)
    for (Celebration c : celebrations) {
      drive.celebration = c;
      for (int frame = 0; frame < 240; ++frame) {  // four seconds at 60 Hz
        const double t = frame / 60.0;
        drive.shooter_frame(shooter, r, t, 3.0 + t);
        drive.keeper_frame(keeper, r, t, 3.0 + t);
        sink += shooter.bone_world(Footballer::Tracked::FootR).y + keeper.bone_world(Footballer::Tracked::HandL).x;
        sink += shooter.palette()[3][3][1] + keeper.back_print()->position.y;
      }
    }
  EXPECT_EQ(zp::test::allocations() - before, 0);
  EXPECT_TRUE(std::isfinite(sink));
}

}  // namespace
}  // namespace zp
