// The room screen without a server: every view, driven by recorded server
// messages through its lobby.
#include "ui/screens/room_screen.hpp"

#include "account_fixture.hpp"
#include "build_settings/web_host.hpp"
#include "engine/ui/widgets.hpp"
#include "lobby/lobby.hpp"
#include "match/scene/match_scene.hpp"
#include "net/deep_link.hpp"
#include "net/socket.hpp"

namespace zp {
namespace {

using nlohmann::json;

// Drives the room screen with no server at all. RoomText checks the static text helpers, while
// RoomTest shows a screen whose outside effects (opened addresses, clipboard, log lines) are
// recorded in vectors. Server messages and socket states are emitted on the shared Socket, pass
// through the screen's lobby and change the view, and sent() tells what the lobby last tried to
// send in return. Several hooks and the pending link, host and match are static, so they must be
// prepared before open() where the screen takes them on opening, and cleared in TearDown.
const std::string LINK_BASE = std::string("https://") + build_settings::WEB_HOST + "/zantopellar?cod=";

// The helpers under test read their words from the shared Tr, so it is reloaded and put in English
// before each test, whatever language an earlier one left.
struct RoomText : ::testing::Test {
  void SetUp() override {
    Tr::instance().reload();
    Tr::instance().set_lang("en");
  }
};

TEST_F(RoomText, WaitingDotsCountOverTwoSecondsAndReconnectingWhileOffline) {
  // A dot is added each half second and the count starts over after two seconds: 3.6 is 1.6 into
  // its second round, which holds three full halves, so three dots. The pairs 0.49 and 0.5, and
  // 1.99 and 2.0, pin the exact steps.
  const std::pair<double, int> cases[] = {{0.0, 0}, {0.49, 0}, {0.5, 1}, {1.2, 2}, {1.99, 3}, {2.0, 0}, {3.6, 3}};
  for (auto [t, dots] : cases)
    EXPECT_EQ(RoomScreen::waiting_text("online", t), tr("room.waiting") + std::string(dots, '.')) << t;
  // Any of these states replaces the dots, whatever the time.
  for (const char* s : {"connecting", "offline", "replaced"})
    EXPECT_EQ(RoomScreen::waiting_text(s, 1.0), tr("room.reconnecting"));
}

TEST_F(RoomText, ShareTextAndWhatsappAddress) {
  const std::string link = LINK_BASE + "ABC234";
  const std::string text = RoomScreen::share_text("ABC234", link);
  EXPECT_EQ(text, tr("room.share", {{"code", "ABC234"}, {"link", link}}));
  EXPECT_NE(text.find("ABC234"), std::string::npos);
  const std::string url = RoomScreen::whatsapp_url("ABC234", link);
  EXPECT_EQ(url, std::string("https://") + build_settings::WHATSAPP_HOST + "/?text=" + Api::encode(text));
  EXPECT_EQ(url.find(' '), std::string::npos);
  EXPECT_EQ(url.find("?cod="), std::string::npos);  // the link's own "?" and "=" are escaped
}

TEST_F(RoomText, EveryRoomErrorHasItsOwnText) {
  for (std::string_view code : RoomScreen::ERROR_CODES) {
    EXPECT_EQ(RoomScreen::error_text(code), Tr::instance().err(code));
    // Err falls back to the generic text, so a listed code that equals it has no translation of
    // its own.
    EXPECT_NE(RoomScreen::error_text(code), Tr::instance().err("generic")) << code;
  }
  EXPECT_EQ(RoomScreen::error_text("weird"), Tr::instance().err("generic"));
}

struct RoomTest : test::AccountFixture {
  RoomScreen* room = nullptr;
  std::vector<std::string> opened, clipboard, logged;
  void SetUp() override {
    AccountFixture::SetUp();
    Session::instance().token = "tok";
    Session::instance().user = {{"username", "ana"}};
    DeepLink::reset_for_tests();
    // The hook is static and captures this fixture, so it must be cleared in TearDown or it would
    // point at a destroyed object.
    RoomScreen::log = [this](const std::string& l) { logged.push_back(l); };
  }
  // Undoes what lives longer than one test: the socket state, the pending match, host and link,
  // and the static hooks.
  void TearDown() override {
    Socket::instance().state = "offline";
    MatchScene::pending_controller.reset();
    RoomScreen::pending_host.reset();
    RoomScreen::share_sheet = nullptr;
    RoomScreen::log = nullptr;
    DeepLink::reset_for_tests();
    AccountFixture::TearDown();
  }
  // Puts a fresh screen up, with its hooks set before it is shown so that nothing done on entry
  // escapes the recording. A test may call it again; room then points to the newest screen, with a
  // lobby that has sent nothing.
  void open() {
    auto s = std::make_unique<RoomScreen>();
    s->open_url = [this](const std::string& u) { opened.push_back(u); };
    s->set_clipboard = [this](const std::string& t) { clipboard.push_back(t); };
    s->socket_state = [] { return Socket::instance().state; };
    room = show(std::move(s));
  }
  void type(const std::string& text) {
    room->field().set_text(text);
    room->field().text_changed.emit(text);
  }
  static void from_server(const json& msg) { Socket::instance().message.emit(msg); }
  // The state is stored before the signal goes out, so a handler that reads it back through
  // socket_state sees the new value.
  static void socket_becomes(const std::string& s) {
    Socket::instance().state = s;
    Socket::instance().state_changed.emit(s);
  }
  void created(const std::string& code) {
    from_server({{"t", "room_created"}, {"code", code}, {"link", LINK_BASE + code}});
  }
  // Names the last message the lobby was asked to send, even when the send failed for want of a
  // connection; it is empty on a new screen.
  std::string sent() const { return room->lobby()->last_sent_type(); }
  bool join_enabled() { return !room->join_button().disabled(); }
};

TEST_F(RoomTest, OpensOnTheChooseViewWithJoinDisabled) {
  open();
  EXPECT_TRUE(room->choose_visible());
  EXPECT_FALSE(room->waiting_visible());
  EXPECT_FALSE(join_enabled());
  EXPECT_EQ(room->error_line().text(), "");
  EXPECT_EQ(room->field().placeholder(), tr("room.code_hint"));
  // The limit is wider than the six characters of a code, which leaves room for separators that
  // the filter then drops.
  EXPECT_EQ(room->field().max_length(), 24);
}

TEST_F(RoomTest, TheFieldKeepsOnlyTheRoomAlphabetInCapitalsAndSixAtMost) {
  open();
  // I, O, 0 and 1 are not in the alphabet, so "IO01ab" leaves AB. Accented letters, more than one
  // byte each in UTF-8, vanish whole, and a seventh valid character is cut off.
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "ABC"},       {"a b-c.2", "ABC2"}, {"IO01ab", "AB"}, {"abc2345", "ABC234"},
      {"xyz789", "XYZ789"}, {"ăâb", "B"},        {"", ""},
  };
  for (const auto& [typed, shown] : cases) {
    type(typed);
    EXPECT_EQ(room->field_text(), shown) << typed;
    EXPECT_EQ(join_enabled(), shown.size() == 6) << typed;
  }
  type("abc23");
  // The caret must still stand at the end after the filter rewrites the text, or the next key
  // would land inside the code.
  EXPECT_EQ(room->field().caret(), 5);
}

TEST_F(RoomTest, JoiningSendsTheCleanCodeAndAFailedSendSaysOffline) {
  open();
  type("abc23");
  room->join();  // five characters: nothing
  EXPECT_EQ(sent(), "");
  type("abc234");
  room->field().submitted.emit(room->field_text());  // the Enter key
  EXPECT_EQ(sent(), "room_join");
  EXPECT_EQ(room->join_code(), "ABC234");
  // There is no connection here, so the attempt is recorded by sent() and the player sees the
  // offline text.
  EXPECT_EQ(room->error_line().text(), RoomScreen::error_text("offline"));
  EXPECT_EQ(room->error_line().style().color, UiKit::CORAL);
  // Typing again clears the error.
  type("abc23");
  EXPECT_EQ(room->error_line().text(), "");
}

TEST_F(RoomTest, CreatingShowsTheRoomLargeAndLogsItsCode) {
  open();
  room->create_button().pressed.emit();
  EXPECT_EQ(sent(), "room_create");
  EXPECT_EQ(room->error_line().text(), RoomScreen::error_text("offline"));
  // The view changes on the server's message, not on the button press, which left only the offline
  // error above.
  created("QRS789");
  EXPECT_TRUE(room->waiting_visible());
  EXPECT_FALSE(room->choose_visible());
  EXPECT_EQ(room->code_label().text(), "QRS789");
  EXPECT_EQ(room->room_link(), LINK_BASE + "QRS789");
  EXPECT_FALSE(room->challenge_line().visible());
  EXPECT_EQ(room->copy_button().text(), tr("room.copy"));
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back(), "room: code QRS789");
}

TEST_F(RoomTest, TheWaitingLineCountsDotsAndSaysReconnectingWhileDown) {
  open();
  created("QRS789");
  // The dots are drawn only while online, so the socket must be up before the clock is compared.
  socket_becomes("online");
  frames(1);
  const double t0 = room->clock();
  // Thirty frames at 60 a second move the count by one step from any starting point; after three
  // dots it wraps to none, so the text differs either way.
  frames(30);  // half a second later: one dot more
  EXPECT_EQ(room->waiting_line_text(), RoomScreen::waiting_text("online", room->clock()));
  EXPECT_NE(RoomScreen::waiting_text("online", t0), room->waiting_line_text());
  socket_becomes("connecting");
  frames(1);
  EXPECT_EQ(room->waiting_line_text(), tr("room.reconnecting"));
}

TEST_F(RoomTest, CopyPutsTheLinkOnTheClipboardWithAShortConfirmation) {
  open();
  created("QRS789");
  room->copy_button().pressed.emit();
  ASSERT_EQ(clipboard.size(), 1u);
  EXPECT_EQ(clipboard[0], LINK_BASE + "QRS789");
  EXPECT_EQ(room->copy_button().text(), tr("room.copied"));
  EXPECT_EQ(room->confirmation().text(), tr("room.copied"));
  // CONFIRM_S is in seconds and a frame is a sixtieth of one; two more frames carry the clock past
  // the end.
  frames(static_cast<int>(RoomScreen::CONFIRM_S * 60) + 2);
  EXPECT_EQ(room->confirmation().text(), "");
  // A new room labels the button afresh.
  created("XYZ789");
  EXPECT_EQ(room->copy_button().text(), tr("room.copy"));
}

TEST_F(RoomTest, ShareUsesTheShareSheetWhereOneExistsElseWhatsappAndTheClipboard) {
  open();
  created("QRS789");
  room->share_button().pressed.emit();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], RoomScreen::whatsapp_url("QRS789", LINK_BASE + "QRS789"));
  ASSERT_EQ(clipboard.size(), 1u);
  EXPECT_EQ(clipboard[0], LINK_BASE + "QRS789");
  EXPECT_EQ(room->confirmation().text(), tr("room.copied"));

  std::vector<std::string> sheets;
  // Returning true says the sheet took the text, so the WhatsApp address is not opened a second
  // time.
  RoomScreen::share_sheet = [&](const std::string& text) {
    sheets.push_back(text);
    return true;
  };
  room->share();
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0], RoomScreen::share_text("QRS789", LINK_BASE + "QRS789"));
  EXPECT_EQ(opened.size(), 1u);
}

TEST_F(RoomTest, WhileHostingOnlyExpiredIsSeenAndItBringsTheChooseViewBack) {
  open();
  created("QRS789");
  // These errors must not take the host out of a room that still stands.
  for (const char* code : {"busy", "full", "host_away"}) {
    from_server({{"t", "room_error"}, {"code", code}});
    EXPECT_TRUE(room->waiting_visible()) << code;
  }
  from_server({{"t", "room_error"}, {"code", "expired"}});
  EXPECT_TRUE(room->choose_visible());
  EXPECT_FALSE(room->waiting_visible());
  EXPECT_EQ(room->error_line().text(), RoomScreen::error_text("expired"));
  EXPECT_EQ(logged.back(), "room: error expired \"" + RoomScreen::error_text("expired") + "\"");
}

TEST_F(RoomTest, EachRoomErrorShowsItsTextInCoral) {
  open();
  for (std::string_view code : RoomScreen::ERROR_CODES) {
    from_server({{"t", "room_error"}, {"code", std::string(code)}});
    EXPECT_EQ(room->error_line().text(), RoomScreen::error_text(code));
    EXPECT_EQ(room->error_line().style().color, UiKit::CORAL);
  }
  // Errors of type "error" reach the same line as "room_error" ones.
  from_server({{"t", "error"}, {"code", "busy"}});  // a lobby error too
  EXPECT_EQ(room->error_line().text(), RoomScreen::error_text("busy"));
}

TEST_F(RoomTest, WaitingForTheHostJoinsAgainWhenBackOnlineAndAnErrorEndsIt) {
  open();
  type("abc234");
  room->join();
  from_server({{"t", "room_waiting_host"}});
  EXPECT_TRUE(room->is_waiting_host());
  EXPECT_TRUE(room->choose_visible());
  EXPECT_EQ(room->error_line().text(), tr("room.host_waiting"));
  // White, not coral, because waiting for the host is a state and not a failure.
  EXPECT_EQ(room->error_line().style().color, UiKit::WHITE);
  // The ping overwrites the last sent type, so the "room_join" seen next can only be a new one,
  // sent on coming back online.
  room->lobby()->send({{"t", "ping"}});
  socket_becomes("online");
  EXPECT_EQ(sent(), "room_join");
  from_server({{"t", "room_error"}, {"code", "expired"}});
  EXPECT_FALSE(room->is_waiting_host());
  room->lobby()->send({{"t", "ping"}});
  socket_becomes("online");
  EXPECT_EQ(sent(), "ping");  // no longer waiting: no join again
}

TEST_F(RoomTest, ALinkCodeIsTakenOnOpeningAndWhileChoosing) {
  // The link has to be kept before open(), since the screen takes the pending code as it opens.
  // Taking it empties pending(), so the same link is not offered twice.
  ASSERT_TRUE(DeepLink::keep(LINK_BASE + "abc234"));
  open();
  EXPECT_EQ(room->field_text(), "ABC234");
  EXPECT_TRUE(join_enabled());
  EXPECT_EQ(DeepLink::pending(), "");
  EXPECT_EQ(sent(), "");  // the player still presses join
  ASSERT_TRUE(DeepLink::keep(LINK_BASE + "XYZ789"));
  EXPECT_TRUE(room->offer_link_code());
  EXPECT_EQ(room->field_text(), "XYZ789");
  EXPECT_FALSE(room->offer_link_code());  // nothing pending
}

TEST_F(RoomTest, ALinkCodeWhileWaitingForTheHostLeavesThatRoomFirst) {
  open();
  type("abc234");
  room->join();
  from_server({{"t", "room_waiting_host"}});
  ASSERT_TRUE(DeepLink::keep(LINK_BASE + "XYZ789"));
  // The player is still tied to the first room, so room_leave goes out and the old code and
  // waiting text are cleared before the new code fills the field.
  EXPECT_TRUE(room->offer_link_code());
  EXPECT_EQ(sent(), "room_leave");
  EXPECT_FALSE(room->is_waiting_host());
  EXPECT_EQ(room->join_code(), "");
  EXPECT_EQ(room->error_line().text(), "");
  EXPECT_EQ(room->field_text(), "XYZ789");
}

TEST_F(RoomTest, ALinkCodeWhileHostingStaysPending) {
  open();
  created("QRS789");
  ASSERT_TRUE(DeepLink::keep(LINK_BASE + "XYZ789"));
  // False means the code was not taken: the player's own room stays open and the link remains
  // pending.
  EXPECT_FALSE(room->offer_link_code());
  EXPECT_EQ(DeepLink::pending(), "XYZ789");
  EXPECT_TRUE(room->waiting_visible());
}

TEST_F(RoomTest, ClosingAndBackLeaveTheRoomForTheMenu) {
  open();
  created("QRS789");
  room->go_back();  // the back key in the waiting view closes the room
  EXPECT_EQ(sent(), "room_leave");
  EXPECT_EQ(room->routed_to, "menu");

  // The second screen has a new lobby, so the room_leave sent above cannot be mistaken for one of
  // its own.
  open();
  room->back_link().pressed.emit();
  EXPECT_EQ(sent(), "");  // not in a room: nothing to leave
  EXPECT_EQ(room->routed_to, "menu");

  open();
  type("abc234");
  room->join();
  from_server({{"t", "room_waiting_host"}});
  room->go_back();
  EXPECT_EQ(sent(), "room_leave");
  EXPECT_EQ(room->routed_to, "menu");
}

TEST_F(RoomTest, NothingLeavesWhileAMatchIsBeingEntered) {
  open();
  created("QRS789");
  // Once match_start arrives the lobby owns the way out: close_room() refuses, and the back key
  // must not route the room screen to the menu over the match.
  from_server(
      {{"t", "match_start"}, {"you", "A"}, {"first", "A"}, {"kind", "room"}, {"opponent", {{"username", "bob"}}}});
  ASSERT_TRUE(room->lobby()->is_entering());
  EXPECT_FALSE(room->close_room());
  room->go_back();
  EXPECT_EQ(room->routed_to, "");
  EXPECT_EQ(room->lobby()->routed_to, "match");
}

TEST_F(RoomTest, ReplacedGoesToTheMenu) {
  open();
  socket_becomes("replaced");
  EXPECT_EQ(room->routed_to, "menu");
}

TEST_F(RoomTest, AChallengeRoomOpensOnTheWaitingViewWithTheFriendsName) {
  // The hosted room is handed over through a static that the screen empties on opening, so a later
  // room screen does not show it again.
  RoomScreen::pending_host = RoomScreen::HostedRoom{"QRS789", LINK_BASE + "QRS789", "bob"};
  open();
  EXPECT_FALSE(RoomScreen::pending_host.has_value());
  EXPECT_TRUE(room->waiting_visible());
  EXPECT_EQ(room->code_label().text(), "QRS789");
  EXPECT_TRUE(room->challenge_line().visible());
  EXPECT_EQ(room->challenge_line().text(), tr("room.challenged", {{"name", "bob"}}));
}

}  // namespace
}  // namespace zp
