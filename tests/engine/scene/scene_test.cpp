/*
 * Builds small node trees, advances them by hand with tree.frame(dt) and checks what ran, when and
 * in what order. Nodes report through a probe class that writes to a log shared by the whole file,
 * so a test must clear it before comparing. Time moves only through frame(), which makes timers,
 * tweens and deferred frees exact to the frame. The last test covers the scene registry instead:
 * it uses a real worker thread and has to wait for it by polling.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/scene/scene_registry.hpp"
#include "engine/scene/scene_tree.hpp"

using namespace zp::eng;

namespace {
// Outlives each test, so entries of an earlier one stay until clear().
std::vector<std::string> g_log;

class NodeProbe : public Node {
 public:
  using Node::Node;
  // -1 marks a probe whose process() has not run yet.
  double last_dt = -1;
  int frames = 0;

 protected:
  void on_enter_tree() override { g_log.push_back("enter " + name()); }
  void on_exit_tree() override { g_log.push_back("exit " + name()); }
  void on_ready() override { g_log.push_back("ready " + name()); }
  void process(double dt) override {
    last_dt = dt;
    ++frames;
  }
};
}  // namespace

TEST(SceneTree, EnterIsTopDownReadyAndExitAreBottomUp) {
  g_log.clear();
  SceneTree tree;
  auto a = std::make_unique<NodeProbe>("a");
  // The child is attached while a is still outside the tree, so nothing is logged yet. The single
  // add_child below then brings in both nodes.
  a->make_child<NodeProbe>("b");
  Node* ra = tree.root().add_child(std::move(a));
  // A node becomes ready only after its children, so on_ready may rely on them; on_enter_tree may
  // not.
  EXPECT_EQ(g_log, (std::vector<std::string>{"enter a", "enter b", "ready b", "ready a"}));
  g_log.clear();
  // Removal hands ownership back to the caller. The node lives on outside the tree and can be
  // added again.
  auto owned = tree.root().remove_child(ra);
  EXPECT_EQ(g_log, (std::vector<std::string>{"exit b", "exit a"}));
  EXPECT_FALSE(owned->inside_tree());
  g_log.clear();
  tree.root().add_child(std::move(owned));  // ready only once
  EXPECT_EQ(g_log, (std::vector<std::string>{"enter a", "enter b"}));
}

TEST(SceneTree, TimeScaleMultipliesEveryDeltaButNotTheWallClock) {
  SceneTree tree;
  auto* p = tree.root().make_child<NodeProbe>("p");
  // Ten frames of 0.02 make 0.2 s of wall time but only 0.2 * 0.05 = 0.01 s of game time. The
  // scaled timer at 0.1 is still far off while the real-time one has fired, and the one-second
  // tween stands at a hundredth of its way.
  tree.set_time_scale(0.05);
  int fired_scaled = 0, fired_real = 0;
  tree.after(0.1, [&] { ++fired_scaled; });
  tree.after(
      0.1, [&] { ++fired_real; }, nullptr, /*real_time=*/true);
  float x = 0;
  tree.create_tween()->to(&x, 1.f, 1.0);
  for (int i = 0; i < 10; ++i) tree.frame(0.02);
  EXPECT_NEAR(p->last_dt, 0.001, 1e-12);
  EXPECT_NEAR(tree.wall_time(), 0.2, 1e-9);
  EXPECT_NEAR(tree.game_time(), 0.01, 1e-9);
  EXPECT_NEAR(tree.real_delta(), 0.02, 1e-12);
  EXPECT_EQ(fired_scaled, 0);
  EXPECT_EQ(fired_real, 1);
  EXPECT_NEAR(x, 0.01f, 1e-5);
}

// The timers are due in the fourth frame, at 0.064. The owner is freed at the end of the first, so
// its timer is gone by then. The loop goes on to 0.16 to show that the first timer does not
// repeat.
TEST(SceneTree, TimersFireOnceAndDieWithTheirOwner) {
  SceneTree tree;
  auto* owner = tree.root().make_child<Node>("owner");
  int a = 0, b = 0, c = 0;
  tree.after(0.05, [&] { ++a; });
  tree.after(
      0.05, [&] { ++b; }, owner);
  TimerId cancelled = tree.after(0.01, [&] { ++c; });
  tree.cancel(cancelled);
  owner->queue_free();
  for (int i = 0; i < 10; ++i) tree.frame(0.016);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(c, 0);
  EXPECT_FALSE(tree.timer_pending(cancelled));
}

TEST(SceneTree, QueueFreeAndDeferredCallsRunAtTheEndOfTheFrame) {
  SceneTree tree;
  auto* p = tree.root().make_child<NodeProbe>("p");
  Liveness life = p->liveness();
  std::vector<std::string> order;
  tree.process_frame.connect([&](double) {
    // Connected for every frame, but it acts on the first only; p is gone after that.
    if (tree.frame_count() != 1) return;
    p->queue_free();
    p->queue_free();  // twice is harmless
    // Deferred calls run before the queued nodes are freed, even though queue_free came first, so
    // such a call may still use the node.
    tree.call_deferred([&] { order.push_back(life.alive() ? "deferred, alive" : "deferred, gone"); });
    order.push_back("frame");
  });
  tree.frame(0.016);
  EXPECT_EQ(order, (std::vector<std::string>{"frame", "deferred, alive"}));
  EXPECT_FALSE(life.alive());
  EXPECT_EQ(tree.root().child_count(), 0u);
}

TEST(SceneTree, ChangeSceneKeepsTheScreenBelowOverlaysAndFreesTheOldOne) {
  SceneTree tree;
  tree.root().make_child<Node>("overlay");
  Node* first = tree.change_scene(std::make_unique<Node>("first"));
  Liveness first_life = first->liveness();
  Node* second = tree.change_scene(std::make_unique<Node>("second"));
  // The new screen takes index 0 in the same call, ahead of the overlay, without waiting for the
  // frame to end.
  EXPECT_EQ(tree.root().child(0), second);
  EXPECT_EQ(tree.root().child(1)->name(), "overlay");
  EXPECT_TRUE(first_life.alive());  // may still be on the stack of a caller
  tree.frame(0.016);
  EXPECT_FALSE(first_life.alive());
  EXPECT_EQ(tree.current_scene(), second);
}

// A node left in its default mode stops with the tree; one set to Always goes on. Pausing does not
// stop frame() itself.
TEST(SceneTree, PausedTreeStopsPausableNodesOnly) {
  SceneTree tree;
  auto* game = tree.root().make_child<NodeProbe>("game");
  auto* card = tree.root().make_child<NodeProbe>("card");
  card->set_process_mode(ProcessMode::Always);
  tree.set_paused(true);
  tree.frame(0.016);
  EXPECT_EQ(game->frames, 0);
  EXPECT_EQ(card->frames, 1);
}

TEST(SceneRegistry, BackgroundLoadPreparesOffTheMainThreadAndBuildsOnTake) {
  SceneRegistry reg;
  // prepare_thread is written on the worker, so it is read only after the status has left Loading.
  std::thread::id prepare_thread, build_thread;
  reg.add("scenes/ui/light", [] { return std::make_unique<Node>("light"); });
  // The first function makes the data and the second turns it into nodes. The data travels as
  // shared_ptr<void>, so the second must cast it to the very type the first made, here an int.
  reg.add_heavy(
      "scenes/match/match",
      [&]() -> std::shared_ptr<void> {
        prepare_thread = std::this_thread::get_id();
        return std::make_shared<int>(42);
      },
      [&](std::shared_ptr<void> data) {
        build_thread = std::this_thread::get_id();
        return std::make_unique<Node>("match " + std::to_string(*static_cast<int*>(data.get())));
      });
  // A null result from the prepare step means failure; its load ends as Failed.
  reg.add_heavy(
      "scenes/broken", [] { return std::shared_ptr<void>(); }, [](std::shared_ptr<void>) { return nullptr; });

  EXPECT_TRUE(reg.is_heavy("scenes/match/match"));
  EXPECT_FALSE(reg.is_heavy("scenes/ui/light"));
  EXPECT_EQ(reg.load_in_background("scenes/none"), nullptr);
  EXPECT_EQ(reg.instantiate("scenes/none"), nullptr);

  auto load = reg.load_in_background("scenes/match/match");
  auto broken = reg.load_in_background("scenes/broken");
  // Waits until both loads have left Loading, with 500 sleeps of 2 ms as the bound, so a stuck
  // worker fails the assertion below and does not hang the run.
  for (int i = 0; i < 500 && (load->status() == BackgroundLoad::Status::Loading ||
                              broken->status() == BackgroundLoad::Status::Loading);
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(load->status(), BackgroundLoad::Status::Ready);
  // The build step runs inside take(), on the calling thread. The scene can be taken once; a
  // second take() gives null.
  auto scene = load->take();
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->name(), "match 42");
  EXPECT_EQ(load->take(), nullptr);
  EXPECT_NE(prepare_thread, std::this_thread::get_id());
  EXPECT_EQ(build_thread, std::this_thread::get_id());
  EXPECT_EQ(broken->status(), BackgroundLoad::Status::Failed);
  // A light scene has nothing to prepare, so its load is Ready as soon as it is returned.
  EXPECT_EQ(reg.load_in_background("scenes/ui/light")->status(), BackgroundLoad::Status::Ready);
}
