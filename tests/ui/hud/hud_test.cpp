/*
 * Drives the match overlay through its public calls and real taps on a headless app, then reads
 * back texts, colours, visibility and rectangles to pin down what the player would see. Each test
 * gets a fresh Hud, mounted by HudTest on top of the shared fixture, and reaches its controls
 * through parts(). Texts and states are mostly read right after the call that sets them, while
 * positions and animations are read after app.step() or run_for(), because they move on with
 * frames. The last test feeds the overlay from a running MatchController in place of hand-made
 * values.
 */
#include <gtest/gtest.h>

#include "engine/ui/widgets.hpp"
#include "match/model/match_controller.hpp"
#include "hud_fixture.hpp"
#include "ui/hud/hud.hpp"
#include "ui/hud/quick_chat.hpp"
#include "ui/hud/score_dots.hpp"
#include "ui/hud/timer_ring.hpp"
#include "ui/kit/ui_kit.hpp"

namespace zp::test {
namespace {

using eng::Button;
using eng::Label;

// The base SetUp has to run first: it loads the English texts, installs the settings store and
// steps the first frame. mount() then hands the Hud to the tree and steps once more, so a test
// starts with an overlay that has been through a frame. The tree owns the Hud; the pointer kept
// here only borrows it.
struct HudTest : HudFixture {
  void SetUp() override {
    HudFixture::SetUp();
    hud = mount(std::make_unique<Hud>());
  }
  const Hud::Parts& p() const { return hud->parts(); }
  // Asks about the tree and not just the control's own flag, so a part of a hidden card counts as
  // hidden too.
  bool shown(const eng::Control* c) const { return c->visible_in_tree(); }
  Hud* hud = nullptr;
};

// Before the screen asks for anything, only the two score rows may show. The parts that come and
// go are checked in one loop, and each prints its name when it fails.
TEST_F(HudTest, StartsWithTheScoreboardOnlyAndTheNamesOfBothRows) {
  EXPECT_TRUE(shown(p().scoreboard));
  EXPECT_EQ(p().own_name->text(), "YOU");
  EXPECT_EQ(p().own_name->color(), UiKit::LIME);
  EXPECT_EQ(p().opponent_name->text(), "ROBOT");
  EXPECT_EQ(p().opponent_name->color(), UiKit::CORAL);
  EXPECT_EQ(p().own_count->text(), "0");
  EXPECT_EQ(p().opponent_count->text(), "0");
  // The list type is spelled out because the parts point to different control classes, and a bare
  // braced list would give the loop no single element type.
  for (const eng::Control* c : std::initializer_list<const eng::Control*>{
           (p().sudden), (p().banner), (p().hint), (p().ring), (p().gata), (p().flash), p().away, (p().reconnecting),
           p().card, p().replay_tag, (p().exit_button), p().exit_card, (&hud->chat())})
    EXPECT_FALSE(shown(c)) << c->name();
  EXPECT_FALSE(hud->exit_available());
}

// The kicks run B, A, B, A, A. Side A is the player: its kicks in order are miss, goal, goal, so
// the own row reads false, true, true. Side B leaves goal, miss for the opponent's row, and the
// goals come to the 2 and 1 passed as the score.
TEST_F(HudTest, ScoreSplitsTheKicksBySide) {
  const std::vector<KickRecord> kicks = {
      {Side::B, true}, {Side::A, false}, {Side::B, false}, {Side::A, true}, {Side::A, true}};
  hud->set_score(kicks, {2, 1}, true);
  EXPECT_EQ(p().own_dots->results(), (std::vector<bool>{false, true, true}));
  EXPECT_EQ(p().opponent_dots->results(), (std::vector<bool>{true, false}));
  EXPECT_EQ(p().own_count->text(), "2");
  EXPECT_EQ(p().opponent_count->text(), "1");
  EXPECT_TRUE(shown(p().sudden));
  // The same kicks with the flag off: the sudden-death line follows the latest call and does not
  // stay on once shown.
  hud->set_score(kicks, {2, 1}, false);
  EXPECT_FALSE(shown(p().sudden));

  // Own row first, opponent second; the unequal numbers would reveal a swap.
  hud->set_score_slots(2, 1);
  EXPECT_EQ(p().own_dots->min_slots(), 2);
  EXPECT_EQ(p().opponent_dots->min_slots(), 1);
  hud->set_opponent_name("MARIA");
  EXPECT_EQ(p().opponent_name->text(), "MARIA");
  hud->set_scoreboard_visible(false);
  EXPECT_FALSE(shown(p().scoreboard));
}

// Both names have twelve characters, one made of very wide letters and one of mixed letters and
// digits. The scoreboard must keep its width for either, because the buttons beside it have fixed
// room; the name's type size gives way instead.
TEST_F(HudTest, ALongOpponentNameKeepsTheScoreboardClearOfTheButtons) {
  // One more frame before measuring, so the width that the long names are held against comes from
  // a settled layout.
  app.step();
  const eng::Rect before = p().scoreboard->ui_rect();
  for (const char* name : {"WWWWWWWWWWWW", "BOGDAN499125"}) {
    hud->set_opponent_name(name);
    app.step();
    EXPECT_EQ(p().opponent_name->text(), name);
    EXPECT_FLOAT_EQ(p().scoreboard->ui_rect().w, before.w) << name;
  }
  // A name that fits keeps the full size; a longer one steps down.
  hud->set_opponent_name("ANA");
  // The own name is the yardstick for the full size. ANA comes straight after a long name, so this
  // also shows that the size goes back up.
  EXPECT_FLOAT_EQ(p().opponent_name->style().size, p().own_name->style().size);
  hud->set_opponent_name("BOGDAN499125");
  // No frame runs between setting the name and this check, so the size has to be chosen inside
  // set_opponent_name().
  EXPECT_LT(p().opponent_name->style().size, p().own_name->style().size);
}

// A role may be given as the enum or as its text, and both ways fill the same banner and hint.
TEST_F(HudTest, PromptsForEitherRoleAndMessages) {
  hud->show_role(Role::Shooter);
  EXPECT_EQ(p().banner->text(), "YOU SHOOT");
  EXPECT_EQ(p().banner->color(), UiKit::LIME);
  EXPECT_EQ(p().hint->text(), "Swipe from the ball to shoot");
  EXPECT_TRUE(shown(p().banner));
  EXPECT_TRUE(shown(p().hint));
  hud->show_role("keeper");
  EXPECT_EQ(p().banner->text(), "YOU'RE IN GOAL");
  EXPECT_EQ(p().hint->text(), "Swipe to dive, tap to stay");
  hud->hide_prompts();
  EXPECT_FALSE(shown(p().banner));
  EXPECT_FALSE(shown(p().hint));
  hud->show_message("Hello");
  // A message uses the hint line alone. The banner is emptied, so that an earlier role cannot be
  // read as the heading of the message.
  EXPECT_EQ(p().banner->text(), "");
  EXPECT_EQ(p().hint->text(), "Hello");
  EXPECT_TRUE(shown(p().hint));
}

// The screen is 540 by 960, so the bounds are shares of it: the ring's centre lies right of x =
// 405 in both places, its top edge above y = 144 in the normal place and below y = 576 in the low
// one.
TEST_F(HudTest, TimerRingTopRightOrLow) {
  hud->set_timer(true, 0.5f, 3.0);
  app.step();
  EXPECT_TRUE(hud->timer_visible());
  EXPECT_FLOAT_EQ(p().ring->fraction(), 0.5f);
  // The figure is made from the seconds, 3.0 giving "3" without decimals, while the arc takes the
  // fraction as it was passed.
  EXPECT_EQ(p().ring->figure(), "3");
  const ScreenRect top = hud->timer_rect();
  EXPECT_GT(top.x + top.w / 2, 540 * 0.75);
  EXPECT_LT(top.y, 960 * 0.15);
  hud->set_timer_low(true);
  app.step();
  const ScreenRect low = hud->timer_rect();
  EXPECT_GT(low.x + low.w / 2, 540 * 0.75);
  EXPECT_GT(low.y, 960 * 0.6);
  hud->set_timer(false);
  EXPECT_FALSE(hud->timer_visible());
}

// The tap goes to the centre of gata_rect() and not to the control, so the test also proves that
// the rectangle reported to the screen is where the button takes touches. The frame before it
// gives the newly shown button its place.
TEST_F(HudTest, ReadyButtonPressRaisesItsEvent) {
  int presses = 0;
  hud->gata_pressed.connect([&] { ++presses; });
  hud->show_gata(true);
  app.step();
  EXPECT_TRUE(hud->gata_visible());
  EXPECT_EQ(p().gata->text(), "READY!");
  const ScreenRect r = hud->gata_rect();
  EXPECT_GT(r.y, 960 * 0.75);  // at the bottom centre, clear of the ball
  // 270 is half of the 540 wide screen, with 2 units of slack for rounding.
  EXPECT_NEAR(r.x + r.w / 2, 270, 2);
  EXPECT_TRUE(tap_at(static_cast<float>(r.x + r.w / 2), static_cast<float>(r.y + r.h / 2)));
  EXPECT_EQ(presses, 1);
}

// tap_at() is false when the touch came out as unhandled input, which is how a swipe on the pitch
// reaches the game. An overlay part that swallowed it would block the shot or the dive.
TEST_F(HudTest, TouchesOutsideButtonsAndCardsPassThrough) {
  // Score, prompts, ring and stroke trail are all put up together, so that each has its chance to
  // get in the way.
  hud->set_score({}, {}, false);
  hud->show_role(Role::Shooter);
  hud->set_timer(true, 0.5f, 3);
  hud->show_ghost(std::vector<Point2>{{270, 800}, {300, 500}});
  app.step();
  // The middle of the pitch, the banner and the ring are no buttons.
  EXPECT_FALSE(tap_at(270, 700));
  const ScreenRect ring = hud->timer_rect();
  EXPECT_FALSE(tap_at(static_cast<float>(ring.x + ring.w / 2), static_cast<float>(ring.y + ring.h / 2)));
  // The final card keeps every touch, and so does the exit card.
  hud->show_final({1, 0}, "A");
  app.step();
  EXPECT_TRUE(tap_at(270, 60));
  // The final card goes first; if it stayed, it could be the one catching the next tap and the
  // exit card would prove nothing.
  hud->hide_final();
  hud->show_exit_confirm("x");
  app.step();
  EXPECT_TRUE(tap_at(270, 60));
  EXPECT_TRUE(hud->exit_confirm_visible());  // a tap beside the panel does not close it
}

// Both kinds of save share one text, and an empty outcome gives an empty text, not a default word.
TEST_F(HudTest, OutcomeTexts) {
  const std::pair<const char*, const char*> cases[] = {
      {"goal", "GOAL!"},   {"save_catch", "SAVED!"}, {"save_parry", "SAVED!"}, {"post", "POST!"},
      {"miss", "MISSED!"}, {"blocked", "BLOCKED!"},  {"offside", "OFFSIDE"},   {"", ""}};
  for (auto [o, want] : cases) EXPECT_EQ(Hud::outcome_text(o), want) << o;
  // The enum overload has to agree with the text one, here with "save_catch" above.
  EXPECT_EQ(Hud::outcome_text(Outcome::SaveCatch), "SAVED!");
  EXPECT_EQ(Hud::opponent_fallback(), "OPPONENT");
}

// Follows one flash along its timeline. The spans add up: 0.10, 0.18, 0.28, 1.16, 1.30 and 1.45 s,
// and with a STEP of 0.01 s each is a whole number of frames, so every check falls at a known
// moment. The scale goes from 0.4 over a peak of 1.08 down to 1, and the opacity stays at 1 until
// the fade.
TEST_F(HudTest, ResultFlashGrowsSettlesStaysAndFadesWithinTheReactTime) {
  hud->flash_result("goal", true);
  EXPECT_TRUE(hud->flash_visible());
  EXPECT_EQ(p().flash->text(), "GOAL!");
  EXPECT_EQ(p().flash->color(), UiKit::LIME);
  // Read before any frame has run: the starting size must be set by the call itself, or the first
  // frame drawn could show the text at full size.
  EXPECT_FLOAT_EQ(hud->flash_scale(), 0.4f);
  EXPECT_FLOAT_EQ(hud->flash_opacity(), 1.f);

  run_for(0.10);  // growing, overshooting ease
  EXPECT_GT(hud->flash_scale(), 0.9f);
  run_for(0.08);  // 0.18 s: the peak
  EXPECT_NEAR(hud->flash_scale(), 1.08f, 0.01f);
  run_for(0.10);  // 0.28 s: settled
  EXPECT_NEAR(hud->flash_scale(), 1.0f, 0.005f);
  run_for(0.88);  // 1.16 s: still held
  EXPECT_TRUE(hud->flash_visible());
  EXPECT_FLOAT_EQ(hud->flash_opacity(), 1.f);
  run_for(0.14);  // 1.30 s: fading
  EXPECT_GT(hud->flash_opacity(), 0.f);
  EXPECT_LT(hud->flash_opacity(), 1.f);
  run_for(0.15);  // 1.45 s: gone, before the react phase's 1.5 s
  EXPECT_FALSE(hud->flash_visible());
}

// The colour comes from the second argument, which says whether the news is good for the player;
// the outcome decides only the word.
TEST_F(HudTest, ResultFlashBadNewsIsCoralAndANewFlashRestarts) {
  hud->flash_result(Outcome::SaveParry, false);
  EXPECT_EQ(p().flash->text(), "SAVED!");
  EXPECT_EQ(p().flash->color(), UiKit::CORAL);
  // 1.2 s is close to the end of the first flash, which is gone by 1.45 s. The second one then
  // runs for 1.0 s, well across that moment, so an end left over from the first would hide it too
  // early.
  run_for(1.2);
  hud->flash_result("post", false);
  EXPECT_FLOAT_EQ(hud->flash_scale(), 0.4f);
  run_for(1.0);
  EXPECT_TRUE(hud->flash_visible());  // the first flash's end does not cut the second
  EXPECT_EQ(p().flash->text(), "POST!");
}

// One row of the final card table: winner and reason as passed to show_final(), then the heading,
// its colour and the note expected from them. A null note means that the line is hidden, which
// differs from a line shown with no text.
struct FinalCase {
  const char* winner;
  const char* reason;
  const char* title;
  Color color;
  const char* note;  // nullptr: hidden
};

// The table holds three rules: an empty winner counts as a draw, an aborted match names no winner
// whatever was passed, and a forfeit adds a note worded from the player's side.
TEST_F(HudTest, FinalCardVariants) {
  const FinalCase cases[] = {
      {"A", "normal", "YOU WON!", UiKit::LIME, nullptr},
      {"B", "normal", "YOU LOST", UiKit::CORAL, nullptr},
      {"draw", "normal", "DRAW", UiKit::WHITE, nullptr},
      {"", "normal", "DRAW", UiKit::WHITE, nullptr},
      {"A", "forfeit", "YOU WON!", UiKit::LIME, "Your opponent left the match."},
      {"B", "forfeit", "YOU LOST", UiKit::CORAL, "You lost because you left the match."},
      {"A", "aborted", "MATCH CALLED OFF", UiKit::WHITE, nullptr},
      {"B", "aborted", "MATCH CALLED OFF", UiKit::WHITE, nullptr},
  };
  for (const FinalCase& c : cases) {
    SCOPED_TRACE(std::string(c.winner) + "/" + c.reason);
    // Everything a match can leave behind is switched on before the card opens. The checks below
    // then show that show_final() clears it by itself: prompts, ring, ready button, away line,
    // friend state and replay button.
    hud->show_role(Role::Shooter);
    hud->set_timer(true);
    hud->show_gata(true);
    hud->set_away(true, 5);
    hud->set_friend_state("sent");
    hud->set_replay_available(true);
    hud->show_final({3, 2}, c.winner, std::nullopt, c.reason);
    EXPECT_TRUE(hud->final_visible());
    EXPECT_EQ(p().title->text(), c.title);
    EXPECT_EQ(p().title->color(), c.color);
    // The escape is an en dash with a space on each side; a hyphen would not match.
    EXPECT_EQ(p().score->text(), "3 \u2013 2");
    EXPECT_EQ(shown(p().note), c.note != nullptr);
    if (c.note) {
      EXPECT_EQ(p().note->text(), c.note);
    }
    EXPECT_FALSE(shown(p().rating));
    EXPECT_FALSE(shown(p().notice));
    EXPECT_TRUE(shown(p().rematch));
    EXPECT_EQ(p().rematch->text(), "Rematch");
    EXPECT_FALSE(shown(p().replay));
    EXPECT_FALSE(shown(p().add_friend));
    EXPECT_EQ(hud->friend_state(), "");
    EXPECT_TRUE(shown(p().menu));
    EXPECT_FALSE(shown(p().banner));
    EXPECT_FALSE(hud->timer_visible());
    EXPECT_FALSE(hud->gata_visible());
    EXPECT_FALSE(shown(p().away));
    // Closed again, so that the next row opens a card and does not just refill this one.
    hud->hide_final();
  }
  // The enum form of the winner, with rating and reason left at their defaults, gives the plain
  // win card.
  hud->show_final({1, 0}, Winner::A);
  EXPECT_EQ(p().title->text(), "YOU WON!");
}

// The fade is checked at three moments: 0 at once, part of the way at 0.15 s and full by 0.35 s.
// The buttons are tapped after that, on a card that is fully up.
TEST_F(HudTest, FinalCardFadesInAndItsButtonsRaiseTheirEvents) {
  hud->show_final({4, 2}, "A", 12);
  EXPECT_FLOAT_EQ(p().card->opacity(), 0.f);
  run_for(0.15);
  EXPECT_GT(p().card->opacity(), 0.2f);
  EXPECT_LT(p().card->opacity(), 1.f);
  run_for(0.2);
  EXPECT_FLOAT_EQ(p().card->opacity(), 1.f);

  // Each signal has its own counter, and the tuple compares all four at once, so a press that
  // raises nothing or raises twice changes it.
  int rematch = 0, menu = 0, replay = 0, add = 0;
  hud->rematch_pressed.connect([&] { ++rematch; });
  hud->menu_pressed.connect([&] { ++menu; });
  hud->replay_pressed.connect([&] { ++replay; });
  hud->add_friend_pressed.connect([&] { ++add; });
  // A fresh card has no replay or friend button. Both are turned on here, and the frame gives them
  // their places before tap() reads their rectangles.
  hud->set_replay_available(true);
  hud->set_friend_state("can");
  app.step();
  EXPECT_TRUE(tap(*p().rematch));
  EXPECT_TRUE(tap(*p().replay));
  EXPECT_TRUE(tap(*p().add_friend));
  EXPECT_TRUE(tap(*p().menu));
  EXPECT_EQ(std::tie(rematch, replay, add, menu), std::make_tuple(1, 1, 1, 1));
  // A disabled rematch button takes the tap but raises nothing.
  hud->set_rematch("waiting");
  app.step();
  EXPECT_TRUE(tap(*p().rematch));
  EXPECT_EQ(rematch, 1);
}

// News can arrive just as the player reaches for a button, so no button may move under the finger.
// The rectangles are taken with all four buttons showing, then the late lines are switched on, and
// each y and height must be unchanged.
TEST_F(HudTest, FinalCardButtonsStayPutWhileLinesComeAndGo) {
  hud->show_final({3, 2}, "B", std::nullopt, "forfeit");
  hud->set_replay_available(true);
  hud->set_friend_state("can");
  app.step();
  const eng::Button* buttons[] = {p().rematch, p().replay, p().add_friend, p().menu};
  std::vector<eng::Rect> before;
  for (auto* b : buttons) before.push_back(b->screen_rect());
  // Kept for a counter-check: if the title had not moved, the new lines would have taken no room
  // and steady buttons would prove little.
  const float title_y = p().title->screen_rect().y;
  // What arrives after the card is up: the rating, an offer, the fairness note, friends.
  hud->set_elo_change(-7);
  hud->set_rematch("offered");
  hud->set_unverified(true);
  hud->set_friend_state("friends");
  app.step();
  for (std::size_t i = 0; i < std::size(buttons); ++i) {
    const eng::Rect r = buttons[i]->screen_rect();
    EXPECT_FLOAT_EQ(r.y, before[i].y) << buttons[i]->name();
    EXPECT_FLOAT_EQ(r.h, before[i].h) << buttons[i]->name();
  }
  // The lines grew upwards, and none reaches under the buttons.
  EXPECT_LT(p().title->screen_rect().y, title_y);
  // y grows downwards, so y + h is the bottom edge of the fairness note. It may touch the top of
  // the rematch button, entry 0, but not pass it.
  const eng::Rect u = p().unverified->screen_rect();
  EXPECT_LE(u.y + u.h, before[0].y);
  // The way back matters as much: removing the rating and the offer must not pull the buttons up
  // or down either.
  hud->set_elo_change(std::nullopt);
  hud->set_rematch("closed");
  app.step();
  for (std::size_t i = 0; i < std::size(buttons); ++i) EXPECT_FLOAT_EQ(buttons[i]->screen_rect().y, before[i].y);
}

// A change of 0 and no change at all are different: 0 is shown as "+0" in lime, since it is no
// loss, while nullopt hides the line.
TEST_F(HudTest, RatingLine) {
  hud->show_final({1, 0}, "A", -7);
  EXPECT_TRUE(shown(p().rating));
  // The escape takes exactly four digits, so the text is the minus sign U+2212 followed by 7, not
  // a hyphen.
  EXPECT_EQ(p().rating->text(), "Rating \u22127");
  EXPECT_EQ(p().rating->color(), UiKit::CORAL);
  hud->set_elo_change(12);
  EXPECT_EQ(p().rating->text(), "Rating +12");
  EXPECT_EQ(p().rating->color(), UiKit::LIME);
  hud->set_elo_change(0);
  EXPECT_EQ(p().rating->text(), "Rating +0");
  EXPECT_EQ(p().rating->color(), UiKit::LIME);
  hud->set_elo_change(std::nullopt);
  EXPECT_FALSE(shown(p().rating));
}

// The empty state and an unknown word both fall back to the plain, enabled button, so a state the
// overlay does not know cannot lock the player out. rematch_state() still returns the word as it
// was given.
TEST_F(HudTest, RematchStates) {
  hud->show_final({2, 3}, "B");
  struct Case {
    const char* state;
    const char* text;
    bool enabled;
  };
  const Case cases[] = {{"waiting", "Waiting for opponent…", false},
                        {"offered", "Accept rematch", true},
                        {"closed", "Rematch unavailable", false},
                        {"", "Rematch", true},
                        {"bogus", "Rematch", true}};
  for (const Case& c : cases) {
    hud->set_rematch(c.state);
    EXPECT_EQ(p().rematch->text(), c.text) << c.state;
    EXPECT_EQ(!p().rematch->disabled(), c.enabled) << c.state;
    // Opacity goes together with disabling: 0.55 marks a button that does not react.
    EXPECT_FLOAT_EQ(p().rematch->opacity(), c.enabled ? 1.f : 0.55f) << c.state;
    EXPECT_EQ(hud->rematch_state(), c.state);
  }
}

// The forfeit reason and the rematch offer share one note line. The offer covers the reason while
// it stands, and the reason must be kept somewhere meanwhile, because it comes back when the offer
// closes.
TEST_F(HudTest, RematchOfferReplacesTheForfeitNoteUntilTheOfferIsGone) {
  hud->show_final({1, 0}, "A", std::nullopt, "forfeit");
  EXPECT_EQ(p().note->text(), "Your opponent left the match.");
  hud->set_rematch("offered");
  EXPECT_TRUE(shown(p().note));
  EXPECT_EQ(p().note->text(), "Your opponent wants a rematch!");
  // The opponent gave up on it: the offer's note must not linger by a
  // button that says the rematch is off.
  hud->set_rematch("closed");
  EXPECT_EQ(p().note->text(), "Your opponent left the match.");
  // The same round on a card without a reason: with nothing to bring back, the line has to hide,
  // and the note from the earlier card must not turn up again.
  hud->hide_final();
  hud->show_final({1, 0}, "A");
  hud->set_rematch("offered");
  hud->set_rematch("closed");
  EXPECT_FALSE(shown(p().note));
}

// Here an empty state hides the button, unlike the rematch button, which falls back to its normal
// text. Of the states in the table, "can" alone leaves it enabled.
TEST_F(HudTest, FriendStates) {
  hud->show_final({2, 0}, "A");
  struct Case {
    const char* state;
    const char* text;  // nullptr: hidden
    bool enabled;
  };
  const Case cases[] = {{"can", "Add friend", true},
                        {"sending", "Sending…", false},
                        {"sent", "Request sent", false},
                        {"friends", "Already friends", false},
                        {"", nullptr, false}};
  for (const Case& c : cases) {
    hud->set_friend_state(c.state);
    EXPECT_EQ(hud->friend_state(), c.state);
    EXPECT_EQ(shown(p().add_friend), c.text != nullptr) << c.state;
    // A hidden button has no text to check, and comparing a string with a null pointer is
    // undefined.
    if (!c.text) continue;
    EXPECT_EQ(p().add_friend->text(), c.text) << c.state;
    EXPECT_EQ(!p().add_friend->disabled(), c.enabled) << c.state;
    EXPECT_FLOAT_EQ(p().add_friend->opacity(), c.enabled ? 1.f : 0.55f) << c.state;
  }
}

// The card is filled first with a note, a rating, replay, friend and the reconnecting line, so
// that each has something to lose when the notice takes over.
TEST_F(HudTest, NoticeOnAVisibleCardKeepsItAndLeavesOnlyTheMenu) {
  hud->show_final({2, 1}, "A", 5, "forfeit");
  hud->set_replay_available(true);
  hud->set_friend_state("can");
  hud->set_reconnecting(true);
  // 0.4 s is past the end of the fade, so the opacity stands at 1; a fade started anew by the
  // notice would show at once as 0.
  run_for(0.4);
  ASSERT_FLOAT_EQ(p().card->opacity(), 1.f);
  hud->show_notice("Gone elsewhere");
  EXPECT_FLOAT_EQ(p().card->opacity(), 1.f);  // no second fade
  EXPECT_TRUE(shown(p().notice));
  EXPECT_EQ(p().notice->text(), "Gone elsewhere");
  for (const eng::Control* c :
       std::initializer_list<const eng::Control*>{(p().title), (p().score), (p().note), (p().rating), (p().rematch),
                                                  (p().replay), (p().add_friend), (p().reconnecting)})
    EXPECT_FALSE(shown(c)) << c->name();
  EXPECT_TRUE(shown(p().menu));
  EXPECT_EQ(hud->friend_state(), "");
  // A later rematch state shows no offer note on a notice.
  hud->set_rematch("offered");
  EXPECT_FALSE(shown(p().note));
}

// With no card up, the notice has to open one itself. It then fades in from 0 like a final card
// and clears the role prompt as well.
TEST_F(HudTest, NoticeOnAHiddenCardFadesItIn) {
  hud->show_role(Role::Keeper);
  hud->show_notice("Lost");
  EXPECT_TRUE(hud->final_visible());
  EXPECT_FLOAT_EQ(p().card->opacity(), 0.f);
  EXPECT_FALSE(shown(p().banner));
  run_for(0.35);
  EXPECT_FLOAT_EQ(p().card->opacity(), 1.f);
}

// A replay sets the card aside without emptying it: the replay button, made available before, is
// there again afterwards with no new call.
TEST_F(HudTest, ReplayModeHidesTheCardAndBringsItBack) {
  hud->show_final({3, 1}, "A");
  hud->set_replay_available(true);
  run_for(0.4);
  // Raised on purpose, so that entering the replay has a flash to remove; left alone it would
  // still be up at this moment.
  hud->flash_result("goal", true);
  hud->show_replay_mode(true);
  EXPECT_TRUE(shown(p().replay_tag));
  EXPECT_EQ(p().replay_tag_title->text(), "REPLAY");
  EXPECT_EQ(p().replay_tag_skip->text(), "Tap to skip");
  EXPECT_FALSE(hud->final_visible());
  EXPECT_FALSE(hud->flash_visible());
  EXPECT_FALSE(tap_at(270, 500));  // the tag lets the tap reach the replay below

  hud->show_replay_mode(false);
  EXPECT_FALSE(shown(p().replay_tag));
  EXPECT_TRUE(hud->final_visible());
  // The card does not jump back at full strength but fades again from 0: part of the way at 0.13
  // s, full by 0.28 s.
  EXPECT_FLOAT_EQ(p().card->opacity(), 0.f);
  run_for(0.13);
  EXPECT_GT(p().card->opacity(), 0.f);
  EXPECT_LT(p().card->opacity(), 1.f);
  run_for(0.15);
  EXPECT_FLOAT_EQ(p().card->opacity(), 1.f);
  EXPECT_TRUE(shown(p().replay));

  hud->show_replay_mode(true);
  // With false as the second argument the replay ends and the card stays hidden.
  hud->show_replay_mode(false, false);
  EXPECT_FALSE(hud->final_visible());
  EXPECT_FALSE(shown(p().replay_tag));
}

// Seconds are rounded up, so 12.2 reads as 13 and the count does not reach 0 while time is left. A
// whole 12.0 stays 12 and is not pushed up to 13.
TEST_F(HudTest, AwayAndReconnectingLines) {
  hud->set_away(true, 12.2);
  EXPECT_TRUE(shown(p().away));
  EXPECT_EQ(p().away_text->text(), "Your opponent dropped out. 13 s left for them to come back.");
  hud->set_away(true, 12.0);
  EXPECT_EQ(p().away_text->text(), "Your opponent dropped out. 12 s left for them to come back.");
  hud->set_away(false);
  EXPECT_FALSE(shown(p().away));
  hud->set_reconnecting(true);
  EXPECT_TRUE(shown(p().reconnecting));
  EXPECT_EQ(p().reconnecting->text(), "Reconnecting…");
  EXPECT_EQ(p().reconnecting->color(), UiKit::CORAL);
  hud->set_reconnecting(false);
  EXPECT_FALSE(shown(p().reconnecting));
}

TEST_F(HudTest, ChatIsShownOnlyWhenEnabledAndHidingClosesItsPanel) {
  std::vector<std::string> sent;
  // The Hud passes the chat's request on through its own signal. What arrives is the phrase id,
  // "gg", and not the translated text.
  hud->chat_send.connect([&](const std::string& id) { sent.push_back(id); });
  hud->set_chat_enabled(true);
  EXPECT_TRUE(shown(&hud->chat()));
  hud->chat().toggle_panel();
  EXPECT_TRUE(hud->chat().panel_open());
  EXPECT_TRUE(hud->chat().try_send("gg"));
  EXPECT_EQ(sent, std::vector<std::string>{"gg"});
  hud->chat().toggle_panel();
  hud->set_chat_enabled(false);
  EXPECT_FALSE(shown(&hud->chat()));
  EXPECT_FALSE(hud->chat().panel_open());
}

// The phrase panel never lies over the final card's buttons: the card closes a panel
// left open from the match, and a panel opened on the card sits above the buttons.
TEST_F(HudTest, TheChatPanelLeavesTheFinalCardsButtonsFree) {
  int rematch = 0, menu = 0;
  hud->rematch_pressed.connect([&] { ++rematch; });
  hud->menu_pressed.connect([&] { ++menu; });
  hud->set_chat_enabled(true);
  hud->chat().toggle_panel();
  app.step();
  // Where the panel opens during play, kept for the end of the test: the card changes its place,
  // and closing the card has to restore it.
  const eng::Rect during = hud->chat().panel().screen_rect();
  // Both languages are tried, since texts of another length can change the size of the panel and
  // the buttons.
  for (const char* lang : {"en", "ro"}) {
    Tr::instance().set_lang(lang);
    hud->show_final({3, 2}, "A", 14);
    hud->set_replay_available(true);
    hud->set_friend_state("can");
    EXPECT_FALSE(hud->chat().panel_open()) << lang;
    run_for(0.4);
    hud->chat().toggle_panel();
    app.step();
    ASSERT_TRUE(hud->chat().panel_open());
    const eng::Rect panel = hud->chat().panel().screen_rect();
    EXPECT_LE(panel.y + panel.h, p().rematch->screen_rect().y) << lang;
    EXPECT_GE(panel.y, 0.f) << lang;
    // Tapping with the panel open is the real proof: a panel lying over a button would take the
    // touch, and the counts at the end would fall short.
    for (const eng::Button* b : {p().rematch, p().replay, p().add_friend, p().menu}) EXPECT_TRUE(tap(*b)) << lang;
    // After a replay the card comes back with the panel closed and above the buttons.
    hud->show_replay_mode(true);
    hud->show_replay_mode(false);
    EXPECT_FALSE(hud->chat().panel_open()) << lang;
    hud->hide_final();
  }
  // One tap on each button in each of the two languages.
  EXPECT_EQ(rematch, 2);
  EXPECT_EQ(menu, 2);
  // Back in play the panel opens where it did, above the chat button.
  hud->chat().toggle_panel();
  app.step();
  EXPECT_EQ(hud->chat().panel().screen_rect().y, during.y);
  EXPECT_EQ(hud->chat().panel().screen_rect().h, during.h);
}

// Leaving takes two steps. The corner button raises exit_requested, a separate call opens the card
// with the text that fits the moment, and Leave then raises exit_confirmed, while Stay just closes
// the card.
TEST_F(HudTest, ExitButtonAndCard) {
  int requested = 0, confirmed = 0;
  hud->exit_requested.connect([&] { ++requested; });
  hud->exit_confirmed.connect([&] { ++confirmed; });
  hud->set_exit_available(true);
  app.step();
  EXPECT_TRUE(hud->exit_available());
  const ScreenRect r = hud->exit_rect();
  EXPECT_LT(r.x, 100);
  EXPECT_LT(r.y, 100);
  EXPECT_TRUE(tap(*p().exit_button));
  EXPECT_EQ(requested, 1);

  hud->show_exit_confirm("If you leave now, you lose the match.");
  app.step();
  EXPECT_TRUE(hud->exit_confirm_visible());
  EXPECT_EQ(p().exit_title->text(), "Leave the match?");
  EXPECT_EQ(hud->exit_text(), "If you leave now, you lose the match.");
  EXPECT_EQ(p().exit_leave->text(), "Leave");
  EXPECT_EQ(p().exit_stay->text(), "Stay");
  EXPECT_TRUE(tap(*p().exit_stay));
  EXPECT_FALSE(hud->exit_confirm_visible());
  EXPECT_EQ(confirmed, 0);

  hud->show_exit_confirm("x");
  app.step();
  bool hidden_when_raised = false;
  // Sampled inside the handler, because the order matters: the card must already be hidden when
  // the signal is raised, so that a handler which changes the screen does not find it open.
  hud->exit_confirmed.connect([&] { hidden_when_raised = !hud->exit_confirm_visible(); });
  EXPECT_TRUE(tap(*p().exit_leave));
  EXPECT_EQ(confirmed, 1);
  EXPECT_TRUE(hidden_when_raised);

  // Made unavailable while open: the card closes and nothing is raised.
  hud->show_exit_confirm("x");
  hud->set_exit_available(false);
  EXPECT_FALSE(hud->exit_confirm_visible());
  EXPECT_FALSE(shown(p().exit_button));
  EXPECT_EQ(requested, 1);
  EXPECT_EQ(confirmed, 1);
}

// The first showing in English is needed: texts set just once, when the card was first opened,
// would still be English at the second showing.
TEST_F(HudTest, ExitCardTakesItsTextsAnewEachTimeItIsShown) {
  hud->show_exit_confirm("a");
  hud->hide_exit_confirm();
  Tr::instance().set_lang("ro");
  hud->show_exit_confirm("b");
  EXPECT_EQ(p().exit_title->text(), "Părăsești meciul?");
  EXPECT_EQ(p().exit_leave->text(), "Ies");
  EXPECT_EQ(p().exit_stay->text(), "Rămân");
}

TEST_F(HudTest, ChangeOfLanguageRetextsTheFixedLabelsAndKeepsTheSetOnes) {
  hud->set_opponent_name("MARIA");
  hud->show_role(Role::Shooter);
  hud->show_final({2, 2}, "draw", 3, "forfeit");
  hud->set_rematch("waiting");
  // Friend state and replay are set after the card is opened, because show_final() clears both.
  hud->set_friend_state("sent");
  hud->set_replay_available(true);

  Tr::instance().set_lang("ro");
  EXPECT_EQ(p().own_name->text(), "TU");
  EXPECT_EQ(p().sudden->text(), "MOARTE SUBITĂ");
  EXPECT_EQ(p().gata->text(), "GATA!");
  EXPECT_EQ(p().reconnecting->text(), "Ne reconectăm…");
  EXPECT_EQ(p().menu->text(), "Meniu");
  EXPECT_EQ(p().replay->text(), "Reluare");
  EXPECT_EQ(p().replay_tag_title->text(), "RELUARE");
  EXPECT_EQ(p().replay_tag_skip->text(), "Atinge ca să sari peste");
  // These two buttons are worded again from their stored states, "waiting" and "sent", and must
  // stay disabled while their text changes.
  EXPECT_EQ(p().rematch->text(), "Așteptăm adversarul…");
  EXPECT_TRUE(p().rematch->disabled());
  EXPECT_EQ(p().add_friend->text(), "Cerere trimisă");
  EXPECT_TRUE(p().add_friend->disabled());
  // Texts set by the screen wait for their next setting.
  EXPECT_EQ(p().opponent_name->text(), "MARIA");
  EXPECT_EQ(p().banner->text(), "YOU SHOOT");
  EXPECT_EQ(p().title->text(), "DRAW");
  EXPECT_EQ(p().note->text(), "You lost because you left the match.");
  EXPECT_EQ(p().rating->text(), "Rating +3");
  // The quick chat follows too.
  EXPECT_EQ(hud->chat().phrase_button(0).text(), "Frumoasă paradă!");
}

// The subscription has to end when the Hud leaves the tree, not when it is destroyed. `owned`
// keeps it alive across the language change, so its English text shows that no handler ran.
TEST_F(HudTest, LeavingTheScreenEndsTheLanguageSubscription) {
  const std::size_t before = Tr::instance().changed.size();
  auto owned = app.tree().root().remove_child(hud);
  EXPECT_EQ(Tr::instance().changed.size(), before - 2);  // the overlay and its chat
  Tr::instance().set_lang("ro");
  EXPECT_EQ(hud->parts().own_name->text(), "YOU");
  owned.reset();
  // Another change after the Hud is destroyed: a handler still connected would now reach into a
  // dead object.
  Tr::instance().set_lang("en");
}

TEST_F(HudTest, StrokeTrailIsDrawnWhereThePointerWent) {
  // The fixture turns rasterising off, so it has to be on before the frame whose pixels are read
  // back.
  backend.set_rasterise(true);
  hud->show_ghost(std::vector<Point2>{{100, 700}, {200, 600}, {300, 500}});
  EXPECT_EQ(hud->ghost_points(), 3u);
  app.step();
  eng::Image img;
  ASSERT_TRUE(backend.read_pixels(img));
  // Gives red, green and blue of one pixel. Rows follow each other at four bytes a pixel, so in a
  // 540 wide image (200, 600) starts at (600 * 540 + 200) * 4 = 1296800.
  auto px = [&](int x, int y) {
    const std::uint8_t* q = &img.rgba[(static_cast<std::size_t>(y) * img.width + x) * 4];
    return std::array<int, 3>{q[0], q[1], q[2]};
  };
  // Half-transparent LIME over black: the green channel leads.
  const auto on = px(200, 600), off = px(200, 800);
  // (200, 600) is the middle point of the stroke and (200, 800) lies well away from it. The bounds
  // are loose, so that blending and edge smoothing do not decide the result.
  EXPECT_GT(on[1], 90);
  EXPECT_GT(on[1], on[2] + 40);
  EXPECT_LT(off[1], 20);
  // The same pixel must go dark again in the next frame, so the trail is really gone and not just
  // no longer counted.
  hud->clear_ghost();
  app.step();
  ASSERT_TRUE(backend.read_pixels(img));
  EXPECT_LT(px(200, 600)[1], 20);
}

// The overlay driven the way the match screen drives it, by a real offline
// match whose human never swipes (defaults are played).
TEST_F(HudTest, FollowsAWholeOfflineMatch) {
  MatchController mc("easy", 7, true);
  MatchPhase last = MatchPhase::Idle;
  int flashes = 0;
  // The count is only a ceiling: 24000 frames of 0.01 s make 240 s of match time, and the loop
  // leaves as soon as the match has finished.
  for (int frame = 0; frame < 60 * 400; ++frame) {
    // The match advances by the same STEP as the frames, so its phases and the overlay's
    // animations run on one clock.
    mc.tick(STEP);
    const MatchState s = mc.state();
    // Most calls are made once, when the phase changes. Repeated in every frame, flash_result()
    // would restart the flash each time and it would never grow.
    if (s.phase != last) {
      if (s.phase == MatchPhase::Ready) {
        hud->show_role(*s.human_role);
        hud->set_score(s.kicks, s.score, s.sudden_death);
      } else if (s.phase == MatchPhase::Anim) {
        hud->hide_prompts();
        hud->set_timer(false);
        // No kick animation is played here, so the controller is told at once that it is over.
        mc.anim_done();
      } else if (s.phase == MatchPhase::React) {
        const bool shot = s.kicks.back().side == Side::A;
        // Good news is a goal when A shot, or anything but a goal when B did. If B misses, both
        // sides of the comparison are false, the result is true and the flash is lime.
        hud->flash_result(s.last_result->outcome, (s.last_result->outcome == Outcome::Goal) == shot);
        hud->set_score(s.kicks, s.score, s.sudden_death);
        ++flashes;
      } else if (s.phase == MatchPhase::Finished) {
        // false takes the sudden-death line down even when the match was decided in it.
        hud->set_score(s.kicks, s.score, false);
        hud->show_final(s.score, s.winner, s.elo_change, s.reason.empty() ? "normal" : s.reason);
      }
      last = s.phase;
    }
    // The ring needs a fresh value in each frame of this phase; 3 s left gives 3 / 6 = 0.5, half a
    // ring.
    if (s.phase == MatchPhase::Choose) hud->set_timer(true, static_cast<float>(s.time_left / 6.0), s.time_left);
    app.step();
    // Checked after the step, so the final card has had its first frame before the loop ends.
    if (last == MatchPhase::Finished) break;
  }
  // Stops here if the ceiling was reached, since the checks below make sense only for a finished
  // match.
  ASSERT_EQ(last, MatchPhase::Finished);
  const MatchState s = mc.state();
  // One flash for each kick: no React phase was skipped or seen twice.
  EXPECT_EQ(flashes, static_cast<int>(s.kicks.size()));
  EXPECT_EQ(p().own_dots->results().size() + p().opponent_dots->results().size(), s.kicks.size());
  EXPECT_EQ(p().own_count->text(), std::to_string(s.score.A));
  EXPECT_EQ(p().score->text(), Hud::score_text(s.score));
  const char* title = s.winner == Winner::A ? "YOU WON!" : s.winner == Winner::B ? "YOU LOST" : "DRAW";
  EXPECT_EQ(p().title->text(), title);
  // Time for the card's fade to finish.
  run_for(0.4);
  EXPECT_FLOAT_EQ(p().card->opacity(), 1.f);
}

}  // namespace
}  // namespace zp::test
