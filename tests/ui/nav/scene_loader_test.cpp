/*
 * Runs the scene loader one frame at a time and checks which screen is shown and whether the
 * loading card covers it. LoaderTest replaces load_in_background, so a load stays pending until
 * the test changes status, and the scene is built only when the loader calls take. The usual path
 * is show_now for a starting screen, go_to for the request, then frames or step to advance. Later
 * tests also replace the change actions, or keep the real registry and its worker thread.
 */
#include "ui/nav/scene_loader.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "i18n/tr.hpp"
#include "nav_fixture.hpp"
#include "ui/nav/loading_card.hpp"

namespace zp {
namespace {

constexpr const char* MATCH = "scenes/match/match";
constexpr const char* TUTORIAL = "scenes/tutorial/tutorial";
constexpr const char* MENU = "scenes/ui/main_menu";

// The loader with its background load replaced by one the test finishes.
struct LoaderTest : test::NavFixture {
  using Status = SceneLoader::PendingLoad::Status;
  // Read again at every poll, so changing it between frames also changes the answer of a load
  // already requested. A test that leaves it alone holds the load open.
  Status status = Status::Loading;
  // Atomic because a worker thread sets it while the loader polls; status is written by the test's
  // own thread.
  std::atomic<bool> status_ready{false};
  // Paths in order of request, refused ones included, so a test can tell that a repeat started no
  // second load.
  std::vector<std::string> requested;
  bool refuse = false;

  void SetUp() override {
    NavFixture::SetUp();
    loader->load_in_background = [this](const std::string& path) -> std::shared_ptr<SceneLoader::PendingLoad> {
      requested.push_back(path);
      if (refuse) return nullptr;
      auto p = std::make_shared<SceneLoader::PendingLoad>();
      p->status = [this] { return status; };
      // The path is captured by value: the reference ends with this call, while take runs frames
      // later.
      p->take = [this, path] { return registry.instantiate(path); };
      return p;
    };
  }
  // One frame; returns what it saw after it.
  struct Seen {
    std::string screen;
    bool card;
  };
  Seen step() {
    frames(1);
    return {shown(), loader->card_visible()};
  }
};

TEST_F(LoaderTest, HeavyScreenShowsOnTheThirdFrameAndTheCardHidesOnTheFifthAfter) {
  show_now("menu");
  status = Status::Ready;  // loaded at once: the card still stays two frames
  loader->go_to(MATCH);
  EXPECT_TRUE(loader->card_visible());
  EXPECT_TRUE(loader->is_loading());
  std::vector<Seen> seen;
  // seen[i] is the state after frame i + 1, so the change on frame 3 is seen[2] and the card is
  // gone in seen[7].
  for (int i = 0; i < 9; ++i) seen.push_back(step());
  for (int i : {0, 1}) EXPECT_EQ(seen[i].screen, "menu") << i;
  for (int i = 2; i < 9; ++i) EXPECT_EQ(seen[i].screen, "match") << i;
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(seen[i].card) << "frame " << i + 1;
  EXPECT_FALSE(seen[7].card);  // frame 8: the fifth after the change on frame 3
  EXPECT_FALSE(loader->working());
  EXPECT_FALSE(loader->is_loading());
}

TEST_F(LoaderTest, CardWaitsForTheSceneToSettleThenGoesAfterOneWholeFrame) {
  show_now("menu");
  status = Status::Ready;
  bool settled = false;
  int asked = 0;
  loader->scene_settled = [&] {
    ++asked;
    return settled;
  };
  loader->go_to(MATCH);
  frames(3);
  EXPECT_EQ(shown(), "match");
  // With a settled scene the card would be gone by frame 8; here 23 frames have run and it must
  // still be up.
  frames(20);  // a stadium still compiling, a piece a frame
  EXPECT_TRUE(loader->card_visible());
  // Shows that the loader did ask the hook.
  EXPECT_GT(asked, 0);
  settled = true;
  EXPECT_TRUE(step().card) << "the settled scene is drawn once behind the card";
  EXPECT_FALSE(step().card);
  EXPECT_FALSE(loader->working());
}

TEST_F(LoaderTest, AScreenThatNeverSettlesStillShowsInTheEnd) {
  show_now("menu");
  status = Status::Ready;
  loader->scene_settled = [] { return false; };
  loader->go_to(TUTORIAL);
  // Three frames up to the change, the longest wait for settling, then three for the card to go.
  frames(3 + SceneLoader::SETTLE_FRAMES_MAX + 3);
  EXPECT_EQ(shown(), "tutorial");
  EXPECT_FALSE(loader->card_visible());
}

TEST_F(LoaderTest, RepeatableRunsWaitForTheLoadInsideTheFrame) {
  show_now("menu");
  loader->wait_for_loads = true;
  std::thread worker([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    status_ready.store(true);
  });
  // Replaces the fixture's version, because this answer comes from another thread and has to go
  // through the atomic flag.
  loader->load_in_background = [this](const std::string& path) -> std::shared_ptr<SceneLoader::PendingLoad> {
    auto p = std::make_shared<SceneLoader::PendingLoad>();
    p->status = [this] { return status_ready.load() ? Status::Ready : Status::Loading; };
    p->take = [this, path] { return registry.instantiate(path); };
    return p;
  };
  loader->go_to(MATCH);
  frames(3);  // the third frame waits the 30 ms out: the same frame as a load done at once
  EXPECT_EQ(shown(), "match");
  // A std::thread destroyed while joinable ends the program, and the worker still uses the
  // fixture's flag. The check above is an EXPECT so that a failure still reaches this join.
  worker.join();
}

TEST_F(LoaderTest, SlowLoadWaitsForTheLoad) {
  show_now("menu");
  loader->go_to(TUTORIAL);
  // Well past the third frame, so only the pending load holds the change back. Once it is ready,
  // the very next frame shows the screen.
  frames(10);
  EXPECT_EQ(shown(), "menu");
  EXPECT_TRUE(loader->card_visible());
  status = Status::Ready;
  EXPECT_EQ(step().screen, "tutorial");
}

TEST_F(LoaderTest, LeavingAHeavyScreenGoesBehindTheCard) {
  show_now("match");
  loader->go_to(MENU);
  EXPECT_TRUE(loader->card_visible());
  EXPECT_EQ(shown(), "match");
  std::vector<Seen> seen;
  for (int i = 0; i < 9; ++i) seen.push_back(step());
  // The card is drawn over the match for two frames, the menu replaces it on
  // the third, and the card hides on the fifth frame after that.
  EXPECT_EQ(seen[0].screen, "match");
  EXPECT_EQ(seen[1].screen, "match");
  EXPECT_EQ(seen[2].screen, "menu");
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(seen[i].card) << "frame " << i + 1;
  EXPECT_FALSE(seen[7].card);
  EXPECT_FALSE(loader->working());
  // A light target gets the card when a heavy screen is left, but no background load.
  EXPECT_TRUE(requested.empty());
}

TEST_F(LoaderTest, LightToLightIsImmediateWithoutCard) {
  show_now("menu");
  loader->go_to("scenes/ui/settings");
  // No frame has run since go_to, so the change happened inside the call.
  EXPECT_EQ(shown(), "settings");
  EXPECT_FALSE(loader->card_visible());
  EXPECT_FALSE(loader->working());
}

TEST_F(LoaderTest, SecondRequestOfTheSameHeavyScreenIsIgnored) {
  show_now("menu");
  loader->go_to(MATCH);
  frames(1);
  loader->go_to(MATCH);
  EXPECT_EQ(requested.size(), 1u);
  status = Status::Ready;
  EXPECT_EQ(step().screen, "menu");
  EXPECT_EQ(step().screen, "match");  // the count was not restarted: frame 3
}

TEST_F(LoaderTest, LightRequestDuringALoadDropsIt) {
  show_now("menu");
  loader->go_to(MATCH);
  frames(1);
  loader->go_to("scenes/ui/friends");
  EXPECT_EQ(shown(), "friends");
  EXPECT_FALSE(loader->card_visible());
  EXPECT_FALSE(loader->is_loading());
  status = Status::Ready;
  frames(10);
  EXPECT_EQ(shown(), "friends");  // the dropped load is never used
  EXPECT_FALSE(loader->working());
}

TEST_F(LoaderTest, RefusedOrFailedLoadFallsBackToTheForeground) {
  show_now("menu");
  refuse = true;
  loader->go_to(MATCH);
  // A null load is known at once, so go_to changes the screen itself, without a frame or a card.
  EXPECT_EQ(shown(), "match");
  EXPECT_FALSE(loader->card_visible());

  refuse = false;
  show_now("menu");
  status = Status::Failed;
  loader->go_to(TUTORIAL);
  // A failed load still keeps the count: nothing changes for two frames, then the third shows the
  // screen and drops the card together.
  frames(2);
  EXPECT_EQ(shown(), "menu");
  Seen s = step();
  EXPECT_EQ(s.screen, "tutorial");
  EXPECT_FALSE(s.card);
  EXPECT_FALSE(loader->working());
}

TEST_F(LoaderTest, HeavyToHeavyAndCardStaysOnTop) {
  show_now("match");
  status = Status::Ready;
  loader->go_to(TUTORIAL);
  frames(3);
  EXPECT_EQ(shown(), "tutorial");
  eng::Node& root = tree.root();
  // Being on top means being the root's last child, with the current scene first, also after the
  // scene was replaced.
  EXPECT_EQ(root.child(root.child_count() - 1), loader->card());
  EXPECT_EQ(root.child(0), tree.current_scene());
}

TEST_F(LoaderTest, KeepsCountingWhileThePauseIsOn) {
  show_now("menu");
  status = Status::Ready;
  tree.set_paused(true);
  loader->go_to(MATCH);
  // The whole run with a load that is ready: change on frame 3, card hidden on frame 8.
  frames(8);
  EXPECT_EQ(shown(), "match");
  EXPECT_FALSE(loader->card_visible());
}

TEST_F(LoaderTest, ReplacedActionsRunTheLoaderWithoutScenes) {
  std::vector<std::string> changes;
  bool heavy_now = true;
  loader->change_to_file = [&](const std::string& p) { changes.push_back("file:" + p); };
  loader->change_to_loaded = [&](std::unique_ptr<eng::Node>, const std::string& p) {
    changes.push_back("loaded:" + p);
  };
  // Stands in for looking at the current scene. While it says true, even the light menu waits for
  // the third frame; once false, only the target can make the next change a heavy one.
  loader->current_is_heavy = [&] { return heavy_now; };
  loader->go_to(MENU);
  frames(3);
  EXPECT_EQ(changes, std::vector<std::string>{"file:scenes/ui/main_menu"});
  heavy_now = false;
  status = Status::Ready;
  loader->go_to(MATCH);
  frames(3);
  EXPECT_EQ(changes.back(), "loaded:scenes/match/match");
}

TEST_F(LoaderTest, CardTextFollowsTheLanguage) {
  Tr& tr = Tr::instance();
  tr.reload();
  tr.set_lang("ro");
  LoadingCard card;
  EXPECT_EQ(card.text(), tr.t("common.loading"));
  const std::string ro = card.text();
  tr.set_lang("en");
  // The same card object must give the new text, without being built again.
  EXPECT_NE(card.text(), ro);
  EXPECT_EQ(card.text(), tr.t("common.loading"));
  tr.set_lang("ro");
}

// The real registry loads the heavy stand-in on a worker thread.
using LoaderBackground = test::NavFixture;

TEST_F(LoaderBackground, RealBackgroundLoadArrives) {
  show_now("menu");
  loader->go_to(MATCH);
  // A real thread takes an unknown number of frames, so the test waits for the screen and only
  // then counts the five frames to the card's end.
  EXPECT_TRUE(wait_for("match"));
  frames(5);
  EXPECT_FALSE(loader->card_visible());
}

}  // namespace
}  // namespace zp
