// The quick-play search screen without a server: the clock, the offer card,
// the status line as the lobby reports, and the ways out.
#include "ui/screens/search_screen.hpp"

#include "account_fixture.hpp"
#include "lobby/lobby.hpp"
#include "match/scene/match_scene.hpp"
#include "net/socket.hpp"

namespace zp {
namespace {

using nlohmann::json;

// Easy and hard have keys of their own; "medium", an empty level and the unknown "legendary" all
// end at the medium key.
TEST(SearchText, LevelNamesFallBackToMedium) {
  EXPECT_EQ(SearchScreen::level_name("easy"), "search.level_easy");
  EXPECT_EQ(SearchScreen::level_name("hard"), "search.level_hard");
  for (const char* other : {"medium", "", "legendary"})
    EXPECT_EQ(SearchScreen::level_name(other), "search.level_medium");
}

TEST(SearchText, DotsCountToThreeEveryTwoSeconds) {
  // The values follow floor(t / 0.5) mod 4: 1.6 s is step 3 and gives 3 dots, 2.0 s is step 4 and
  // wraps to 0, 2.6 s is step 5 and gives 1, 7.9 s is step 15 and gives 3.
  const std::pair<double, int> cases[] = {{0.0, 0}, {0.49, 0}, {0.5, 1}, {1.0, 2},
                                          {1.6, 3}, {2.0, 0},  {2.6, 1}, {7.9, 3}};
  for (auto [t, dots] : cases) EXPECT_EQ(SearchScreen::dots_for(t), dots) << t;
}

struct SearchTest : test::AccountFixture {
  SearchScreen* search = nullptr;
  void SetUp() override {
    AccountFixture::SetUp();
    Session::instance().token = "tok";
    Session::instance().user = {{"username", "ana"}};
  }
  void TearDown() override {
    // The socket state and the pending controller are static and outlive a test, so what one test
    // leaves there would reach the next.
    Socket::instance().state = "offline";
    MatchScene::pending_controller.reset();
    AccountFixture::TearDown();
  }
  void open() { search = show(std::make_unique<SearchScreen>()); }
  // Emitting the signal runs its listeners directly, so tests can check the result on the next
  // line without running frames.
  static void from_server(const json& msg) { Socket::instance().message.emit(msg); }
  // The state is stored before the signal goes out, so a listener that reads the socket sees the
  // same value it is handed.
  static void socket_becomes(const std::string& s) {
    Socket::instance().state = s;
    Socket::instance().state_changed.emit(s);
  }
};

TEST_F(SearchTest, QueuesOnOpeningAndSaysOfflineWhenItCannot) {
  open();
  // The lobby records the type of a message even when it could not go out, which is how these
  // tests see attempts made with no connection.
  EXPECT_EQ(search->lobby()->last_sent_type(), "queue");
  EXPECT_EQ(search->status_text(), tr("common.offline"));
  from_server({{"t", "queued"}});
  EXPECT_EQ(search->status_text(), "");
}

TEST_F(SearchTest, TheClockShowsWholeSecondsAndTheTitleItsDots) {
  open();       // one frame of 1/60 s
  // One frame from open() plus 155 makes 156 / 60 = 2.6 s: the clock drops the fraction and shows
  // 2, and the title has the one dot of step 5.
  frames(155);  // 2.6 s in all
  EXPECT_NEAR(search->elapsed(), 2.6, 1e-9);
  EXPECT_EQ(search->elapsed_text(), tr("search.seconds", {{"n", 2}}));
  EXPECT_EQ(search->title_text(), tr("search.title") + ".");
  // It keeps running through a reconnect.
  socket_becomes("connecting");
  EXPECT_EQ(search->status_text(), tr("search.reconnecting"));
  // Another 60 frames bring the clock to 3.6 s, so 3 is shown; a clock stopped or restarted by the
  // reconnect would fail here.
  frames(60);
  EXPECT_EQ(search->elapsed_text(), tr("search.seconds", {{"n", 3}}));
}

TEST_F(SearchTest, TheRobotOfferShowsItsLevelAndCanBeSetAside) {
  open();
  const std::pair<json, std::string> offers[] = {
      {json{{"t", "robot_offer"}, {"level", "hard"}}, "search.level_hard"},
      {json{{"t", "robot_offer"}, {"level", "easy"}}, "search.level_easy"},
      {json{{"t", "robot_offer"}}, "search.level_medium"},
      {json{{"t", "robot_offer"}, {"level", 3}}, "search.level_medium"},
  };
  // The offers arrive with the card still open, so each one must replace the text of the last. A
  // missing level and the number 3 both read as medium.
  for (const auto& [msg, key] : offers) {
    from_server(msg);
    EXPECT_TRUE(search->offer_visible());
    EXPECT_EQ(search->offer_text(), tr("search.robot_text", {{"level", tr(key)}})) << msg.dump();
  }
  // Keeping the search only hides the card: the screen stays, and a later offer shows it again.
  search->keep_button().pressed.emit();
  EXPECT_FALSE(search->offer_visible());
  EXPECT_EQ(search->routed_to, "");
  // Accepting with the socket down keeps the card and says offline.
  from_server({{"t", "robot_offer"}, {"level", "medium"}});
  EXPECT_FALSE(search->accept_robot());
  EXPECT_EQ(search->lobby()->last_sent_type(), "robot_accept");
  EXPECT_TRUE(search->offer_visible());
  EXPECT_EQ(search->status_text(), tr("common.offline"));
}

TEST_F(SearchTest, LobbyErrorsAndConnectionStates) {
  open();
  from_server({{"t", "error"}, {"code", "busy"}});
  EXPECT_EQ(search->status_text(), Tr::instance().err("busy"));
  // Codes with no text of their own, the empty one included, fall back to the generic error.
  for (const char* code : {"no_such_code", "full", ""}) {
    from_server({{"t", "error"}, {"code", code}});
    EXPECT_EQ(search->status_text(), Tr::instance().err("generic")) << code;
  }
  // Each return to online queues again.
  search->lobby()->send({{"t", "something_else"}});
  // The message sent just before overwrites the "queue" left from opening, so finding "queue"
  // again proves that the return to online sent it.
  socket_becomes("online");
  EXPECT_EQ(search->lobby()->last_sent_type(), "queue");
  EXPECT_EQ(search->status_text(), tr("common.offline"));  // the fake socket holds no connection
  socket_becomes("replaced");
  EXPECT_EQ(search->routed_to, "menu");
}

TEST_F(SearchTest, CancelAndBackLeaveTheQueueForTheMenuEvenOffline) {
  // The button and the back action must end the same way. Each pass opens a new screen, whose
  // opening sets the last sent type back to "queue".
  for (int way = 0; way < 2; ++way) {
    open();
    if (way == 0) search->cancel_button().pressed.emit();
    else search->go_back();
    EXPECT_EQ(search->lobby()->last_sent_type(), "cancel_queue");
    EXPECT_EQ(search->routed_to, "menu");
  }
}

TEST_F(SearchTest, NothingLeavesWhileAMatchIsBeingEntered) {
  open();
  from_server({{"t", "match_start"}, {"you", "A"}, {"first", "A"}, {"kind", "quick"}, {"opponent", {{"robot", true}}}});
  EXPECT_TRUE(search->lobby()->is_entering());
  EXPECT_EQ(search->lobby()->routed_to, "match");
  // Once the match start is taken, cancel() refuses and going back does nothing. The last sent
  // type is still the "queue" from opening, so no "cancel_queue" followed it.
  EXPECT_FALSE(search->cancel());
  search->go_back();
  EXPECT_EQ(search->routed_to, "");
  EXPECT_EQ(search->lobby()->last_sent_type(), "queue");
}

}  // namespace
}  // namespace zp
