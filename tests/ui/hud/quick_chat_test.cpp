/*
 * Tests the quick chat on its own, without the Hud around it: sending phrases, the wait between
 * them, the speech bubbles, the phrase panel and the setting that hides the opponent. Waits are
 * checked either with times passed by hand to try_send() and cooldown_left(), or with real frames
 * where buttons and bubbles have to follow. Sent ids are collected from the send_requested signal.
 */
#include <gtest/gtest.h>

#include "engine/ui/containers.hpp"
#include "engine/ui/widgets.hpp"
#include "hud_fixture.hpp"
#include "ui/hud/quick_chat.hpp"
#include "ui/kit/ui_kit.hpp"

namespace zp::test {
namespace {

// Two labels at fixed places act as the score rows: own from y 60 to 120, opponent from 130 to
// 190, both ending at x = 420. The position checks rely on these numbers. The tree is put together
// and bound before mount() hands it over, so the chat knows its rows from the first frame.
struct ChatTest : HudFixture {
  void SetUp() override {
    HudFixture::SetUp();
    auto root = std::make_unique<eng::Control>("screen");
    root->set_preset(eng::Preset::FullRect);
    auto* own = root->add(UiKit::label("YOU", 40));
    own->set_anchors(0, 0, 0, 0);
    own->set_offsets(200, 60, 420, 120);
    auto* opp = root->add(UiKit::label("MARIA", 40));
    opp->set_anchors(0, 0, 0, 0);
    opp->set_offsets(200, 130, 420, 190);
    chat = root->add(std::make_unique<QuickChat>());
    chat->bind_rows(own, opp);
    chat->send_requested.connect([this](const std::string& id) { sent.push_back(id); });
    own_row = own;
    mount(std::move(root));
  }
  QuickChat* chat = nullptr;
  eng::Control* own_row = nullptr;
  std::vector<std::string> sent;
};

// Only bare ids count. "hello" is unknown and "chat.gg" carries a prefix, so both are refused
// without a signal or a bubble.
TEST_F(ChatTest, PhraseTextsAndUnknownIds) {
  EXPECT_EQ(QuickChat::text_for("gg"), "Good game!");
  EXPECT_EQ(QuickChat::text_for("see_corner"), "See that corner?");
  EXPECT_EQ(QuickChat::text_for("hello"), "");
  EXPECT_FALSE(chat->try_send("hello", 100));
  EXPECT_FALSE(chat->try_send("", 100));
  EXPECT_FALSE(chat->show_incoming("chat.gg"));
  EXPECT_TRUE(sent.empty());
  EXPECT_FALSE(chat->own_bubble_visible());
  EXPECT_FALSE(chat->opponent_bubble_visible());
  // Panel order: two columns, filled row by row.
  for (std::size_t i = 0; i < QuickChat::PHRASES.size(); ++i)
    EXPECT_EQ(chat->phrase_button(i).text(), QuickChat::text_for(QuickChat::PHRASES[i]));
  chat->toggle_panel();
  app.step();
  EXPECT_LT(chat->phrase_button(0).ui_rect().x, chat->phrase_button(1).ui_rect().x);
  EXPECT_FLOAT_EQ(chat->phrase_button(0).ui_rect().y, chat->phrase_button(1).ui_rect().y);
  EXPECT_LT(chat->phrase_button(1).ui_rect().y, chat->phrase_button(2).ui_rect().y);
}

// The wait is 3.3 s: after a phrase at 10.0, time 11.0 leaves 2.3 and 13.3 leaves nothing. The
// refused try at 13.0 must not start the wait again, or the one at 13.3 would fail.
TEST_F(ChatTest, CooldownBetweenSentPhrases) {
  EXPECT_DOUBLE_EQ(chat->cooldown_left(5.0), 0.0);  // the first phrase may go at once
  EXPECT_TRUE(chat->try_send("gg", 10.0));
  EXPECT_EQ(sent, std::vector<std::string>{"gg"});
  EXPECT_NEAR(chat->cooldown_left(11.0), 2.3, 1e-9);
  EXPECT_FALSE(chat->try_send("wow", 13.0));
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_DOUBLE_EQ(chat->cooldown_left(13.3), 0.0);
  EXPECT_TRUE(chat->try_send("wow", 13.3));
  EXPECT_EQ(sent, (std::vector<std::string>{"gg", "wow"}));
  EXPECT_DOUBLE_EQ(chat->cooldown_left(50.0), 0.0);
}

TEST_F(ChatTest, CooldownDisablesTheButtonsAndItsArcShrinksFrameByFrame) {
  chat->toggle_panel();
  app.step();
  ASSERT_TRUE(chat->panel_open());
  // A real tap on a phrase: sent, panel closed, own bubble up.
  EXPECT_TRUE(tap(chat->phrase_button(4)));
  EXPECT_EQ(sent, std::vector<std::string>{"wow"});
  EXPECT_FALSE(chat->panel_open());
  EXPECT_TRUE(chat->own_bubble_visible());
  EXPECT_EQ(chat->own_bubble_text(), "Wow!");
  EXPECT_TRUE(chat->chat_button().disabled());
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_TRUE(chat->phrase_button(i).disabled());
    EXPECT_FLOAT_EQ(chat->phrase_button(i).opacity(), 0.55f);
  }
  EXPECT_TRUE(tap(chat->chat_button()));  // disabled: takes the tap, opens nothing
  EXPECT_FALSE(chat->panel_open());
  run_for(1.0);
  const float f1 = chat->cooldown_fraction();
  // After 1.0 s, 2.3 of 3.3 s are left, about 0.70; the tolerance covers a frame or two of
  // difference.
  EXPECT_NEAR(f1, (3.3 - 1.0) / 3.3, 0.02);
  run_for(1.0);
  EXPECT_LT(chat->cooldown_fraction(), f1);
  // 3.4 s in all, just past the wait, so the buttons must be back.
  run_for(1.4);
  EXPECT_FALSE(chat->cooling_down());
  EXPECT_FLOAT_EQ(chat->cooldown_fraction(), 0.f);
  EXPECT_FALSE(chat->chat_button().disabled());
  for (std::size_t i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(chat->phrase_button(i).opacity(), 1.f);
  EXPECT_TRUE(tap(chat->chat_button()));
  EXPECT_TRUE(chat->panel_open());
}

// The spans add up to 0.15, 2.55, 2.75 and 3.0 s: grown, held, fading, gone.
TEST_F(ChatTest, BubbleGrowsStaysFadesAndHides) {
  EXPECT_TRUE(chat->show_incoming("lucky"));
  auto& b = chat->opponent_bubble();
  EXPECT_TRUE(chat->opponent_bubble_visible());
  EXPECT_EQ(chat->opponent_bubble_text(), "Lucky!");
  EXPECT_FLOAT_EQ(b.scale().x, 0.7f);
  run_for(0.15);
  EXPECT_NEAR(b.scale().x, 1.f, 0.01f);
  run_for(2.4);
  EXPECT_TRUE(chat->opponent_bubble_visible());
  EXPECT_FLOAT_EQ(b.opacity(), 1.f);
  run_for(0.2);  // 2.75 s: fading
  EXPECT_GT(b.opacity(), 0.f);
  EXPECT_LT(b.opacity(), 1.f);
  run_for(0.25);  // 3.0 s: gone
  EXPECT_FALSE(chat->opponent_bubble_visible());
}

TEST_F(ChatTest, ASecondIncomingPhraseRestartsTheBubble) {
  chat->show_incoming("hi");
  run_for(2.0);
  chat->show_incoming("gg");
  EXPECT_EQ(chat->opponent_bubble_text(), "Good game!");
  // The first bubble's end would have come about 1 s after the second phrase, so a timer left
  // running would have hidden it by now.
  run_for(2.5);  // 4.5 s after the first, 2.5 s after the second
  EXPECT_TRUE(chat->opponent_bubble_visible());
  EXPECT_FLOAT_EQ(chat->opponent_bubble().opacity(), 1.f);
  run_for(0.5);
  EXPECT_FALSE(chat->opponent_bubble_visible());
}

TEST_F(ChatTest, BubblesSitBesideTheirRowsOrAtTheFallback) {
  chat->show_incoming("wow");
  chat->try_send("oops");
  run_for(0.2);  // placed again once the layout settled
  const eng::Rect own = chat->own_bubble().ui_rect();
  const eng::Rect opp = chat->opponent_bubble().ui_rect();
  // Bubbles start one gap right of their row's edge at 420 and are centred on its height: (60 +
  // 120) / 2 = 90 and (130 + 190) / 2 = 160.
  EXPECT_NEAR(own.x, 420 + QuickChat::BUBBLE_GAP, 0.5);
  EXPECT_NEAR(own.y + own.h / 2, 90, 0.5);
  EXPECT_NEAR(opp.x, 420 + QuickChat::BUBBLE_GAP, 0.5);
  EXPECT_NEAR(opp.y + opp.h / 2, 160, 0.5);
  EXPECT_GT(own.w, 60);

  own_row->set_visible(false);  // the scoreboard is off the screen
  // Outlasts both the first bubble and the 3.3 s wait; otherwise the next phrase would be refused.
  run_for(3.4);
  EXPECT_TRUE(chat->try_send("gg"));
  run_for(0.1);
  const eng::Rect fb = chat->own_bubble().ui_rect();
  EXPECT_NEAR(fb.x, QuickChat::OWN_FALLBACK.x, 0.5);
  EXPECT_NEAR(fb.y, QuickChat::OWN_FALLBACK.y, 0.5);
}

TEST_F(ChatTest, HidingTheOpponentIsASettingAndHidesItsBubbleAtOnce) {
  chat->show_incoming("wow");
  chat->toggle_panel();
  app.step();
  EXPECT_FALSE(chat->hide_chip().selected());
  // The player turns the chip on while the bubble shows.
  EXPECT_TRUE(tap(chat->hide_chip()));
  EXPECT_TRUE(chat->hide_chip().selected());
  EXPECT_TRUE(Settings::instance().hide_opp_chat());
  EXPECT_FALSE(chat->opponent_bubble_visible());
  EXPECT_TRUE(chat->panel_open());
  // Stored in the settings file.
  Settings reread("en", settings->path);
  // A second store reads the same path, which proves that the choice reached the disk and not just
  // the live object.
  reread.load_file();
  EXPECT_TRUE(reread.hide_opp_chat());

  EXPECT_FALSE(chat->show_incoming("gg"));
  EXPECT_FALSE(chat->opponent_bubble_visible());
  EXPECT_TRUE(chat->try_send("gg"));  // own phrases still go and show
  EXPECT_TRUE(chat->own_bubble_visible());

  chat->set_hide_opponent(false);
  EXPECT_FALSE(chat->hide_chip().selected());
  EXPECT_TRUE(chat->show_incoming("gg"));
}

// The setting is changed without the chat being told. The chip still shows the old value, and
// opening the panel is what brings it up to date.
TEST_F(ChatTest, OpeningThePanelShowsTheSettingOnTheChip) {
  Settings::instance().set_value("hide_opp_chat", true);
  EXPECT_FALSE(chat->hide_chip().selected());
  chat->toggle_panel();
  EXPECT_TRUE(chat->panel_open());
  EXPECT_TRUE(chat->hide_chip().selected());
  chat->toggle_panel();
  EXPECT_FALSE(chat->panel_open());
  chat->toggle_panel();
  chat->close_panel();
  EXPECT_FALSE(chat->panel_open());
}

TEST_F(ChatTest, ChangeOfLanguageRetextsPhrasesAndChip) {
  Tr::instance().set_lang("ro");
  EXPECT_EQ(chat->phrase_button(2).text(), "Meci frumos!");
  EXPECT_EQ(chat->hide_chip().text(), "Ascunde mesajele adversarului");
  // text_for() looks the phrase up on each call, so it follows the language without any
  // subscription.
  EXPECT_EQ(QuickChat::text_for("again"), "Mai jucăm una?");
}

TEST_F(ChatTest, TouchesBesideItsButtonsPassThrough) {
  EXPECT_FALSE(tap_at(270, 500));
  EXPECT_TRUE(tap(chat->chat_button()));
  EXPECT_TRUE(chat->panel_open());
}

}  // namespace
}  // namespace zp::test
