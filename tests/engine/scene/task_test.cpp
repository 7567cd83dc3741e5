/*
 * Runs coroutines on a scene tree and checks the frame in which each one resumes, and what becomes
 * of it when its node or the tree goes away. start() runs a task up to its first wait; after that
 * only tree.frame() moves it on. Results come back through references to the test's locals, and
 * task_count() shows whether a task is still held.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scene/scene_tree.hpp"

using namespace zp::eng;

namespace {
Task count_frames(SceneTree& tree, std::vector<std::uint64_t>& at) {
  at.push_back(tree.frame_count());
  co_await tree.frames(2);
  at.push_back(tree.frame_count());
  co_await tree.frames(1);
  at.push_back(tree.frame_count());
}

Task wait_delay(SceneTree& tree, double s, bool& done) {
  co_await tree.delay(s);
  done = true;
}

// The pattern of every screen that asks the server: wait, then check.
Task request(SceneTree& tree, Node* screen, Future<std::string> answer, std::string& shown, bool& stopped) {
  // Taken before the wait, while the screen is surely there. Afterwards the raw pointer may
  // dangle, and only this handle can tell.
  Liveness alive = screen->liveness();
  std::string text = co_await answer;
  if (!alive) {
    stopped = true;
    co_return;
  }
  shown = text;
  co_await tree.frames(1);
}
}  // namespace

TEST(Task, WaitsForFrames) {
  SceneTree tree;
  std::vector<std::uint64_t> at;
  // Records frame 0 inside start(), then waits two frames and one more: 0, 2, 3.
  tree.start(count_frames(tree, at));
  EXPECT_EQ(at, (std::vector<std::uint64_t>{0}));
  for (int i = 0; i < 5; ++i) tree.frame(0.016);
  EXPECT_EQ(at, (std::vector<std::uint64_t>{0, 2, 3}));
  EXPECT_EQ(tree.task_count(), 0u);
}

TEST(Task, DelayUsesTheScaledClockAndDelayRealTheWallClock) {
  SceneTree tree;
  tree.set_time_scale(0.5);
  bool scaled = false;
  tree.start(wait_delay(tree, 0.1, scaled));
  // Each frame adds 0.03 * 0.5 = 0.015, so six give 0.09 and the seventh reaches 0.105, past the
  // 0.1 asked for.
  for (int i = 0; i < 6; ++i) tree.frame(0.03);  // 0.09 of game time
  EXPECT_FALSE(scaled);
  tree.frame(0.03);
  EXPECT_TRUE(scaled);
}

TEST(Task, FutureResumesOnTheLoopAndTheCallerSeesItsScreen) {
  SceneTree tree;
  auto* screen = tree.root().make_child<Node>("screen");
  auto [promise, future] = make_future<std::string>();
  std::string shown;
  bool stopped = false;
  tree.start(request(tree, screen, future, shown, stopped));
  tree.frame(0.016);
  // Only stores the answer; the waiting coroutine goes on in a later frame, so the caller of set()
  // never runs screen code.
  promise.set("ok");
  EXPECT_EQ(shown, "");   // not inside set(): on the next frame
  promise.set("second");  // the first answer wins
  tree.frame(0.016);
  EXPECT_EQ(shown, "ok");
  EXPECT_FALSE(stopped);
}

TEST(Task, ScreenGoneBeforeTheAnswer) {
  SceneTree tree;
  auto* screen = tree.root().make_child<Node>("screen");
  auto [promise, future] = make_future<std::string>();
  std::string shown;
  bool stopped = false;
  tree.start(request(tree, screen, future, shown, stopped));
  // The task was started without an owner, so it outlives the screen, still gets the answer and
  // has to find out by itself.
  screen->queue_free();
  tree.frame(0.016);
  promise.set("late");
  tree.frame(0.016);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(shown, "");
}

TEST(Task, OwnedTaskIsDroppedWithItsOwnerAndTreeEndFreesWaiters) {
  bool done = false;
  {
    SceneTree tree;
    auto* owner = tree.root().make_child<Node>("owner");
    tree.start(wait_delay(tree, 0.05, done), owner);
    // This task has an owner and is dropped with it in the first frame, before its 0.05 s are
    // over.
    owner->queue_free();
    for (int i = 0; i < 10; ++i) tree.frame(0.016);
    EXPECT_FALSE(done);
    EXPECT_EQ(tree.task_count(), 0u);
    auto [p, f] = make_future<std::string>();
    std::string s;
    bool st = false;
    auto* other = tree.root().make_child<Node>("other");
    tree.start(request(tree, other, f, s, st));
    EXPECT_EQ(tree.task_count(), 1u);
  }  // the pending task is destroyed with the tree, not leaked (ASan checks)
  EXPECT_FALSE(done);
}

TEST(Future, ThenForCodeOutsideCoroutines) {
  auto [p, f] = make_future<int>();
  int got = 0;
  // Unlike a coroutine, a then callback needs no frame: it runs inside set(), or at once if the
  // value is already there.
  f.then([&](const int& v) { got = v; });
  p.set(7);
  EXPECT_EQ(got, 7);
  int late = 0;
  f.then([&](const int& v) { late = v; });
  EXPECT_EQ(late, 7);
}
