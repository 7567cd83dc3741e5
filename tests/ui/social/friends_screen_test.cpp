// The friends screen on a real scene tree, its calls answered by the test.
#include "ui/social/friends_screen.hpp"

#include "engine/ui/widgets.hpp"
#include "lobby/lobby.hpp"
#include "ui/nav/handover.hpp"
#include "ui/screens/room_screen.hpp"
#include "ui/screens/account_fixture.hpp"

namespace zp {
namespace {

using nlohmann::json;
using test::reply;

// Every outgoing call is caught: load and action keep each request until the test answers it by
// its index, and sent keeps the socket messages in order.
struct FriendsTest : test::AccountFixture {
  test::FakeCalls load, action;
  std::vector<json> sent;
  bool socket_up = true;
  FriendsScreen* screen = nullptr;

  // The three calls are replaced before show(), because the opened screen asks for its list by
  // itself; a test that reloads once right after open() finds two requests.
  void open() {
    Session::instance().token = "tok";
    auto s = std::make_unique<FriendsScreen>();
    s->load_call = [this] { return load.make("list"); };
    // Operation and name are joined into one label, so a test checks both at once, as in "request
    // bogdan".
    s->action_call = [this](std::string_view op, const std::string& name) {
      return action.make(std::string(op) + " " + name);
    };
    // The message is recorded even when socket_up is false, and the flag is read at each send, so
    // a test can cut and restore the connection midway.
    s->send_call = [this](const json& m) {
      sent.push_back(m);
      return socket_up;
    };
    // Ownership goes to show(); screen is a plain pointer, usable only as long as the scene is.
    screen = show(std::move(s));
    // A "busy" must not reconnect the process-wide socket from a test.
    screen->lobby().auto_reconnect = false;
  }
  // Online and offline friends are mixed so that the screen has to regroup them, and off2 has no
  // elo so that the fallback of 1000 shows.
  static json list() {
    return {{"friends", json::array({{{"username", "off1"}, {"online", false}, {"elo", 990}},
                                     {{"username", "on1"}, {"online", true}, {"elo", 1200}, {"flag", "RO"}},
                                     {{"username", "off2"}, {"online", false}},
                                     {{"username", "on2"}, {"online", true}, {"elo", 1010}}})},
            {"incoming", json::array({{{"username", "asker"}}})},
            {"outgoing", json::array({{{"username", "waited"}}})}};
  }
  // Answers the newest request, so at least one must have been made; the two frames give the
  // screen time to take the answer in.
  void loaded(const json& data = list()) {
    load.answer(load.calls.size() - 1, reply(200, data));
    frames(2);
  }
};

TEST(FriendsText, OwnCodesHaveOwnTextsOthersTheGeneralOnes) {
  // A plain TEST gets no fixture, so the texts and the language are set here before tr() is
  // compared.
  Tr::instance().reload();
  Tr::instance().set_lang("en");
  EXPECT_EQ(FriendsScreen::error_text("not_found"), tr("friends.err_not_found"));
  EXPECT_EQ(FriendsScreen::error_text("busy"), tr("friends.err_busy"));
  EXPECT_EQ(FriendsScreen::error_text("rate_limited"), Tr::instance().err("rate_limited"));
  EXPECT_EQ(FriendsScreen::code_of(ApiResponse::network()), "network");
  // An error answer without a code in its body becomes "generic", while a body with one, as below,
  // passes it through.
  EXPECT_EQ(FriendsScreen::code_of(reply(500)), "generic");
  EXPECT_EQ(FriendsScreen::code_of(reply(409, {{"error", "self"}})), "self");
}

TEST_F(FriendsTest, SectionsAndOnlineFriendsFirstInTheServersOrder) {
  open();
  EXPECT_EQ(screen->rows(), std::vector<std::string>{"note:common.loading"});
  loaded();
  // The online pair moves ahead and each group keeps the server's order: off1 with 990 stays
  // before off2 with 1000, so rating plays no part.
  const std::vector<std::string> want{"title:friends.incoming",   "incoming:asker",         "title:friends.list",
                                      "friend:on1:online:1200",   "friend:on2:online:1010", "friend:off1:offline:990",
                                      "friend:off2:offline:1000", "title:friends.outgoing", "outgoing:waited"};
  EXPECT_EQ(screen->rows(), want);
  EXPECT_EQ(screen->challenge_buttons(), (std::vector<std::string>{"on1", "on2"}));
  // Nothing but the list section, and its note when there are no friends.
  screen->show_list(json::object());
  EXPECT_EQ(screen->rows(), (std::vector<std::string>{"title:friends.list", "note:friends.empty"}));
}

TEST_F(FriendsTest, ReloadDropsOlderAnswersKeepsTheListOnFailureAndRefreshes) {
  open();
  screen->reload();  // a second request before the first answers
  ASSERT_EQ(load.calls.size(), 2u);
  load.answer(1, reply(200, list()));
  frames(2);
  // Request 0 is older but answers last, with no friends; if it were taken, the nine rows would
  // shrink to a title and a note.
  load.answer(0, reply(200, json{{"friends", json::array()}}));
  frames(2);
  EXPECT_EQ(screen->rows().size(), 9u) << "the older answer is dropped";
  screen->reload();
  load.answer(2, ApiResponse::network());
  frames(2);
  EXPECT_EQ(screen->rows().size(), 9u);
  EXPECT_EQ(screen->message(), err("network"));
  EXPECT_EQ(screen->message_color(), UiKit::CORAL);
  // Time is counted at 60 frames a second, so 20 s is 1200 frames, and two more step past the
  // limit.
  frames(int(FriendsScreen::REFRESH_S * 60) + 2);
  // The four are the one from opening, two reloads by hand and one from the timer, which keeps
  // running after a failed load.
  EXPECT_EQ(load.calls.size(), 4u) << "reloads itself every 20 s";
  load.answer(3, reply(401));
  frames(2);
  EXPECT_EQ(screen->routed_to, "login");
}

TEST_F(FriendsTest, AddingTrimsIgnoresBlanksAndRepeatsAndReportsTheAnswer) {
  open();
  loaded();
  screen->add_friend("   ");
  EXPECT_TRUE(action.calls.empty());
  screen->add_friend("  bogdan ");
  // Ignored rather than queued: the count stays at one and no later call carries this name.
  screen->add_friend("cris");  // one is out already
  ASSERT_EQ(action.calls.size(), 1u);
  EXPECT_EQ(action.calls[0].arg, "request bogdan");
  EXPECT_TRUE(screen->add_button().disabled());
  action.answer(0, reply(200, {{"status", "accepted"}}));
  frames(2);
  EXPECT_FALSE(screen->add_button().disabled());
  EXPECT_EQ(screen->message(), tr("friends.now_friends"));
  EXPECT_EQ(screen->message_color(), UiKit::LIME);
  // The second list request comes from the accepted action, the first from open().
  EXPECT_EQ(load.calls.size(), 2u) << "reloaded after the action";

  struct Case {
    ApiResponse answer;
    std::string text;
  };
  // One case for each route to a text: a status on success, a code with its own text, an error
  // without a code, and no connection.
  const Case cases[] = {{reply(200, {{"status", "pending"}}), tr("friends.request_sent")},
                        {reply(404, {{"error", "not_found"}}), tr("friends.err_not_found")},
                        {reply(500), err("generic")},
                        {ApiResponse::network(), err("network")}};
  for (const auto& c : cases) {
    // add_friend() takes the name as an argument, so the field is filled separately to see whether
    // it is cleared or kept.
    screen->field().set_text("x");
    screen->add_friend("x");
    // The newest action is the one just made; it exists only because the previous answer freed the
    // form again.
    action.answer(action.calls.size() - 1, c.answer);
    frames(2);
    EXPECT_EQ(screen->message(), c.text);
    EXPECT_EQ(screen->field().text(), c.answer.ok ? "" : "x") << "the field empties only on success";
  }
}

TEST_F(FriendsTest, RemovingTakesTwoPressesWithinFiveSeconds) {
  open();
  loaded();
  // The first press only arms the row; nothing is sent until the same row is pressed again.
  screen->press_remove("on1");
  EXPECT_EQ(screen->confirming(), "on1");
  EXPECT_EQ(screen->remove_link("on1")->text(), tr("friends.remove_confirm"));
  screen->press_remove("off1");  // another row is asking: nothing
  EXPECT_EQ(screen->confirming(), "on1");
  EXPECT_TRUE(action.calls.empty());
  // A reload meanwhile does not redraw the asking row.
  screen->reload();
  loaded();
  EXPECT_EQ(screen->remove_link("on1")->text(), tr("friends.remove_confirm"));
  // Letting the time run out disarms the row, and the link goes back to its idle sign.
  frames(int(FriendsScreen::CONFIRM_S * 60) + 2);
  EXPECT_EQ(screen->confirming(), "");
  EXPECT_EQ(screen->remove_link("on1")->text(), "\xC3\x97");
  screen->press_remove("off1");
  screen->press_remove("off1");
  ASSERT_EQ(action.calls.size(), 1u);
  EXPECT_EQ(action.calls[0].arg, "remove off1");
  action.answer(0, reply(404, {{"error", "not_friend"}}));
  frames(2);
  EXPECT_EQ(screen->message(), tr("friends.err_not_friend"));
  // Accept and refuse of a request.
  screen->accept("asker");
  // Refusing sends the same "remove" operation as dropping a friend, and it goes out although the
  // accept is still unanswered.
  screen->refuse("asker");
  EXPECT_EQ(action.calls[1].arg, "accept asker");
  EXPECT_EQ(action.calls[2].arg, "remove asker");
}

TEST_F(FriendsTest, ChallengeWaitsForTheRoomAndHandsItToTheRoomScreen) {
  open();
  loaded();
  // pending_host is static and outlives the screen, so it is emptied before and after use to keep
  // tests apart.
  RoomScreen::pending_host.reset();
  socket_up = false;
  // A failed send starts no wait, which is why the same friend can be challenged again straight
  // away.
  EXPECT_FALSE(screen->challenge("on1"));
  EXPECT_EQ(screen->message(), err("offline"));
  socket_up = true;
  ASSERT_TRUE(screen->challenge("on1"));
  // back() is needed because the failed attempt was recorded in sent as well.
  EXPECT_EQ(sent.back(), json({{"t", "challenge"}, {"username", "on1"}}));
  EXPECT_FALSE(screen->challenge("on2")) << "one challenge at a time";
  EXPECT_TRUE(screen->challenge_button("on2")->disabled());
  EXPECT_EQ(screen->message(), tr("friends.challenging"));
  // The server's room for it: the room screen with the friend's name.
  screen->lobby().handle({{"t", "room_created"}, {"code", "ABC234"}, {"link", "https://x/zantopellar?cod=ABC234"}});
  EXPECT_EQ(screen->routed_to, "room");
  ASSERT_TRUE(RoomScreen::pending_host);
  EXPECT_EQ(RoomScreen::pending_host->code, "ABC234");
  EXPECT_EQ(RoomScreen::pending_host->friend_name, "on1");
  EXPECT_FALSE(screen->challenge_button("on1")->disabled());
  RoomScreen::pending_host.reset();
  // Cleared so that the later check for an empty route proves the late room was ignored.
  screen->routed_to.clear();

  // No answer in 10 s: the wait ends silently, and a late room is ignored.
  ASSERT_TRUE(screen->challenge("on2"));
  frames(int(FriendsScreen::CHALLENGE_WAIT_S * 60) + 2);
  EXPECT_EQ(screen->pending_challenge(), "");
  EXPECT_FALSE(screen->message_visible());
  screen->lobby().handle({{"t", "room_created"}, {"code", "ABC235"}, {"link", ""}});
  EXPECT_EQ(screen->routed_to, "");
  // "busy" is shown even after the wait; other codes only during it.
  screen->lobby().handle({{"t", "error"}, {"code", "rate_limited"}});
  EXPECT_FALSE(screen->message_visible());
  screen->lobby().handle({{"t", "error"}, {"code", "busy"}});
  EXPECT_EQ(screen->message(), tr("friends.err_busy"));
  EXPECT_EQ(screen->message_color(), UiKit::CORAL);
}

TEST_F(FriendsTest, NamesOpenStatsAndBackLeavesForTheMenu) {
  open();
  loaded();
  screen->open_stats("on1");
  EXPECT_EQ(StatsHandOver::username, "on1");
  EXPECT_EQ(StatsHandOver::return_to, "friends");
  EXPECT_EQ(screen->routed_to, "stats");
  // A popup on show is closed by back first.
  screen->lobby().handle({{"t", "challenge"}, {"from", "on2"}, {"code", "ABC234"}});
  ASSERT_TRUE(screen->lobby().popup_visible());
  screen->go_back();
  EXPECT_FALSE(screen->lobby().popup_visible());
  // The route is still the one open_stats() set, so the first back closed the popup and went
  // nowhere.
  EXPECT_EQ(screen->routed_to, "stats");
  screen->go_back();
  EXPECT_EQ(screen->routed_to, "menu");
}

}  // namespace
}  // namespace zp
