/*
 * Builds the preview scene of each listed state and checks that its Hud shows what the state is
 * named after. The scenes take turns in one app: each is mounted, run for half a second, searched
 * for its Hud, checked and removed.
 */
#include <gtest/gtest.h>

#include "engine/ui/widgets.hpp"
#include "hud_fixture.hpp"
#include "ui/hud/hud.hpp"
#include "ui/hud/hud_preview.hpp"
#include "ui/hud/quick_chat.hpp"

namespace zp::test {
namespace {

// Depth-first search for the first Hud at or below a node, null if there is none. A preview comes
// back as a scene, so its Hud has to be found by type.
Hud* find_hud(eng::Node& n) {
  if (auto* h = dynamic_cast<Hud*>(&n)) return h;
  for (auto& c : n.children())
    if (auto* h = find_hud(*c)) return h;
  return nullptr;
}

struct PreviewTest : HudFixture {};

TEST_F(PreviewTest, NoStateNoPreview) { EXPECT_EQ(make_hud_preview(""), nullptr); }

TEST_F(PreviewTest, EveryStateBuildsAndShowsWhatItNames) {
  for (std::string_view state : hud_preview_states()) {
    SCOPED_TRACE(std::string(state));
    auto scene = make_hud_preview(state);
    ASSERT_NE(scene, nullptr);
    eng::Node* raw = scene.get();
    app.tree().root().add_child(std::move(scene));
    // Enough for layout and fades to get going, yet short enough for a goal flash to be still up.
    run_for(0.5);
    Hud* hud = find_hud(*raw);
    ASSERT_NE(hud, nullptr);
    const auto& p = hud->parts();
    if (state == "shooter") {
      EXPECT_TRUE(hud->timer_visible());
      EXPECT_TRUE(hud->gata_visible());
      EXPECT_GT(hud->ghost_points(), 2u);
    }
    if (state == "goal") {
      EXPECT_TRUE(hud->flash_visible());
    }
    if (state == "won" || state == "lost" || state == "notice") {
      EXPECT_TRUE(hud->final_visible());
    }
    if (state == "exit") {
      EXPECT_TRUE(hud->exit_confirm_visible());
    }
    if (state == "chat") {
      EXPECT_TRUE(hud->chat().panel_open());
    }
    if (state == "bubbles") {
      EXPECT_TRUE(hud->chat().own_bubble_visible());
      EXPECT_TRUE(hud->chat().opponent_bubble_visible());
    }
    if (state == "replay") {
      EXPECT_TRUE(p.replay_tag->visible_in_tree());
    }
    // Removed, so that the next state is alone in the tree.
    app.tree().root().remove_child(raw);
  }
}

}  // namespace
}  // namespace zp::test
