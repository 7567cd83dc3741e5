// The online controller's frame (tick, then the state into a kept record)
// allocates nothing through a whole kick: the coin, waiting for the kick,
// choosing, the playback, the reaction, the opponent away and back. Messages
// and the player's choices are per event, not per frame, and stay outside.
#include <gtest/gtest.h>

#include "match/online/net_match_controller.hpp"
#include "support/counting_alloc.hpp"

namespace {

using nlohmann::json;

TEST(NetMatchAllocation, FramesOfAKickAllocateNothing) {
  zp::NetMatchController c;
  zp::MatchState s;
  s.kicks.reserve(32);
  long during = 0;
  int frames = 0;
  auto run = [&](int n) {
    const long before = zp::test::allocations();
    for (int i = 0; i < n; ++i, ++frames) {
      c.tick(1.0 / 60.0);
      c.state_into(s);
    }
    during += zp::test::allocations() - before;
  };
  const long at_start = zp::test::allocations();
  c.feed({{"t", "match_start"},
          {"matchId", "m-with-a-long-id-0123456789abcdef"},
          {"you", "B"},
          {"first", "B"},
          {"kind", "quick"},
          {"opponent", {{"username", "goalkeeper_number_one"}}},
          {"serverNow", 1000000}});
  c.state_into(s);
  ASSERT_GT(zp::test::allocations(), at_start);  // the counter counts: a message does allocate
  json kicks = json::array();
  for (int k = 0; k < 4; ++k) {
    run(k == 0 ? 100 : 20);  // the coin, or the reaction's end waiting for the kick
    c.feed({{"t", "kick_start"},
            {"kick", k},
            {"role", k % 2 ? "keeper" : "shooter"},
            {"deadline", 1000000 + 6000 * (k + 1)},
            {"serverNow", 1000000 + 6000 * k}});
    run(30);
    if (k % 2) ASSERT_TRUE(c.submit_human_keeper(zp::KeeperChoice{"left_low", 0.7}));
    else ASSERT_TRUE(c.submit_human_shot(zp::ShotChoice{1.5, 1.2, 0.6, 0.1}));
    run(20);
    ASSERT_TRUE(c.lock_human());
    c.outbox.clear();
    if (k == 2) c.feed({{"t", "opponent_away"}, {"graceMs", 17500}});
    run(60);
    if (k == 2) c.feed({{"t", "opponent_back"}, {"deadline", 1000000 + 6000 * (k + 1) + 2000}});
    kicks.push_back({{"side", k % 2 ? "A" : "B"}, {"scored", k % 3 == 0}});
    c.feed({{"t", "kick_result"},
            {"kick", k},
            {"score", {{"A", 0}, {"B", 1}}},
            {"kicks", kicks},
            {"result",
             {{"outcome", "goal"},
              {"ballX", 2.0},
              {"ballY", 1.0},
              {"speed", 24.0},
              {"curve", 0.0},
              {"flightTime", 0.5},
              {"keeperX", -1.0},
              {"keeperY", 1.0}}}});
    run(150);  // the playback
    c.anim_done();
    run(60);  // the reaction
  }
  EXPECT_EQ(s.kicks.size(), 4u);
  EXPECT_EQ(during, 0) << "over " << frames << " frames";
}

}  // namespace
