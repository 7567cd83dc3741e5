/*
 * Drives the login screen from a filled form to a stored session, with the server call and the
 * socket connection replaced by recorders. A test opens the screen, fills in the fields and
 * submits. Local checks may stop the form there; otherwise the call waits in a list until the test
 * answers it by index. A few frames then let the answer reach the screen, which either shows an
 * error or stores the login, connects and records its next route. Session, audio, notice and
 * developer arguments are shared by the process, so they have to be set before the screen that
 * uses them opens.
 */
#include "ui/screens/login_screen.hpp"

#include "account_fixture.hpp"
#include "audio/audio.hpp"
#include "ui/screens/username_screen.hpp"
#include "engine/ui/widgets.hpp"

namespace zp {
namespace {

using nlohmann::json;
using test::reply;

// The expected code belongs to the first rule broken, e-mail before password, and an empty code
// means the form may be sent. Length counts only when registering and in letters, not bytes: seven
// characters give weak_password, eight pass.
TEST(LoginValidate, FirstFailureWins) {
  struct Case {
    const char* email;
    const char* password;
    bool reg;
    const char* code;
  } cases[] = {
      {"  ana@example.ro  ", "secret", false, ""},
      {"ana@example.ro", "1234567", false, ""},  // short passwords are for the server to judge at login
      {"ana@example.ro", "1234567", true, "weak_password"},
      {"ana@example.ro", "12345678", true, ""},
      {"ana@example.ro", "ăîșțâăîș", true, ""},  // eight letters, more bytes
      {"ana@example.ro", "", false, "bad_credentials"},
      {"ana@example.ro", "", true, "bad_credentials"},
      {"ana @example.ro", "secret", false, "invalid_email"},
      {"ana@examplero", "secret", false, "invalid_email"},
      {"@example.ro", "secret", false, "invalid_email"},
      {"ana@example.ro.", "secret", false, "invalid_email"},
      {"ana.example.ro", "secret", false, "invalid_email"},
      {"ana.b@example", "", false, "invalid_email"},  // the e-mail is judged first
      {"", "", true, "invalid_email"},
  };
  for (const auto& c : cases) EXPECT_EQ(LoginScreen::validate(c.email, c.password, c.reg), c.code) << c.email;
}

// Each call that goes out adds one entry to calls and one to modes, so the same index describes
// the same submit in both.
struct LoginTest : test::AccountFixture {
  test::FakeCalls calls;
  int connects = 0;
  std::vector<bool> modes;
  LoginScreen* screen = nullptr;
  void open() {
    auto s = std::make_unique<LoginScreen>();
    // Both fields are joined into one argument, so a single comparison checks what was sent for
    // each.
    s->action_call = [this](const std::string& email, const std::string& password, bool reg) {
      modes.push_back(reg);
      return calls.make(email + "|" + password);
    };
    s->connect_socket = [this] { ++connects; };
    screen = show(std::move(s));
  }
  void fill(const std::string& email, const std::string& password) {
    screen->email_field().set_text(email);
    screen->password_field().set_text(password);
  }
};

// Both account screens are menu screens: the music plays, and the e-mail
// field brings up the e-mail keyboard.
TEST_F(LoginTest, AccountScreensPlayMenuMusicAndAskForTheMailKeyboard) {
  // The loader hands back null sounds, so no audio files are needed and only the on/off state is
  // looked at.
  eng::Mixer mixer{48000};
  Audio audio(mixer, {}, Audio::Loader{[](const std::string&) { return eng::SoundPtr(); }, {}});
  Audio::set_instance(&audio);
  open();
  EXPECT_TRUE(audio.is_music_on());
  EXPECT_EQ(screen->email_field().keyboard(), eng::KeyboardKind::email);
  EXPECT_EQ(screen->password_field().keyboard(), eng::KeyboardKind::text);
  // Switched off by hand, so the next check proves that the username screen starts the music
  // itself.
  audio.music(false);
  auto u = std::make_unique<UsernameScreen>();
  show(std::move(u));
  EXPECT_TRUE(audio.is_music_on());
  // The screen leaves before the instance is cleared, and both happen before the local audio
  // object is destroyed.
  tree.change_scene(nullptr);
  frames(1);
  Audio::set_instance(nullptr);
}

TEST_F(LoginTest, ALocalErrorSendsNothing) {
  open();
  fill("ana@example.ro", "");
  screen->submit();
  EXPECT_EQ(screen->error_line().text(), err("bad_credentials"));
  EXPECT_TRUE(calls.calls.empty());
  // Five letters are too few only for a new account, so the mode has to change before this
  // password fails locally.
  screen->set_register_mode(true);
  fill("ana@example.ro", "short");
  screen->submit();
  EXPECT_EQ(screen->error_line().text(), err("weak_password"));
  EXPECT_TRUE(calls.calls.empty());
}

TEST_F(LoginTest, BusyWhileOutThenLoggedInAndRoutedOn) {
  open();
  fill("  ana@example.ro ", "pass word1");
  screen->password_field().submitted.emit(screen->password_field().text());  // Enter submits
  ASSERT_EQ(calls.calls.size(), 1u);
  EXPECT_EQ(calls.calls[0].arg, "ana@example.ro|pass word1");  // e-mail trimmed, password as typed
  EXPECT_EQ(modes, std::vector<bool>{false});
  EXPECT_TRUE(screen->busy());
  // The button's own text tells the user to wait, and it takes no press until the answer is in.
  EXPECT_EQ(screen->submit_button().text(), tr("login.busy"));
  EXPECT_TRUE(screen->submit_button().disabled());
  screen->submit();
  screen->submit_button().press();
  EXPECT_EQ(calls.calls.size(), 1u);  // ignored while busy

  // The user has a null username, so the route is the screen for choosing one. Compare the
  // register test, where the name is already there.
  calls.answer(0, reply(200, {{"token", "tok-1"}, {"user", {{"username", nullptr}, {"elo", 1000}}}}));
  frames(2);
  EXPECT_FALSE(screen->busy());
  EXPECT_EQ(Session::instance().token, "tok-1");
  EXPECT_EQ(connects, 1);
  EXPECT_EQ(screen->routed_to, "username");
  // A second session reading the same file proves that the login was written to disk and not just
  // held in memory.
  Session again;
  again.path = Session::instance().path;
  again.pass_phrase = "device-test";
  EXPECT_TRUE(again.load());  // stored for the next start
}

TEST_F(LoginTest, RegisterTabAndLandingOnTheTutorial) {
  open();
  screen->register_tab().press();
  EXPECT_TRUE(screen->register_mode());
  EXPECT_TRUE(screen->warning().visible());
  EXPECT_EQ(screen->submit_button().text(), tr("login.submit_register"));
  fill("ana@example.ro", "password1");
  screen->submit();
  EXPECT_EQ(modes, std::vector<bool>{true});
  // A 201 is taken as success just as a 200 is.
  calls.answer(0, reply(201, {{"token", "t"}, {"user", {{"username", "ana"}}}}));
  frames(2);
  EXPECT_EQ(screen->routed_to, "tutorial");
  EXPECT_EQ(screen->submit_button().text(), tr("login.submit_register"));
}

// The last three cases carry no error code: a bare 500, and two 200 answers whose body lacks a
// user or a text token. Such a 200 must not log anyone in.
TEST_F(LoginTest, EveryFailureShowsItsText) {
  struct Case {
    ApiResponse answer;
    std::string text;
  } cases[] = {
      {ApiResponse::network(), err("network")},
      {reply(401, {{"error", "bad_credentials"}}), err("bad_credentials")},
      {reply(409, {{"error", "email_taken"}}), err("email_taken")},
      {reply(429, {{"error", "rate_limited"}}), err("rate_limited")},
      {reply(403, {{"error", "banned"}}), err("banned")},
      {reply(400, {{"error", "invalid_email"}}), err("invalid_email")},
      {reply(400, {{"error", "weak_password"}}), err("weak_password")},
      {reply(403, {{"error", "google_disabled"}}), err("google_disabled")},
      {reply(500), err("generic")},
      {reply(200, {{"token", "t"}}), err("generic")},                          // no user
      {reply(200, {{"token", 5}, {"user", json::object()}}), err("generic")},  // token not text
  };
  open();
  // One screen serves all the cases, so each pass also shows that the failure before it left the
  // form ready to send. Every submit makes exactly one call, which is why i picks both the case
  // and the call.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    fill("ana@example.ro", "password1");
    screen->submit();
    calls.answer(i, cases[i].answer);
    frames(2);
    EXPECT_EQ(screen->error_line().text(), cases[i].text) << i;
    EXPECT_EQ(screen->error_line().color(), UiKit::CORAL);
    EXPECT_FALSE(screen->busy());
    EXPECT_FALSE(screen->submit_button().disabled());
    EXPECT_EQ(screen->email_field().text(), "ana@example.ro");  // the form stays as typed
    EXPECT_TRUE(screen->routed_to.empty());
    EXPECT_FALSE(Session::instance().is_logged_in());
  }
  EXPECT_EQ(connects, 0);
  // Switching tabs empties the error line.
  screen->set_register_mode(true);
  EXPECT_EQ(screen->error_line().text(), "");
}

TEST_F(LoginTest, AnAnswerAfterTheScreenWentIsDropped) {
  open();
  fill("ana@example.ro", "password1");
  screen->submit();
  // The frame after this frees the login screen, so the answer below arrives with nobody left to
  // take it.
  tree.change_scene(std::make_unique<eng::Node>("other"));
  frames(1);
  calls.answer(0, reply(200, {{"token", "t"}, {"user", json::object()}}));
  frames(2);
  EXPECT_FALSE(Session::instance().is_logged_in());
  EXPECT_EQ(connects, 0);
}

TEST_F(LoginTest, NoticeAndDeveloperArguments) {
  // The static notice is used once: opening the screen shows it and empties it, so a later visit
  // starts without it. It is lime, as news, where errors are coral.
  LoginScreen::pending_notice = "account_deleted";
  open();
  EXPECT_EQ(screen->error_line().text(), tr("login.account_deleted"));
  EXPECT_EQ(screen->error_line().color(), UiKit::LIME);
  EXPECT_EQ(LoginScreen::pending_notice, "");
  EXPECT_TRUE(screen->google_button().disabled());

  UiKit::set_args({"tab=register", "error=rate_limited"});
  open();
  EXPECT_TRUE(screen->register_mode());
  EXPECT_EQ(screen->error_line().text(), err("rate_limited"));
  // A code with no text of its own falls back to the generic message.
  UiKit::set_args({"error=no_such_code"});
  open();
  EXPECT_EQ(screen->error_line().text(), err("generic"));
}

}  // namespace
}  // namespace zp
