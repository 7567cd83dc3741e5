// The lobby every socket-aware screen owns, as the screens use it: messages
// and state changes arrive through the process-wide socket, the challenge
// popup goes over the screens that allow it, and the app-wide close codes
// act on every one of them.
#include <functional>

#include "account_fixture.hpp"
#include "engine/ui/widgets.hpp"
#include "lobby/lobby.hpp"
#include "match/scene/match_scene.hpp"
#include "match/online/net_match_controller.hpp"
#include "net/socket.hpp"
#include "ui/challenge/challenge_popup_view.hpp"
#include "ui/challenge/lobby_host.hpp"
#include "ui/screens/main_menu.hpp"
#include "ui/screens/search_screen.hpp"
#include "ui/screens/settings_screen.hpp"

namespace zp {
namespace {

using nlohmann::json;

// Gives null when the screen has no child named "lobby" or that child is of another type. Most
// callers use the result unchecked, so they must have opened a lobby screen first.
LobbyHost* host_of(eng::Node& screen) { return dynamic_cast<LobbyHost*>(screen.find_child("lobby")); }

// Every text the popup view shows, one string.
void collect_text(const eng::Node& n, std::string& out) {
  // Each text ends in "|", so the words of two neighbours cannot run together into a false match.
  // Visibility is asked of the node itself only: the children of a hidden one are still visited.
  if (auto* l = dynamic_cast<const eng::Label*>(&n)) {
    const auto* c = dynamic_cast<const eng::Control*>(&n);
    if (c && c->visible()) out += l->text() + "|";
  }
  if (auto* b = dynamic_cast<const eng::Button*>(&n)) {
    if (b->visible()) out += b->text() + "|";
  }
  for (const auto& ch : n.children()) collect_text(*ch, out);
}

struct LobbyScreens : test::AccountFixture {
  Screen* screen = nullptr;
  int blocks = 0, disconnects = 0;

  void SetUp() override {
    AccountFixture::SetUp();
    Session::instance().token = "tok";
    Session::instance().user = {{"username", "ana"}};
    // Both hooks only count. A test can then see which action a close code set off, while the
    // socket keeps the state the test gave it.
    Router::hooks().force_block = [this] { ++blocks; };
    Router::hooks().disconnect_socket = [this] { ++disconnects; };
  }
  void TearDown() override {
    // The socket outlives the fixture, so its code and state are put back for the next test.
    Socket::instance().last_close_code = 0;
    Socket::instance().state = "offline";
    MatchScene::pending_controller.reset();
    AccountFixture::TearDown();
  }
  // Any name other than "menu" and "settings" opens the search screen. The screen pointer belongs
  // to the tree and is replaced by the next open().
  void open(const std::string& which) {
    if (which == "menu") screen = show(std::make_unique<MainMenu>());
    else if (which == "settings") screen = show(std::make_unique<SettingsScreen>());
    else screen = show(std::make_unique<SearchScreen>());
  }
  static void from_server(const json& msg) { Socket::instance().message.emit(msg); }
  static void socket_becomes(const std::string& state, int code) {
    // Code and state are stored before the signal goes out, so a listener that reads the socket
    // while handling it finds the new values.
    Socket::instance().last_close_code = code;
    Socket::instance().state = state;
    Socket::instance().state_changed.emit(state);
  }
  // Empty when no popup is up. The screen must have a popup layer, which the search screen does
  // not.
  std::string popup_text() {
    eng::Control* v = host_of(*screen)->popup_layer()->view();
    std::string s;
    if (v) collect_text(*v, s);
    return s;
  }
};

// The parameter is the name passed to open(). These tests run on the menu and the settings, the
// screens here that show the popup.
class PopupScreens : public LobbyScreens, public ::testing::WithParamInterface<const char*> {};

TEST_P(PopupScreens, AChallengeShowsThePopupWhichCountsDownAndTheBackKeyClosesFirst) {
  open(GetParam());
  LobbyHost* host = host_of(*screen);
  ASSERT_NE(host, nullptr);
  ASSERT_NE(host->popup_layer(), nullptr);
  EXPECT_EQ(host->popup_layer()->view(), nullptr);

  from_server({{"t", "challenge"}, {"from", "Ionut"}, {"code", "K7XQ2M"}});
  ASSERT_NE(host->popup_layer()->view(), nullptr);
  EXPECT_TRUE(host->popup_layer()->view()->visible());
  EXPECT_NE(popup_text().find("Ionut"), std::string::npos) << popup_text();
  EXPECT_NE(popup_text().find(tr("challenge.expires", {{"s", 60}})), std::string::npos) << popup_text();
  // The screen's frames tick it: whole seconds shown, rounded up.
  frames(90);  // 1.5 s
  // 60 less 1.5 leaves 58.5 seconds, which rounds up to 59.
  EXPECT_NE(popup_text().find(tr("challenge.expires", {{"s", 59}})), std::string::npos) << popup_text();

  // Back closes the popup and does nothing else.
  screen->go_back();
  // One frame passes before the layer is asked whether its view is gone.
  frames(1);
  EXPECT_EQ(host->popup_layer()->view(), nullptr);
  EXPECT_FALSE(host->lobby().popup_visible());
  EXPECT_EQ(screen->routed_to, "");
  // Only the menu has a quit question, which a back key that went past the popup would have
  // opened.
  if (auto* menu = dynamic_cast<MainMenu*>(screen)) {
    EXPECT_FALSE(menu->quit_asked());
  }

  // An offer lapses by itself after a minute.
  from_server({{"t", "challenge"}, {"from", "Ionut"}, {"code", "K7XQ2M"}});
  // 61 seconds at 60 frames each, one second more than the offer lasts.
  frames(60 * 61);
  EXPECT_FALSE(host->lobby().popup_visible());
  EXPECT_EQ(host->popup_layer()->view(), nullptr);
}

TEST_P(PopupScreens, AcceptingWithTheSocketDownShowsOfflineAndOnlyCloses) {
  open(GetParam());
  from_server({{"t", "challenge"}, {"from", "Ionut"}, {"code", "K7XQ2M"}});
  LobbyHost* host = host_of(*screen);
  // The socket is offline, so accepting returns false. The join still counts as the last type
  // sent, which shows that it was tried.
  EXPECT_FALSE(host->lobby().accept_challenge());
  EXPECT_EQ(host->lobby().last_sent_type(), "room_join");
  frames(1);
  const std::string shown = popup_text();
  EXPECT_NE(shown.find(Tr::instance().err("offline")), std::string::npos) << shown;
  EXPECT_NE(shown.find(tr("challenge.close")), std::string::npos) << shown;
  // The failed popup offers closing in place of accepting.
  EXPECT_EQ(shown.find(tr("challenge.accept")), std::string::npos) << shown;
  // A failed popup never lapses.
  frames(60 * 61);
  EXPECT_TRUE(host->lobby().popup_visible());
}

TEST_P(PopupScreens, AMatchStartRoutesToTheMatchWithTheControllerHandedOver) {
  open(GetParam());
  from_server({{"t", "challenge"}, {"from", "Ionut"}, {"code", "K7XQ2M"}});
  from_server(
      {{"t", "match_start"}, {"you", "B"}, {"first", "A"}, {"kind", "room"}, {"opponent", {{"username", "Ionut"}}}});
  Lobby& lobby = host_of(*screen)->lobby();
  // One match_start closes the popup, marks the lobby as entering and leaves the new controller in
  // the static slot. Lobby and slot hold the same object, so later messages fed through the lobby
  // are there when the match screen picks it up.
  EXPECT_TRUE(lobby.is_entering());
  EXPECT_EQ(lobby.routed_to, "match");
  EXPECT_FALSE(lobby.popup_visible());
  ASSERT_NE(MatchScene::pending_controller, nullptr);
  EXPECT_EQ(MatchScene::pending_controller, lobby.entering_controller());
  EXPECT_EQ(MatchScene::elo_before, -1);
  // What comes before the match screen takes over goes to the same controller.
  from_server({{"t", "kick_start"}, {"kick", 0}, {"role", "keeper"}, {"deadline", 7000}, {"serverNow", 1000}});
  EXPECT_EQ(lobby.entering_controller()->state().kick_index, 0);
  EXPECT_EQ(lobby.entering_controller()->state().human_role, Role::Keeper);
}

INSTANTIATE_TEST_SUITE_P(Screens, PopupScreens, ::testing::Values("menu", "settings"));

// Runs on the search screen as well, because the close codes act with or without a popup layer.
class AnyLobbyScreen : public LobbyScreens, public ::testing::WithParamInterface<const char*> {};

TEST_P(AnyLobbyScreen, ABadTokenEndsTheSessionAndAnOutdatedBuildBlocks) {
  open(GetParam());
  socket_becomes("outdated", Socket::CLOSE_OUTDATED);
  EXPECT_EQ(blocks, 1);
  // At least one, since blocking may ask for the disconnect more than once.
  EXPECT_GE(disconnects, 1);
  EXPECT_TRUE(Session::instance().is_logged_in());

  // The real socket is disconnected by that action; here the test does it.
  Socket::instance().state = "offline";
  // State and code are both reset before the second screen opens. Left as outdated, they would
  // make it block on its first frame and spoil the count below.
  Socket::instance().last_close_code = 0;
  open(GetParam());
  socket_becomes("offline", Socket::CLOSE_BAD_TOKEN);
  EXPECT_FALSE(Session::instance().is_logged_in());
  EXPECT_EQ(blocks, 1);
}

TEST_P(AnyLobbyScreen, AScreenOpenedWhileOutdatedLeavesAtTheEndOfItsFirstFrame) {
  // The fields are set with no signal, so the screen has to look at the socket itself to notice.
  Socket::instance().state = "outdated";
  Socket::instance().last_close_code = Socket::CLOSE_OUTDATED;
  open(GetParam());  // one frame
  EXPECT_EQ(blocks, 1);
}

TEST_P(AnyLobbyScreen, AScreenThatLeftHearsNothingMore) {
  open(GetParam());
  // This reference is good only until the frame at the end frees the screen, so the checks come
  // before it.
  Lobby& lobby = host_of(*screen)->lobby();
  tree.change_scene(nullptr);  // the screen leaves the tree; freed at the end of the frame
  from_server({{"t", "match_start"}, {"kind", "quick"}});
  EXPECT_FALSE(lobby.is_entering());
  socket_becomes("offline", Socket::CLOSE_BAD_TOKEN);
  // A lobby still listening would have ended the session on this code.
  EXPECT_TRUE(Session::instance().is_logged_in());
  frames(1);
}

INSTANTIATE_TEST_SUITE_P(Screens, AnyLobbyScreen, ::testing::Values("menu", "settings", "search"));

TEST_F(LobbyScreens, TheSearchScreenShowsNoPopup) {
  open("search");
  int seen = 0;
  // The lobby still announces the challenge through its signal; this screen simply has no layer to
  // draw it on.
  host_of(*screen)->lobby().challenge.connect([&](const std::string&, const std::string&) { ++seen; });
  from_server({{"t", "challenge"}, {"from", "Ionut"}, {"code", "K7XQ2M"}});
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(host_of(*screen)->popup_layer(), nullptr);
  EXPECT_FALSE(host_of(*screen)->lobby().popup_visible());
}

TEST_F(LobbyScreens, ThePopupStaysOverTheScreenRebuiltOrGrown) {
  open("settings");
  from_server({{"t", "challenge"}, {"from", "Ionut"}, {"code", "K7XQ2M"}});
  // Changing the language makes the settings screen rebuild its children, which must not end up
  // above the popup.
  Tr::instance().set_lang("ro");
  frames(1);
  // Being the last child is what keeps the layer over the others.
  EXPECT_EQ(screen->child(screen->child_count() - 1), host_of(*screen)->popup_layer());
  EXPECT_NE(popup_text().find("Ionut"), std::string::npos);
  // Whatever a screen adds later goes under the popup.
  screen->add_child(std::make_unique<eng::Control>("added_later"));
  frames(1);
  EXPECT_EQ(screen->child(screen->child_count() - 1), host_of(*screen)->popup_layer());
}

TEST_F(LobbyScreens, TheMenuShowsAChallengeFromItsDeveloperArgument) {
  // The argument alone raises the popup as the menu opens; no server message is sent.
  UiKit::set_args({"challenge=Ionut"});
  open("menu");
  EXPECT_TRUE(host_of(*screen)->lobby().popup_visible());
  EXPECT_NE(popup_text().find("Ionut"), std::string::npos);
}

}  // namespace
}  // namespace zp
