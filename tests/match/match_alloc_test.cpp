// The per-frame path of a match (tick + state_into) allocates nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "match/model/match_controller.hpp"

// Counting replacement of the global allocator; malloc/free pair up underneath.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<long> g_allocs{0};
// Counting is on only around the frame loop, so allocations by the test framework and by building
// the controller stay out.
std::atomic<bool> g_counting{false};
}  // namespace

void* operator new(std::size_t n) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocs.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would be mistaken for running out of memory, so an empty
  // request asks for one byte.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(MatchAllocation, WholeMatchTickAndStateIntoAllocateNothing) {
  for (const char* level : {"easy", "medium", "hard"}) {
    zp::MatchController mc(level, 2024, true);
    zp::MatchState s;
    // Reserved before counting starts, so copying kicks into the reused state does not need to
    // grow the vector.
    s.kicks.reserve(30);
    mc.state_into(s);
    g_allocs = 0;
    g_counting = true;
    int frames = 0;
    // The limit of 108000 frames, 30 minutes at 60 per second, ends the loop if a match never
    // finishes.
    for (; frames < 60 * 60 * 30 && mc.phase() != zp::MatchPhase::Finished; ++frames) {
      mc.tick(1.0 / 60.0);
      mc.state_into(s);
      if (s.phase == zp::MatchPhase::Choose && !s.has_choice) {
        if (s.human_role == zp::Role::Shooter) mc.submit_human_shot(zp::ShotChoice{-2.8, 1.8, 0.7, 0.2});
        else mc.submit_human_keeper(zp::KeeperChoice{"right_high", 0.9});
        mc.lock_human();
      } else if (s.phase == zp::MatchPhase::Anim) {
        mc.anim_done();
      }
    }
    g_counting = false;
    EXPECT_EQ(mc.phase(), zp::MatchPhase::Finished) << level;
    EXPECT_EQ(g_allocs.load(), 0) << level << " over " << frames << " frames";
  }
}

}  // namespace
