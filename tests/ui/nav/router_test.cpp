/*
 * Tests the router in two layers. The RouterRules tests call its pure functions and tables with
 * plain arguments: which screen follows from a session, a blocked build, a pending code or a
 * closed connection. The RouterNav tests drive a real scene tree, where go(), back() and the end
 * of a session act through the hooks that the fixture fills with counters and flags. A target
 * passes the version gate first and the link redirect second, and then the screen is shown.
 */
#include "ui/nav/router.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "nav_fixture.hpp"
#include "settings/settings.hpp"

namespace zp {
namespace {

using json = nlohmann::json;

TEST(RouterRules, RouteForAndLanding) {
  // Without a token the user data does not matter. With one, a username that is missing, null or
  // empty leads to the username screen.
  EXPECT_EQ(Router::route_for("", json{{"username", "ana"}}), "login");
  EXPECT_EQ(Router::route_for("t", json::object()), "username");
  EXPECT_EQ(Router::route_for("t", json{{"username", nullptr}}), "username");
  EXPECT_EQ(Router::route_for("t", json{{"username", ""}}), "username");
  EXPECT_EQ(Router::route_for("t", json{{"username", "ana"}}), "menu");

  // The tutorial replaces just the menu; login and username are kept even when it has not been
  // done.
  EXPECT_EQ(Router::landing_for("menu", false), "tutorial");
  EXPECT_EQ(Router::landing_for("menu", true), "menu");
  EXPECT_EQ(Router::landing_for("login", false), "login");
  EXPECT_EQ(Router::landing_for("username", false), "username");
}

TEST(RouterRules, GateAndRedirect) {
  struct Case {
    const char* name;
    bool blocked;
    // A blocked build is sent to the update screen except from match, tutorial and update itself.
    const char* out;
  } gates[] = {{"settings", true, "update"},   {"menu", true, "update"},   {"match", true, "match"},
               {"tutorial", true, "tutorial"}, {"update", true, "update"}, {"settings", false, "settings"}};
  for (const auto& c : gates) EXPECT_EQ(Router::gate(c.name, c.blocked), c.out) << c.name;
  // A pending code changes the menu alone, so a link does not pull the user out of another screen.
  EXPECT_EQ(Router::redirect("menu", "ABC234"), "room");
  EXPECT_EQ(Router::redirect("menu", ""), "menu");
  EXPECT_EQ(Router::redirect("friends", "ABC234"), "friends");
}

TEST(RouterRules, ConnectionEnds) {
  // Status and close code must both fit: 4401 while still connecting is not a lost session, and
  // 4426 needs the "outdated" status.
  EXPECT_TRUE(Router::is_session_lost("offline", 4401));
  EXPECT_FALSE(Router::is_session_lost("offline", 4426));
  EXPECT_FALSE(Router::is_session_lost("connecting", 4401));
  EXPECT_TRUE(Router::is_outdated("outdated", 4426));
  EXPECT_FALSE(Router::is_outdated("offline", 4426));
  EXPECT_FALSE(Router::is_outdated("outdated", 4401));
}

TEST(RouterRules, ScreenAndBackTables) {
  // Walks the whole table, so a new screen is covered at once: its path must lead back to its
  // name, and its back action is "screen" unless it is one of the two that quit.
  for (const auto& e : Router::SCENES) {
    EXPECT_EQ(Router::screen_of(Router::scene_path(e.name)), e.name);
    const bool quits = e.name == "login" || e.name == "update";
    EXPECT_EQ(Router::back_action(e.name), quits ? "quit" : "screen") << e.name;
  }
  EXPECT_EQ(Router::scene_path("menu"), "scenes/ui/main_menu");
  // The boot scene is not in the table: both lookups give an empty string, and back is ignored
  // there.
  EXPECT_EQ(Router::scene_path("boot"), "");
  EXPECT_EQ(Router::screen_of("scenes/boot/boot"), "");
  EXPECT_EQ(Router::back_action(""), "ignore");
  EXPECT_EQ(Router::back_action("boot"), "ignore");
}

using RouterNav = test::NavFixture;

TEST_F(RouterNav, ResolveAppliesTheGateBeforeTheLink) {
  EXPECT_EQ(Router::resolve("menu"), "menu");
  pending_code = "ABC234";
  EXPECT_EQ(Router::resolve("menu"), "room");
  // The code is still pending here, which shows that the gate overrides the link.
  blocked = true;
  EXPECT_EQ(Router::resolve("menu"), "update");  // the gate's answer is final
  EXPECT_EQ(Router::resolve("tutorial"), "tutorial");
}

TEST_F(RouterNav, GoShowsTheResolvedScreen) {
  Router::go("settings");
  EXPECT_EQ(shown(), "settings");
  blocked = true;
  Router::go("settings");
  EXPECT_EQ(shown(), "update");
  Router::go("match");             // offline play stays open to a blocked build
  EXPECT_TRUE(wait_for("match"));  // behind the card, loaded in the background
  // An unknown name leaves the current screen standing.
  Router::go("nowhere");
  EXPECT_EQ(shown(), "match");
}

TEST_F(RouterNav, BackFollowsTheBackTable) {
  // A scene whose name is outside the table, so shown() is "" and back must not quit.
  auto boot = std::make_unique<Screen>("scenes/boot/boot");
  tree.change_scene(std::move(boot));
  Router::back();
  EXPECT_EQ(quits, 0);
  EXPECT_EQ(shown(), "");

  // show_now() places the scene directly, so each back() starts from a known screen whatever the
  // gate or the loader would do.
  show_now("login");
  Router::back();
  EXPECT_EQ(quits, 1);
  show_now("update");
  Router::back();
  EXPECT_EQ(quits, 2);

  show_now("friends");  // the stand-in's go_back goes to the menu
  Router::back();
  EXPECT_EQ(shown(), "menu");
  EXPECT_EQ(quits, 2);

  tree.change_scene(nullptr);
  Router::back();  // no scene: nothing
  EXPECT_EQ(quits, 2);
}

TEST_F(RouterNav, SessionInvalidClearsTheSessionAndShowsLogin) {
  Session& s = Session::instance();
  // A login also writes the session file, and the assertion below makes sure of it; otherwise its
  // absence at the end would prove nothing.
  s.set_login("tok", nlohmann::json{{"username", "ana"}});
  ASSERT_TRUE(std::filesystem::exists(s.path));
  show_now("menu");
  // One call drops the socket, clears the token and the user, deletes the file and shows the login
  // screen.
  Router::session_invalid();
  EXPECT_EQ(disconnects, 1);
  EXPECT_FALSE(s.is_logged_in());
  EXPECT_TRUE(s.user.empty());
  EXPECT_FALSE(std::filesystem::exists(s.path));
  EXPECT_EQ(shown(), "login");
}

TEST_F(RouterNav, OutdatedBlocksAndShowsUpdate) {
  show_now("menu");
  Router::outdated();
  EXPECT_EQ(disconnects, 1);
  // The fixture's hook also sets blocked, which is why the later go("menu") still ends at the
  // update screen.
  EXPECT_EQ(force_blocks, 1);
  EXPECT_EQ(shown(), "update");
  Router::go("menu");
  EXPECT_EQ(shown(), "update");
}

TEST_F(RouterNav, ScreensRouteOnlyWhileNavigateIsOn) {
  // The using declaration makes route() callable from the test.
  struct Probe : Screen {
    using Screen::route;
  };
  show_now("menu");
  Probe p;
  p.navigate = false;
  p.route("settings");
  // With navigate off the target is recorded in routed_to and the tree is left alone, so a
  // screen's choice can be tested without leaving it.
  EXPECT_EQ(p.routed_to, "settings");
  EXPECT_EQ(shown(), "menu");
  p.navigate = true;
  p.route("stats");
  EXPECT_EQ(shown(), "stats");
}

TEST_F(RouterNav, RouteUsesTheSessionAndLandingTheTutorialSetting) {
  Session& s = Session::instance();
  // The fields are set directly, so no session file is involved; route() reads them from the
  // shared instance on each call.
  s.token.clear();
  EXPECT_EQ(Router::route(), "login");
  s.token = "tok";
  s.user = nlohmann::json{{"username", "ana"}};
  EXPECT_EQ(Router::route(), "menu");
  // The settings file lies in the fixture's temporary folder, so tutorial_done starts out unset
  // and landing() gives the tutorial.
  Settings settings("en", (dir / "settings.cfg").string());
  Settings::set_instance(&settings);
  EXPECT_EQ(Router::landing(), "tutorial");
  settings.set_value("tutorial_done", true);
  EXPECT_EQ(Router::landing(), "menu");
  // The instance points at a local object and must be cleared before that goes out of scope.
  Settings::set_instance(nullptr);
}

}  // namespace
}  // namespace zp
