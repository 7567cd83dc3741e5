/*
 * Takes the username screen from typing through the availability check to saving, with both
 * requests held by the fixture until a test answers them. Local rules run on each change; a name
 * that passes waits out a short delay, is checked by the server, and only then enables the button.
 * Saving leads to the tutorial for a first name and to settings in change mode. Time moves only
 * through frames(), so a test has to run past the delay before a check exists and run frames again
 * before an answer shows.
 */
#include "ui/screens/username_screen.hpp"

#include "account_fixture.hpp"
#include "engine/ui/widgets.hpp"

namespace zp {
namespace {

using nlohmann::json;
using test::reply;

TEST(UsernameRules, ValidateLocalAndTexts) {
  // Names of 3 to 16 characters pass: the 16-character one does, the 17-character one does not.
  // Length is judged before characters, so "a!" gives "length" and "ab!" gives "chars". Letters
  // outside ASCII are refused even when the length fits.
  const std::pair<const char*, const char*> cases[] = {
      {"ab", "length"}, {"abc", ""},      {"Portar_99", ""}, {"a234567890123456", ""}, {"a2345678901234567", "length"},
      {"ab!", "chars"}, {"a!", "length"}, {"ană", "chars"},  {"Ștefan", "chars"},      {"a b", "chars"},
      {"", "length"},
  };
  for (auto [name, code] : cases) EXPECT_EQ(UsernameScreen::validate_local(name), code) << name;
  Tr::instance().reload();
  // The server's "banned" is mapped to the text of "name_banned"; "too_soon" keeps its own code.
  EXPECT_EQ(UsernameScreen::error_text("banned"), Tr::instance().err("name_banned"));
  EXPECT_EQ(UsernameScreen::error_text("too_soon"), Tr::instance().err("too_soon"));
  EXPECT_EQ(UsernameScreen::route_after_save(true), "settings");
}

struct UsernameTest : test::AccountFixture {
  test::FakeCalls checks, saves;
  int logouts = 0;
  UsernameScreen* screen = nullptr;
  void SetUp() override {
    AccountFixture::SetUp();
    Session::instance().token = "tok";
    // A null username with a valid token is an account that has not chosen a name yet, the usual
    // reason to be on this screen.
    Session::instance().user = {{"username", nullptr}, {"elo", 1000}};
  }
  void open(bool change = false) {
    // The flag is read when the screen opens, so it has to be set first.
    UsernameScreen::change_mode = change;
    auto s = std::make_unique<UsernameScreen>();
    s->load_call = [this](const std::string& n) { return checks.make(n); };
    s->action_call = [this](const std::string& n) { return saves.make(n); };
    s->logout_call = [this] { ++logouts; };
    screen = show(std::move(s));
  }
  // Sets the field and then emits the change signal by hand, as a keystroke would, so the screen's
  // checks run.
  void type(const std::string& text) {
    screen->name_field().set_text(text);
    screen->name_field().text_changed.emit(text);
  }
  std::string status() { return screen->status_line().text(); }
};

TEST_F(UsernameTest, LocalStatesWhileTyping) {
  open();
  EXPECT_TRUE(screen->done_button().disabled());
  // A name that is still too short gets no message, wrong characters get a coral one at once, and
  // a valid name reads as being checked. The button stays disabled in all of these.
  struct Case {
    const char* text;
    std::string status;
    Color color;
  } cases[] = {
      {"ab", "", UiKit::MUTED}, {"ab!", err("chars"), UiKit::CORAL},
      {"a!", "", UiKit::MUTED}, {"Ană", err("chars"), UiKit::CORAL},
      {"", "", UiKit::MUTED},   {"ana", tr("username.checking"), UiKit::MUTED},
  };
  for (const auto& c : cases) {
    type(c.text);
    EXPECT_EQ(status(), c.status) << c.text;
    // The colour of an empty line can't be seen, so it is compared only when there is text.
    if (!c.status.empty()) {
      EXPECT_EQ(screen->status_line().color(), c.color) << c.text;
    }
    EXPECT_TRUE(screen->done_button().disabled()) << c.text;
  }
  // No frames ran after the typing, so the delay for "ana" never passed and nothing was asked.
  EXPECT_TRUE(checks.calls.empty());
}

TEST_F(UsernameTest, OneCheckAfterTheLastKeystrokeAndOlderAnswersDropped) {
  open();
  for (const char* t : {"Por", "Port", "Porta", "Portar"}) {
    type(t);
    // Each key restarts the delay. The keys span 0.8 s in all, yet no check goes out, because no
    // single pause exceeds 0.2 s.
    frames(1, 0.2);  // faster than the debounce
  }
  EXPECT_TRUE(checks.calls.empty());
  // Brings the pause after the last key to 0.2 + 0.25 = 0.45 s, past the delay, and one check goes
  // out for the final text only.
  frames(1, 0.25);
  ASSERT_EQ(checks.calls.size(), 1u);
  EXPECT_EQ(checks.calls[0].arg, "Portar");
  EXPECT_EQ(screen->asked(), "Portar");

  type("Portar1");
  // The field has moved on to "Portar1", so approval of "Portar" must be dropped; accepting it
  // would enable the button for a name nobody checked.
  checks.answer(0, reply(200, {{"available", true}}));  // for the old text
  frames(2);
  EXPECT_EQ(screen->approved(), "");
  EXPECT_EQ(status(), tr("username.checking"));
  frames(1, 0.41);
  ASSERT_EQ(checks.calls.size(), 2u);
  checks.answer(1, reply(200, {{"available", true}}));
  frames(2);
  EXPECT_EQ(screen->approved(), "Portar1");
  EXPECT_EQ(status(), tr("username.free"));
  EXPECT_EQ(screen->status_line().color(), UiKit::LIME);
  EXPECT_FALSE(screen->done_button().disabled());
}

TEST_F(UsernameTest, RefusalsShowTheirTexts) {
  // A refusal shows the text of its code. One without a code, or an "available" that is the string
  // "yes" instead of a boolean, counts as a broken answer and reads as "network".
  struct Case {
    ApiResponse answer;
    std::string text;
  } cases[] = {
      {reply(200, {{"available", false}, {"error", "username_taken"}}), err("username_taken")},
      {reply(200, {{"available", false}, {"error", "banned"}}), err("name_banned")},
      {reply(200, {{"available", false}, {"error", "name_banned"}}), err("name_banned")},
      {reply(200, {{"available", false}}), err("network")},
      {reply(200, {{"available", "yes"}}), err("network")},
      {ApiResponse::network(), err("network")},
      {reply(429, {{"error", "too_soon"}}), err("too_soon")},
  };
  open();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // A different name each round forces a new check, which keeps i equal to the index of the
    // call.
    type("name" + std::to_string(i));
    frames(1, 0.41);
    ASSERT_EQ(checks.calls.size(), i + 1);
    checks.answer(i, cases[i].answer);
    frames(2);
    EXPECT_EQ(status(), cases[i].text) << i;
    EXPECT_EQ(screen->status_line().color(), UiKit::CORAL) << i;
    EXPECT_TRUE(screen->done_button().disabled()) << i;
  }
}

TEST_F(UsernameTest, SaveThenLand) {
  open();
  type("Portar_1");
  frames(1, 0.41);
  checks.answer(0, reply(200, {{"available", true}}));
  frames(2);
  screen->name_field().submitted.emit("Portar_1");  // Enter means done
  ASSERT_EQ(saves.calls.size(), 1u);
  EXPECT_TRUE(screen->saving());
  EXPECT_EQ(screen->done_button().text(), tr("username.saving"));
  EXPECT_TRUE(screen->done_button().disabled());
  // The first save is still running, so this must not start a second one.
  screen->done();
  EXPECT_EQ(saves.calls.size(), 1u);
  // The answer carries a user but no token: the user is replaced and the existing token has to
  // survive.
  saves.answer(0, reply(200, {{"user", {{"username", "Portar_1"}, {"elo", 1000}}}}));
  frames(2);
  EXPECT_EQ(Session::instance().token, "tok");
  EXPECT_EQ(Session::instance().user["username"], "Portar_1");
  EXPECT_EQ(screen->routed_to, "tutorial");
  EXPECT_EQ(screen->done_button().text(), tr("username.done"));
}

TEST_F(UsernameTest, AFailedSaveNeedsANewCheck) {
  open();
  type("Portar_1");
  frames(1, 0.41);
  checks.answer(0, reply(200, {{"available", true}}));
  frames(2);
  screen->done();
  // A failed save also withdraws the approval, so the button is disabled and done() sends nothing
  // until a new check succeeds.
  saves.answer(0, reply(409, {{"error", "username_taken"}}));
  frames(2);
  EXPECT_EQ(status(), err("username_taken"));
  EXPECT_EQ(screen->approved(), "");
  EXPECT_TRUE(screen->done_button().disabled());
  EXPECT_FALSE(screen->saving());
  screen->done();
  EXPECT_EQ(saves.calls.size(), 1u);
  EXPECT_TRUE(screen->routed_to.empty());

  type("Portar_2");
  frames(1, 0.41);
  checks.answer(1, reply(200, {{"available", true}}));
  frames(2);
  screen->done();
  saves.answer(1, ApiResponse::network());
  frames(2);
  EXPECT_EQ(status(), err("network"));
}

TEST_F(UsernameTest, LostSessionOnEitherCall) {
  open();
  type("Portar_1");
  frames(1, 0.41);
  checks.answer(0, reply(401, {{"error", "unauthorized"}}));
  frames(2);
  EXPECT_EQ(screen->routed_to, "login");
  EXPECT_FALSE(Session::instance().is_logged_in());

  // The 401 above cleared the session, so a token is needed again before the second half.
  Session::instance().token = "tok";
  open();
  type("Portar_1");
  frames(1, 0.41);
  // The call lists belong to the fixture and outlive the first screen, so this check has index 1,
  // while the first save still has index 0.
  checks.answer(1, reply(200, {{"available", true}}));
  frames(2);
  screen->done();
  saves.answer(0, reply(401));
  frames(2);
  EXPECT_EQ(screen->routed_to, "login");
  EXPECT_FALSE(Session::instance().is_logged_in());
}

TEST_F(UsernameTest, ChangeModeGoesBackToSettings) {
  Session::instance().user = {{"username", "Old_name"}};
  open(true);
  EXPECT_TRUE(screen->in_change_mode());
  EXPECT_FALSE(UsernameScreen::change_mode);  // taken when the screen opened
  EXPECT_EQ(screen->title().text(), tr("username.change_title"));
  EXPECT_EQ(screen->bottom_link().text(), tr("common.back"));
  screen->go_back();
  EXPECT_EQ(screen->routed_to, "settings");
  // Going back already set the route to "settings". Without clearing it, the check after the save
  // would pass even if the save led nowhere.
  screen->routed_to.clear();
  type("New_name");
  frames(1, 0.41);
  checks.answer(0, reply(200, {{"available", true}}));
  frames(2);
  screen->done();
  saves.answer(0, reply(200, {{"user", {{"username", "New_name"}}}}));
  frames(2);
  EXPECT_EQ(screen->routed_to, "settings");
  EXPECT_EQ(quits, 0);
}

TEST_F(UsernameTest, LogOutAndBackOutsideChangeMode) {
  open();
  EXPECT_EQ(screen->bottom_link().text(), tr("username.logout"));
  // With no name chosen there is no screen to return to, so back asks to quit; logging out is left
  // to the bottom link.
  screen->go_back();
  EXPECT_EQ(quits, 1);
  EXPECT_TRUE(screen->routed_to.empty());
  screen->bottom_link().press();
  EXPECT_EQ(logouts, 1);
  EXPECT_EQ(screen->routed_to, "login");
  EXPECT_FALSE(Session::instance().is_logged_in());
}

TEST_F(UsernameTest, NameArgumentFillsAFreeName) {
  // The argument fills the field and marks the name as approved straight away, with no check
  // answered by the test.
  UiKit::set_args({"name=Portar_7"});
  open();
  EXPECT_EQ(screen->name_field().text(), "Portar_7");
  EXPECT_EQ(screen->approved(), "Portar_7");
  EXPECT_EQ(status(), tr("username.free"));
  EXPECT_FALSE(screen->done_button().disabled());
}

}  // namespace
}  // namespace zp
