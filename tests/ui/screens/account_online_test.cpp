// A new player against the real server: registers on the login screen,
// chooses a name on the username screen, and is still logged in at the next
// start.
#include <stdlib.h>

#include "account_fixture.hpp"
#include "engine/ui/widgets.hpp"
#include "net/loop.hpp"
#include "net/net.hpp"
#include "net/socket.hpp"
#include "server/test_server.hpp"
#include "ui/screens/login_screen.hpp"
#include "ui/screens/username_screen.hpp"

namespace zp {
namespace {

struct AccountOnline : test::AccountFixture {
  test::TestServer server;
  void SetUp() override {
    AccountFixture::SetUp();
    ::setenv(Net::ENV_VAR, server.base().c_str(), 1);
    Net::reset();
    Api::attach(tree);
    Socket::instance().attach(tree);
  }
  void TearDown() override {
    Socket::instance().disconnect_session();
    ::unsetenv(Net::ENV_VAR);
    Net::reset();
    AccountFixture::TearDown();
  }
  void type(UsernameScreen* s, const std::string& text) {
    s->name_field().set_text(text);
    s->name_field().text_changed.emit(text);
  }
};

TEST_F(AccountOnline, RegisterChooseANameAndComeBackLoggedIn) {
  // Someone already holds the name in other letter case.
  const std::string other = server.signup("first@example.ro");
  ASSERT_FALSE(other.empty());
  ASSERT_EQ(server.call("POST", "/api/me/username", {{"username", "Keeper_1"}}, other).status, 200);

  auto* login = show(std::make_unique<LoginScreen>());
  login->register_tab().press();
  login->email_field().set_text("  new@example.ro ");
  login->password_field().set_text("short");
  login->submit();
  EXPECT_EQ(login->error_line().text(), err("weak_password"));
  login->password_field().set_text("password1");
  login->submit();
  ASSERT_TRUE(test::run_until(tree, [&] { return !login->busy(); }, 15));
  EXPECT_EQ(login->routed_to, "username");
  ASSERT_TRUE(Session::instance().is_logged_in());
  EXPECT_TRUE(test::run_until(tree, [] { return Socket::instance().state == "online"; }, 10));

  // Registering the same address again is refused with its text.
  Session saved = Session::instance();
  auto* again = show(std::make_unique<LoginScreen>());
  again->set_register_mode(true);
  again->email_field().set_text("NEW@example.ro");
  again->password_field().set_text("password1");
  again->submit();
  ASSERT_TRUE(test::run_until(tree, [&] { return !again->busy(); }, 15));
  EXPECT_EQ(again->error_line().text(), err("email_taken"));
  EXPECT_EQ(Session::instance().token, saved.token);

  auto* name = show(std::make_unique<UsernameScreen>());
  type(name, "keeper_1");
  ASSERT_TRUE(test::run_until(tree, [&] { return name->status_line().text() != tr("username.checking"); }, 10));
  EXPECT_EQ(name->status_line().text(), err("username_taken"));
  type(name, "Keeper_2");
  ASSERT_TRUE(test::run_until(tree, [&] { return !name->approved().empty(); }, 10));
  name->done();
  ASSERT_TRUE(test::run_until(tree, [&] { return !name->routed_to.empty(); }, 10));
  EXPECT_EQ(name->routed_to, "tutorial");

  // The next start: the file alone logs the player in, name and all.
  Session next;
  next.path = Session::instance().path;
  next.pass_phrase = "device-test";
  ASSERT_TRUE(next.load());
  EXPECT_EQ(next.user["username"], "Keeper_2");
  EXPECT_EQ(Router::route_for(next.token, next.user), "menu");

  // A bad password on the login tab shows its text.
  Session::instance().token.clear();
  auto* bad = show(std::make_unique<LoginScreen>());
  bad->email_field().set_text("new@example.ro");
  bad->password_field().set_text("password2");
  bad->submit();
  ASSERT_TRUE(test::run_until(tree, [&] { return !bad->busy(); }, 15));
  EXPECT_EQ(bad->error_line().text(), err("bad_credentials"));
}

}  // namespace
}  // namespace zp
