/*
 * Drives the settings screen through its buttons, sliders and dialogs and checks what reaches the
 * stored settings, the session and the outside calls. The fixture starts logged out and in
 * Romanian; a test that needs an account calls login() and then open(), which swaps the screen's
 * network, browser and socket hooks for recorders. A language pick travels from the settings'
 * change signal through the fixture's listener to the shared translations. Deletion requests stay
 * pending until the test answers them by index, and frames must run before the screen shows the
 * outcome.
 */
#include "ui/screens/settings_screen.hpp"

#include "account_fixture.hpp"
#include "engine/ui/containers.hpp"
#include "ui/kit/ui_kit.hpp"
#include "ui/nav/handover.hpp"
#include "ui/nav/session_lang_sync.hpp"
#include "ui/screens/login_screen.hpp"
#include "ui/screens/username_screen.hpp"

namespace zp {
namespace {

using nlohmann::json;
using test::reply;

// English pages sit under an extra "en/" step with English names; Romanian ones sit directly under
// the game's folder with Romanian names.
TEST(SettingsUrls, LegalPagesByLanguage) {
  EXPECT_TRUE(SettingsScreen::privacy_url("en").starts_with("https://www."));
  EXPECT_TRUE(SettingsScreen::privacy_url("en").ends_with("/zantopellar/en/privacy/"));
  EXPECT_TRUE(SettingsScreen::privacy_url("ro").ends_with("/zantopellar/confidentialitate/"));
  EXPECT_TRUE(SettingsScreen::terms_url("en").ends_with("/zantopellar/en/terms/"));
  EXPECT_TRUE(SettingsScreen::terms_url("ro").ends_with("/zantopellar/termeni/"));
}

struct SettingsTest : test::AccountFixture {
  test::FakeCalls deletes;
  std::vector<std::string> urls, patches;
  std::vector<int> buzz;
  int logouts = 0, disconnects = 0;
  std::unique_ptr<SessionLangSync> sync;
  int tr_sub = 0;
  SettingsScreen* screen = nullptr;

  void SetUp() override {
    AccountFixture::SetUp();
    settings->device_vibrate = [this](int ms) { buzz.push_back(ms); };
    sync = std::make_unique<SessionLangSync>(Session::instance());
    // The callback is left unnamed and is not called, so a language patch is recorded but stays
    // unanswered.
    sync->patch = [this](const std::string& lang, std::function<void(bool, const json&)>) { patches.push_back(lang); };
    settings->lang_sync = sync.get();
    // The listener below is not yet connected, so the translations have to be set to Romanian by
    // hand to match the stored value.
    settings->set_value("lang", std::string("ro"));
    Tr::instance().set_lang("ro");
    // Keeps the translations in step with the stored language. Without it a pick would change the
    // setting while tr() went on giving Romanian texts.
    tr_sub = settings->changed.add([this](const std::string& key) {
      if (key == "lang") Tr::instance().set_lang(settings->lang());
    });
    LoginScreen::pending_notice.clear();
  }
  void TearDown() override {
    // The listener captures this fixture and the settings point at its sync object, so both ties
    // are cut before the fixture goes away.
    settings->changed.remove(tr_sub);
    settings->lang_sync = nullptr;
    LoginScreen::pending_notice.clear();
    AccountFixture::TearDown();
  }
  void login() {
    Session::instance().token = "tok";
    Session::instance().user = {{"username", "ana"}, {"lang", "ro"}};
  }
  // The hooks are replaced before the screen is shown, so no request, page or disconnect it asks
  // for gets past the recorders.
  void open() {
    auto s = std::make_unique<SettingsScreen>();
    s->delete_call = [this] { return deletes.make("delete"); };
    s->logout_call = [this] { ++logouts; };
    s->open_url = [this](const std::string& u) { urls.push_back(u); };
    s->disconnect_socket = [this] { ++disconnects; };
    screen = show(std::move(s));
  }
  // Finds a button by its text in the language of the moment, so the same key still works after a
  // language change, provided the screen was rebuilt in that language.
  eng::Button& button(const char* key) {
    eng::Button* b = screen->find_button(tr(key));
    EXPECT_NE(b, nullptr) << key;
    return *b;
  }
};

TEST_F(SettingsTest, PickingEnglishRebuildsInPlaceAndSyncs) {
  login();
  open();
  frames(2);
  const float max = screen->scroll().max_scroll();
  ASSERT_GT(max, 100.f);  // the list is longer than the window
  // Halfway is neither the top nor the end, so a rebuild that resets the list or jumps to its end
  // would show up in the later check.
  screen->scroll().set_scroll(max / 2);
  button("settings.lang_en").press();
  EXPECT_EQ(settings->lang(), "en");
  EXPECT_EQ(Tr::instance().lang(), "en");
  EXPECT_EQ(screen->rebuilds(), 1);
  // Literal texts are used because tr() follows the language and would match the screen before and
  // after the change alike.
  EXPECT_NE(screen->find_button("Log out"), nullptr);  // English now
  EXPECT_EQ(screen->find_button("Deconectare"), nullptr);
  frames(3);
  EXPECT_FLOAT_EQ(screen->scroll().scroll(), max / 2);
  // Just the pick is sent on; storing "ro" during set-up left no patch behind.
  EXPECT_EQ(patches, std::vector<std::string>{"en"});
}

TEST_F(SettingsTest, VibrationOnBuzzesOffDoesNot) {
  open();
  // Off comes first and must stay silent; turning it on again then gives a single pulse of 40 ms.
  button("settings.off").press();
  EXPECT_FALSE(settings->vibration());
  EXPECT_TRUE(buzz.empty());
  button("settings.on").press();
  EXPECT_TRUE(settings->vibration());
  EXPECT_EQ(buzz, std::vector<int>{40});
}

TEST_F(SettingsTest, SlidersAndGraphicsStoreAtOnce) {
  open();
  // The signals are emitted directly instead of dragging. 0.25 is exact in binary, so it survives
  // the step from float to double unchanged.
  screen->sfx_slider()->value_changed.emit(0.25f);
  screen->music_slider()->value_changed.emit(0.0f);
  EXPECT_DOUBLE_EQ(settings->sfx_volume(), 0.25);
  EXPECT_DOUBLE_EQ(settings->music_volume(), 0.0);
  button("settings.graphics_economic").press();
  EXPECT_EQ(settings->graphics(), "economic");
}

TEST_F(SettingsTest, AccountSectionOnlyWhenLoggedIn) {
  open();
  EXPECT_FALSE(screen->has_account_section());
  // The first screen is dropped before logging in, so the second one is built with the session
  // already there.
  tree.change_scene(nullptr);
  login();
  open();
  EXPECT_TRUE(screen->has_account_section());
  button("settings.change_name").press();
  EXPECT_EQ(screen->routed_to, "username");
  EXPECT_TRUE(UsernameScreen::change_mode);
  // The flag is static and no username screen opens here to take it, so it is put back by hand.
  UsernameScreen::change_mode = false;
}

TEST_F(SettingsTest, LegalLinksFollowTheLanguage) {
  open();
  // Privacy is opened once in each language, and terms after the switch, so the list must read
  // Romanian privacy, English privacy, English terms.
  button("settings.privacy").press();
  button("settings.lang_en").press();
  button("settings.privacy").press();
  button("settings.terms").press();
  ASSERT_EQ(urls.size(), 3u);
  EXPECT_TRUE(urls[0].ends_with("/zantopellar/confidentialitate/"));
  EXPECT_TRUE(urls[1].ends_with("/zantopellar/en/privacy/"));
  EXPECT_TRUE(urls[2].ends_with("/zantopellar/en/terms/"));
}

TEST_F(SettingsTest, TutorialAndVersion) {
  open();
  EXPECT_EQ(screen->version_text(), tr("settings.version", {{"v", Settings::app_version()}}));
  button("settings.tutorial").press();
  EXPECT_EQ(screen->routed_to, "tutorial");
  EXPECT_EQ(TutorialHandOver::return_to, "settings");
  // The return target is static too; left at "settings", it would carry over into later tests.
  TutorialHandOver::return_to = "menu";
}

TEST_F(SettingsTest, LogoutRequestsFirstThenClears) {
  login();
  open();
  bool had_token = false;
  // Replaces the hook on the open screen to note whether the session still exists when the request
  // is made. Clearing first would leave the request without its token.
  screen->logout_call = [&] { had_token = Session::instance().is_logged_in(); };
  button("settings.logout").press();
  EXPECT_TRUE(had_token);
  EXPECT_EQ(disconnects, 1);
  EXPECT_FALSE(Session::instance().is_logged_in());
  EXPECT_EQ(screen->routed_to, "login");
}

TEST_F(SettingsTest, DeleteNeedsTwoQuestionsAnd401CountsAsDone) {
  login();
  open();
  button("settings.delete").press();
  EXPECT_EQ(screen->dialog(), 1);
  screen->dialog_confirm()->press();
  EXPECT_EQ(screen->dialog(), 2);
  EXPECT_TRUE(deletes.calls.empty());
  // The first confirmation just moves on to the second question; only this one sends the request.
  // The press after it finds the request running and must not send another.
  screen->dialog_confirm()->press();
  screen->dialog_confirm()->press();  // while running: nothing more
  ASSERT_EQ(deletes.calls.size(), 1u);
  EXPECT_TRUE(screen->dialog_confirm()->disabled());
  EXPECT_EQ(screen->dialog_confirm()->text(), tr("settings.deleting"));
  // A 401 means the token no longer works, and the screen treats that as a finished deletion:
  // session cleared, socket closed, notice left for the login screen. No separate logout request
  // is made.
  deletes.answer(0, reply(401, {{"error", "unauthorized"}}));
  frames(2);
  EXPECT_EQ(screen->routed_to, "login");
  EXPECT_FALSE(Session::instance().is_logged_in());
  EXPECT_EQ(disconnects, 1);
  EXPECT_EQ(logouts, 0);
  EXPECT_EQ(LoginScreen::pending_notice, "account_deleted");
}

TEST_F(SettingsTest, RefusedDeletionShowsTheErrorAndEnablesAgain) {
  login();
  open();
  // An error code in the body is shown as it is, such as "rate_limited"; a bare 500 and a lost
  // connection both read as "network".
  struct Case {
    ApiResponse answer;
    const char* code;
  } cases[] = {{reply(429, {{"error", "rate_limited"}}), "rate_limited"},
               {reply(500), "network"},
               {ApiResponse::network(), "network"}};
  // Each round makes one request, so i is also the index of the call to answer. Opening dialog 2
  // directly skips the first question.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    screen->open_dialog(2);
    screen->confirm_dialog();
    deletes.answer(i, cases[i].answer);
    frames(2);
    EXPECT_EQ(screen->dialog_error(), err(cases[i].code)) << i;
    EXPECT_FALSE(screen->dialog_confirm()->disabled());
    EXPECT_EQ(screen->dialog_confirm()->text(), tr("settings.delete_confirm"));
    // After a refusal the account still exists, so the session stays and no deletion notice may
    // wait for the login screen.
    EXPECT_EQ(LoginScreen::pending_notice, "");
    EXPECT_TRUE(Session::instance().is_logged_in());
  }
}

TEST_F(SettingsTest, BackClosesTheQuestionThenGoesToTheMenu) {
  open();
  screen->open_dialog(1);
  // Back deals with the open question first and does not leave the screen; only with no dialog
  // left does it go to the menu.
  screen->go_back();
  EXPECT_EQ(screen->dialog(), 0);
  EXPECT_EQ(screen->routed_to, "");
  screen->go_back();
  EXPECT_EQ(screen->routed_to, "menu");
}

TEST_F(SettingsTest, ConfirmArgumentOpensAQuestion) {
  // The arguments have to be set before open(), because the dialog is expected as soon as the
  // screen is up.
  UiKit::set_args({"confirm=2"});
  open();
  EXPECT_EQ(screen->dialog(), 2);
}

}  // namespace
}  // namespace zp
