/*
 * Runs the main menu without a server, replacing its requests, socket state, logout, reconnect and
 * link opening with functions that record into the fixture. A test sets up the session and the
 * hand-over values, opens the menu, presses something or answers a waiting request, and reads the
 * notice, badge or recorded route. Answers take effect in the frames run after them. Several tests
 * open the menu twice to see what it remembers through settings, breadcrumbs or the session. The
 * hand-overs, version gate and socket are shared by the process, so values set there last beyond
 * one menu.
 */
#include "ui/screens/main_menu.hpp"

#include "account_fixture.hpp"
#include "diag/crumbs.hpp"
#include "engine/ui/widgets.hpp"
#include "net/version_gate.hpp"
#include "ui/nav/handover.hpp"
#include "ui/rank/rank.hpp"
#include "lobby/lobby.hpp"
#include "net/socket.hpp"

namespace zp {
namespace {

using nlohmann::json;
using test::reply;

// The socket string is read through a callback at the time of use, so a test can change it while
// the menu is open.
struct MenuTest : test::AccountFixture {
  test::FakeCalls me, friends;
  std::string socket = "offline";
  int logouts = 0, reconnects = 0;
  std::vector<std::string> urls;
  MainMenu* menu = nullptr;

  void SetUp() override {
    AccountFixture::SetUp();
    // Reset both before and after, so a version answer from one test cannot put a banner in
    // another.
    VersionGate::reset();
    MatchHandOver::level = "medium";
  }
  void TearDown() override {
    VersionGate::reset();
    AccountFixture::TearDown();
  }
  // Fills the session in memory only. Call it before open(), because the menu sends its two
  // requests on opening and only when there is a login.
  void login(json user) {
    Session::instance().token = "tok";
    Session::instance().user = std::move(user);
  }
  // The functions are put in before show(), since opening the menu may already call them. They
  // hold this fixture, which outlives the menu.
  void open() {
    auto m = std::make_unique<MainMenu>();
    m->me_call = [this] { return me.make("me"); };
    m->friends_call = [this] { return friends.make("friends"); };
    m->logout_call = [this] { ++logouts; };
    m->socket_state = [this] { return socket; };
    m->reconnect = [this] { ++reconnects; };
    m->open_url = [this](const std::string& u) { urls.push_back(u); };
    menu = show(std::move(m));
  }
};

// An unknown level reads as medium. The badge shows numbers up to 99 as they are, so 100 is the
// first to become "99+".
TEST(MainMenuText, LevelsAndBadge) {
  EXPECT_EQ(MainMenu::level_text("easy"), "menu.level_easy");
  EXPECT_EQ(MainMenu::level_text("hard"), "menu.level_hard");
  EXPECT_EQ(MainMenu::level_text("medium"), "menu.level_medium");
  EXPECT_EQ(MainMenu::level_text("whatever"), "menu.level_medium");
  EXPECT_EQ(MainMenu::badge_text(7), "7");
  EXPECT_EQ(MainMenu::badge_text(99), "99");
  EXPECT_EQ(MainMenu::badge_text(100), "99+");
}

TEST(MainMenuText, NamesInCapitalsWithTheirDiacritics) {
  EXPECT_EQ(MainMenu::upper("ionuț_bălan"), "IONUȚ_BĂLAN");
  // Covers both ways of writing the Romanian letters, with a comma below and with a cedilla; each
  // keeps its own form in capitals.
  EXPECT_EQ(MainMenu::upper("ștefan îşi âţ"), "ȘTEFAN ÎŞI ÂŢ");
  EXPECT_EQ(MainMenu::upper("Łukasz Müller 99"), "ŁUKASZ MÜLLER 99");
  EXPECT_EQ(MainMenu::upper("ΩMEGA"), "ΩMEGA");  // outside the table: as it is
}

TEST_F(MenuTest, ProfileCardShowsTheUserAndDefaults) {
  login({{"username", "ana"}, {"elo", 1240}, {"kit", {{"flag", "RO"}}}});
  open();
  EXPECT_EQ(menu->name_text(), "ANA");
  EXPECT_EQ(menu->elo_text(), "1240");
  EXPECT_EQ(menu->rank_text(), Tr::instance().t("rank.gold"));
  EXPECT_EQ(menu->rank_color(), Rank::color_for(1240));
  tree.change_scene(nullptr);
  // No elo: 1000 and its tier; no username: an empty name.
  Session::instance().user = json::object();
  open();
  EXPECT_EQ(menu->name_text(), "");
  EXPECT_EQ(menu->elo_text(), "1000");
  EXPECT_EQ(menu->rank_text(), Tr::instance().t("rank.silver"));
}

TEST_F(MenuTest, RefreshStoresTheUserAndCountsRequests) {
  login({{"username", "ana"}, {"elo", 1000}});
  open();
  ASSERT_EQ(me.calls.size(), 1u);
  ASSERT_EQ(friends.calls.size(), 1u);
  me.answer(0, reply(200, {{"user", {{"username", "ana"}, {"elo", 1333}}}}));
  // The badge counts the entries of the incoming list, here seven; what the entries hold plays no
  // part.
  friends.answer(0, reply(200, {{"incoming", json::array({1, 2, 3, 4, 5, 6, 7})}}));
  frames(2);
  EXPECT_EQ(menu->elo_text(), "1333");
  // The fresh user replaces the stored one, while the token must survive the refresh.
  EXPECT_EQ(Session::instance().user["elo"], 1333);
  EXPECT_EQ(Session::instance().token, "tok");
  EXPECT_TRUE(menu->badge_visible());
  EXPECT_EQ(menu->badge_label(), "7");
}

TEST_F(MenuTest, RefreshFailuresAreSilentAnd401LosesTheSession) {
  login({{"username", "ana"}, {"elo", 1100}});
  open();
  friends.answer(0, ApiResponse::network());
  // A server error keeps the last known rating on the card and the user logged in; only the 401
  // further down ends the session.
  me.answer(0, reply(500, {{"error", "generic"}}));
  frames(2);
  EXPECT_EQ(menu->elo_text(), "1100");
  EXPECT_FALSE(menu->badge_visible());
  EXPECT_TRUE(Session::instance().is_logged_in());
  tree.change_scene(nullptr);
  open();
  // The call list runs on across both menus, so index 1 is the request of the second one.
  me.answer(1, reply(401, {{"error", "unauthorized"}}));
  frames(2);
  EXPECT_EQ(menu->routed_to, "login");
  EXPECT_FALSE(Session::instance().is_logged_in());
}

TEST_F(MenuTest, AnswerAfterLeavingIsDropped) {
  login({{"username", "ana"}});
  open();
  tree.change_scene(nullptr);
  // This frame frees the menu before the answer comes. Had the 401 still been handled, the session
  // would be gone.
  frames(1);
  me.answer(0, reply(401));
  frames(2);
  EXPECT_TRUE(Session::instance().is_logged_in());
}

TEST_F(MenuTest, NoRequestsWhenLoggedOut) {
  open();
  EXPECT_TRUE(me.calls.empty());
  EXPECT_TRUE(friends.calls.empty());
}

TEST_F(MenuTest, Badge) {
  open();
  menu->set_badge(0);
  EXPECT_FALSE(menu->badge_visible());
  menu->set_badge(7);
  EXPECT_TRUE(menu->badge_visible());
  EXPECT_EQ(menu->badge_label(), "7");
  // Only the label is capped; the count itself stays 100.
  menu->set_badge(100);
  EXPECT_EQ(menu->badge_label(), "99+");
  EXPECT_EQ(menu->badge_count(), 100);
}

TEST_F(MenuTest, OnlineActionsNeedTheSocket) {
  open();
  struct Case {
    const char* state;
    MainMenu::Notice notice;
    const char* routed;
  } cases[] = {
      {"connecting", MainMenu::Notice::Offline, ""},
      {"offline", MainMenu::Notice::Offline, ""},
      {"replaced", MainMenu::Notice::Replaced, ""},
      {"online", MainMenu::Notice::Hidden, "search"},
  };
  for (const auto& c : cases) {
    // Each case starts with no notice and no route, so nothing left from the one before can
    // satisfy the checks.
    menu->stay();
    menu->routed_to.clear();
    socket = c.state;
    menu->press_quick_play();
    EXPECT_EQ(menu->notice(), c.notice) << c.state;
    EXPECT_EQ(menu->routed_to, c.routed) << c.state;
  }
  // Friends goes through the same gate as quick play. The offline notice offers training instead,
  // which needs no connection, so its button leads straight to the match.
  socket = "connecting";
  menu->press_friends();
  EXPECT_EQ(menu->notice_text().text(), tr("menu.offline_hint"));
  EXPECT_EQ(menu->notice_action().text(), tr("menu.train"));
  EXPECT_FALSE(menu->stay_button().visible());
  EXPECT_FALSE(menu->brand_visible());
  menu->notice_action().press();
  EXPECT_EQ(menu->routed_to, "match");
  socket = "replaced";
  menu->press_friends();
  EXPECT_EQ(menu->notice_text().text(), tr("menu.replaced"));
  // The same button now has another job: for a replaced connection it reconnects rather than
  // starting training.
  menu->notice_action().press();
  EXPECT_EQ(reconnects, 1);
  socket = "online";
  menu->press_friends();
  EXPECT_EQ(menu->routed_to, "room");
}

TEST_F(MenuTest, ConnectionChangesDriveTheNotice) {
  open();
  // A quit question already on screen is not overwritten when the connection starts again, but
  // coming online clears whatever notice is up, this one included.
  menu->ask_quit();
  menu->lobby()->on_state("connecting");
  EXPECT_EQ(menu->notice(), MainMenu::Notice::Quit);
  menu->lobby()->on_state("online");
  EXPECT_EQ(menu->notice(), MainMenu::Notice::Hidden);
  EXPECT_FALSE(menu->quit_asked());
  EXPECT_TRUE(menu->brand_visible());
  // The state callback and the close code are set before on_state runs, so the menu finds them in
  // agreement with the state it is told.
  socket = "replaced";
  Socket::instance().last_close_code = 4000;
  menu->lobby()->on_state("replaced");
  EXPECT_EQ(menu->notice(), MainMenu::Notice::Replaced);
}

TEST_F(MenuTest, LobbyRunsTheLostSessionAction) {
  login({{"username", "ana"}});
  open();
  // Going offline with this code makes the lobby end the session. The code is put back to 0
  // afterwards because the socket is shared.
  Socket::instance().last_close_code = 4401;
  menu->lobby()->on_state("offline");
  EXPECT_FALSE(Session::instance().is_logged_in());
  Socket::instance().last_close_code = 0;
}

// Back undoes one layer at a time: first the dropdown, then it asks about quitting, and a further
// back means stay. Only the notice's own button asks to quit.
TEST_F(MenuTest, BackClosesDropdownThenAsksThenStaysThenQuits) {
  open();
  menu->toggle_profile_menu();
  EXPECT_TRUE(menu->dropdown_open());
  EXPECT_FALSE(menu->brand_visible());
  menu->go_back();
  EXPECT_FALSE(menu->dropdown_open());
  EXPECT_EQ(menu->notice(), MainMenu::Notice::Hidden);
  menu->go_back();
  EXPECT_EQ(menu->notice(), MainMenu::Notice::Quit);
  EXPECT_TRUE(menu->stay_button().visible());
  menu->go_back();
  EXPECT_EQ(menu->notice(), MainMenu::Notice::Hidden);
  EXPECT_FALSE(menu->quit_requested);
  menu->go_back();
  menu->notice_action().press();
  EXPECT_TRUE(menu->quit_requested);
  EXPECT_EQ(quits, 0);  // navigation off: recorded, the app goes on
}

TEST_F(MenuTest, RoutesAndHandOvers) {
  open();
  // Leftovers from another screen are planted first, to show that the press overwrites both: an
  // empty name and a return to the menu.
  StatsHandOver::username = "someone";
  StatsHandOver::return_to = "friends";
  menu->press_stats();
  EXPECT_EQ(menu->routed_to, "stats");
  EXPECT_EQ(StatsHandOver::username, "");
  EXPECT_EQ(StatsHandOver::return_to, "menu");
  TutorialHandOver::return_to = "settings";
  menu->press_how_to_play();
  EXPECT_EQ(menu->routed_to, "tutorial");
  EXPECT_EQ(TutorialHandOver::return_to, "menu");
  // The card is pressed through its inner button, found by name; the cast gives null if that child
  // is missing or of another type.
  auto* card_hit = dynamic_cast<eng::Button*>(menu->profile_card().find_child("profile_hit"));
  ASSERT_NE(card_hit, nullptr);
  card_hit->press();
  EXPECT_EQ(menu->routed_to, "profile");
  // Each name differs from the route recorded just before it, so a press that did nothing would
  // fail its check.
  const std::pair<std::function<void()>, const char*> routes[] = {
      {[this] { menu->press_leaderboard(); }, "leaderboard"},
      {[this] { menu->press_friend_list(); }, "friends"},
      {[this] { menu->press_profile(); }, "profile"},
      {[this] { menu->press_settings(); }, "settings"}};
  for (const auto& [press, name] : routes) {
    press();
    EXPECT_EQ(menu->routed_to, name);
  }
}

TEST_F(MenuTest, LevelChipsAndTraining) {
  MatchHandOver::level = "hard";
  int cleared = 0;
  // The hook holds a reference to a local counter, so it must be emptied before the test returns.
  MatchHandOver::clear_pending_controller = [&] { ++cleared; };
  open();
  EXPECT_TRUE(menu->level_chip(2).selected());
  EXPECT_FALSE(menu->level_chip(1).selected());
  // Chips run from easy at 0 through medium to hard at 2. A press writes the level to the
  // hand-over at once, without waiting for a match to start.
  menu->level_chip(0).press();
  EXPECT_EQ(MatchHandOver::level, "easy");
  EXPECT_TRUE(menu->level_chip(0).selected());
  EXPECT_FALSE(menu->level_chip(2).selected());
  menu->start_training();
  EXPECT_EQ(menu->routed_to, "match");
  // Training drops any controller waiting from an online match, which the match screen could
  // otherwise pick up.
  EXPECT_EQ(cleared, 1);
  // The mark is left open on purpose here: until something finishes the breadcrumbs, they name the
  // last step reached.
  EXPECT_EQ(Crumbs::crashed_at(), "menu:play_pressed");
  MatchHandOver::clear_pending_controller = nullptr;
}

TEST_F(MenuTest, CrashReportIsShownOnce) {
  // Breadcrumbs begun and never finished look like a crash. The first menu shows them and uses
  // them up, so the second has nothing to report.
  Crumbs::begin("pitch:stage");
  open();
  ASSERT_TRUE(menu->has_crash_report());
  EXPECT_NE(menu->crash_text().find("pitch:stage"), std::string::npos);
  tree.change_scene(nullptr);
  open();
  EXPECT_FALSE(menu->has_crash_report());
}

// A screen that closes its breadcrumbs as it leaves, as the tutorial does when skipped.
struct ClosesCrumbsOnExit : eng::Node {
  void on_exit_tree() override { Crumbs::finish(); }
};

TEST_F(MenuTest, NoCrashReportForTheScreenItReplaces) {
  Crumbs::begin("tutorial:ready");
  Crumbs::mark("drawn:all");
  tree.change_scene(std::make_unique<ClosesCrumbsOnExit>());
  // The old screen has to leave, and finish its breadcrumbs, before the menu looks at them. In the
  // other order the menu would report the screen it replaces as a crash.
  open();
  EXPECT_FALSE(menu->has_crash_report());
  EXPECT_EQ(Crumbs::crashed_at(), "");
}

TEST_F(MenuTest, BannerLaterStaysAwayUntilANewerCode) {
  // Points the gate at a file written here, so the installed code is 5 whatever the build says.
  VersionGate::version_path_override = (dir / "version.cfg").string();
  {
    std::FILE* f = std::fopen(VersionGate::version_path_override.c_str(), "w");
    std::fputs("[version]\ncode = 5\nname = \"1.0.5\"\n", f);
    std::fclose(f);
  }
  // The installed 5 meets the minimum of 1 but is behind the latest 7, so the update is offered
  // and not forced.
  VersionGate::apply({{"min_code", 1}, {"latest_code", 7}, {"latest_name", "1.0.7"}, {"url", "https://x.example/dl"}});
  open();
  ASSERT_TRUE(menu->has_banner());
  EXPECT_EQ(menu->banner_text(), tr("update.banner", {{"v", "1.0.7"}}));
  menu->banner_get()->press();
  EXPECT_EQ(urls, std::vector<std::string>{"https://x.example/dl"});
  menu->banner_later()->press();
  frames(1);
  EXPECT_FALSE(menu->has_banner());
  // The dismissed code is kept in the settings, not in the menu. That hides 7 from the next menu
  // too, while 8 is newer and brings the banner back.
  EXPECT_EQ(settings->dismissed_update(), 7);
  tree.change_scene(nullptr);
  open();
  EXPECT_FALSE(menu->has_banner());
  tree.change_scene(nullptr);
  // With an empty name there is no version to print, so the banner uses its generic text.
  VersionGate::apply({{"min_code", 1}, {"latest_code", 8}, {"latest_name", ""}});
  open();
  ASSERT_TRUE(menu->has_banner());
  EXPECT_EQ(menu->banner_text(), tr("update.banner_generic"));
  VersionGate::version_path_override.clear();
}

TEST_F(MenuTest, LogoutSendsTheRequestBeforeClearing) {
  login({{"username", "ana"}});
  bool had_token = false;
  open();
  // The request needs the token, so the session may be cleared only after this call. The hook can
  // be swapped with the menu already open because it is used only at logout.
  menu->logout_call = [&] { had_token = Session::instance().is_logged_in(); };
  menu->logout();
  EXPECT_TRUE(had_token);
  EXPECT_FALSE(Session::instance().is_logged_in());
  EXPECT_EQ(menu->routed_to, "login");
}

TEST_F(MenuTest, DeveloperArguments) {
  // The profile argument splits at the colon into name and rating, which fills the card with
  // nobody logged in. The rank follows from the rating, so 1520 shows as legend.
  UiKit::set_args({"profile=Ana:1520", "flag=RO", "badge=3", "quit=1", "dropdown=1"});
  open();
  EXPECT_EQ(menu->name_text(), "ANA");
  EXPECT_EQ(menu->elo_text(), "1520");
  EXPECT_EQ(menu->rank_text(), tr("rank.legend"));
  EXPECT_EQ(menu->badge_label(), "3");
  EXPECT_EQ(menu->notice(), MainMenu::Notice::Quit);
  EXPECT_TRUE(menu->dropdown_open());
}

}  // namespace
}  // namespace zp
