/*
 * Checks what a signal does when its slots, its listeners or the signal itself go away, also in
 * the middle of an emit. Slots are tied to a listener's liveness, to a scoped connection or to a
 * plain handle, and each must let go without touching freed memory.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/scene/node.hpp"
#include "engine/scene/signal.hpp"

using namespace zp::eng;

TEST(Signal, DisconnectDuringEmitSkipsTheRestAndConnectWaitsForNextEmit) {
  Signal<int> s;
  std::vector<int> calls;
  // Declared ahead of the first slot, which captures it by reference and uses it only once emit
  // runs.
  Connection second;
  s.connect([&](int v) {
    calls.push_back(10 + v);
    second.disconnect();                                 // a later slot, this emit
    s.connect([&](int w) { calls.push_back(30 + w); });  // runs from the next emit on
  });
  second = s.connect([&](int v) { calls.push_back(20 + v); });
  s.emit(1);
  EXPECT_EQ(calls, (std::vector<int>{11}));
  calls.clear();
  // The slot added in the first emit now gives 30 + 2 = 32. The first slot adds another one here,
  // which waits in turn, so 32 appears once.
  s.emit(2);
  EXPECT_EQ(calls, (std::vector<int>{12, 32}));
  EXPECT_FALSE(second.connected());
}

TEST(Signal, SlotOfAFreedListenerIsDropped) {
  Signal<> s;
  int calls = 0;
  auto listener = std::make_unique<Node>("listener");
  auto c = s.connect(listener->liveness(), [&] { ++calls; });
  s.emit();
  listener.reset();
  s.emit();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(c.connected());
  // The emit that finds the listener gone also removes its slot.
  EXPECT_EQ(s.size(), 0u);
}

TEST(Signal, ListenerMayDestroyTheSignalWhileItEmits) {
  struct Owner {
    Signal<> pressed;
  };
  auto owner = std::make_unique<Owner>();
  int after = 0;
  owner->pressed.connect([&] { owner.reset(); });
  owner->pressed.connect([&] { ++after; });  // still called: the slots live until emit ends
  owner->pressed.emit();
  EXPECT_EQ(owner, nullptr);
  EXPECT_EQ(after, 1);
}

TEST(Signal, ScopedConnectionAndStaleConnectionHandles) {
  Signal<> s;
  int calls = 0;
  {
    ScopedConnection sc = s.connect([&] { ++calls; });
    s.emit();
  }
  s.emit();
  EXPECT_EQ(calls, 1);
  Connection stale;
  {
    Signal<> gone;
    stale = gone.connect([] {});
  }
  EXPECT_FALSE(stale.connected());
  stale.disconnect();  // no crash on a dead signal
}
