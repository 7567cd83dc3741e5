// The room screen against the real game server on a loopback port: the
// screen's player meets a second player (a raw socket) by code both ways,
// and every room error the server gives reaches the screen with its text.
#include <stdlib.h>

#include "account_fixture.hpp"
#include "engine/ui/widgets.hpp"
#include "lobby/lobby.hpp"
#include "match/scene/match_scene.hpp"
#include "net/deep_link.hpp"
#include "net/loop.hpp"
#include "net/net.hpp"
#include "net/protocol.hpp"
#include "net/socket.hpp"
#include "server/player.hpp"
#include "ui/screens/room_screen.hpp"

namespace zp {
namespace {

using nlohmann::json;

// Runs the room screen against a live test server, with ana as the screen's player on the shared
// Socket and further players on connections of their own. Nothing runs after SetUp: a test calls
// start(), which brings up the server, signs ana up, waits for her socket to be online and then
// shows the screen. From there a test acts on either side and pumps the widget tree with run_until
// until the answer shows. The lobby settings made here are the quick test ones with their own room
// lifetime, so a test can let a room lapse soon.
server::LobbyConfig lobby_config(int room_ttl_ms) {
  server::LobbyConfig c = test::quick_lobby();
  c.room_ttl_ms = room_ttl_ms;
  return c;
}

struct RoomOnline : test::AccountFixture {
  std::unique_ptr<test::TestServer> server;
  RoomScreen* room = nullptr;
  int ttl_ms = 60000;

  void SetUp() override {
    AccountFixture::SetUp();
    DeepLink::reset_for_tests();
  }
  void start(int room_ttl_ms = 60000) {
    ttl_ms = room_ttl_ms;
    // The server has to exist before its base address can be read. That address goes into the
    // environment ahead of the Net reset and the connection below.
    server = std::make_unique<test::TestServer>(test::fast_config(), std::filesystem::path{}, server::ListenOptions{},
                                                lobby_config(room_ttl_ms));
    ::setenv(Net::ENV_VAR, server->base().c_str(), 1);
    Net::reset();
    Socket::instance().attach(tree);
    Session& s = Session::instance();
    s.token = server->signup("ana@example.com");
    ASSERT_FALSE(s.token.empty());
    ASSERT_EQ(server->call("POST", "/api/me/username", {{"username", "ana"}}, s.token).status, 200);
    s.user = {{"username", "ana"}};
    Socket::instance().connect_session();
    ASSERT_TRUE(test::run_until(
        tree, [] { return Socket::instance().state == "online"; }, 10));
    room = show(std::make_unique<RoomScreen>());
  }
  // The socket is disconnected while the server still runs, and the server is destroyed after the
  // fixture's own teardown, so no client outlives the end it talks to.
  void TearDown() override {
    Socket::instance().disconnect_session();
    MatchScene::pending_controller.reset();
    ::unsetenv(Net::ENV_VAR);
    Net::reset();
    AccountFixture::TearDown();
    server.reset();
    DeepLink::reset_for_tests();
  }
  // Emitting text_changed by hand gives the screen the raw text as typed; field_text() then tells
  // what the screen made of it.
  void type(const std::string& text) {
    room->field().set_text(text);
    room->field().text_changed.emit(text);
  }
  // Pumps the tree until the line holds exactly this code's text, and gives false if that does not
  // happen in time.
  bool error_shown(std::string_view code) {
    return test::run_until(
        tree, [&] { return room->error_line().text() == RoomScreen::error_text(code); }, 10);
  }
  // A room the other player opens.
  static std::string open_room(test::Player& p) {
    p.send(proto::room_create());
    return p.expect("room_created").value("code", "");
  }
};

TEST_F(RoomOnline, TheHostsLinkOpensInTheGameAndAFriendJoinsInSmallLetters) {
  start();
  room->create_button().pressed.emit();
  ASSERT_TRUE(test::run_until(tree, [&] { return room->waiting_visible(); }));
  const std::string code = room->room_code();
  ASSERT_TRUE(RoomCode::valid(code)) << code;
  EXPECT_EQ(room->code_label().text(), code);
  // The link the server wrote is one the game accepts, for this very room.
  EXPECT_EQ(DeepLink::code_from_url(room->room_link()), code) << room->room_link();

  test::Player bob(*server, "bob");
  std::string lower = code;
  // The cast matters because std::tolower is undefined for negative char values.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  bob.send(proto::room_join(lower));
  EXPECT_EQ(bob.expect("match_start").value("kind", ""), "room");
  ASSERT_TRUE(test::run_until(tree, [&] { return room->lobby()->is_entering(); }));
  EXPECT_EQ(room->lobby()->routed_to, "match");
  EXPECT_FALSE(room->close_room());
}

TEST_F(RoomOnline, TypingAFriendsCodeInSmallLettersJoinsTheirRoom) {
  start();
  test::Player bob(*server, "bob");
  const std::string code = open_room(bob);
  std::string lower = code;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  type(lower);
  EXPECT_EQ(room->field_text(), code);
  room->join_button().pressed.emit();
  ASSERT_TRUE(test::run_until(tree, [&] { return room->lobby()->is_entering(); }));
  bob.expect("match_start");
  EXPECT_EQ(room->error_line().text(), "");
}

TEST_F(RoomOnline, AnUnknownCodeAndAFullRoomSayWhy) {
  start();
  // Six letters of the room alphabet, so the code passes the screen's own check and the refusal
  // comes from the server, where no room is open yet.
  type("zzzzzz");
  room->join();
  EXPECT_TRUE(error_shown("not_found"));

  test::Player bob(*server, "bob"), cid(*server, "cid");
  const std::string code = open_room(bob);
  cid.send(proto::room_join(code));
  // Waiting for the match to start makes sure both places are taken before ana tries the same
  // code.
  cid.expect("match_start");
  type(code);
  room->join();
  EXPECT_TRUE(error_shown("full"));
  EXPECT_TRUE(room->choose_visible());
}

TEST_F(RoomOnline, ExpiredRoomsSayItToTheJoinerAndSendTheHostBackToChoose) {
  // With 400 ms of life, bob's room and later ana's own both lapse within the test.
  start(400);
  test::Player bob(*server, "bob");
  const std::string code = open_room(bob);
  bob.expect("room_error", 5.0);  // the room lapsed for its host
  type(code);
  room->join();
  EXPECT_TRUE(error_shown("expired"));

  room->create();
  ASSERT_TRUE(test::run_until(tree, [&] { return room->waiting_visible(); }));
  ASSERT_TRUE(test::run_until(
      tree, [&] { return room->choose_visible(); }, 10));
  EXPECT_EQ(room->error_line().text(), RoomScreen::error_text("expired"));
}

TEST_F(RoomOnline, AJoinerWaitsForAnAbsentHost) {
  start();
  test::Player bob(*server, "bob");
  const std::string code = open_room(bob);
  bob.drop();
  type(code);
  room->join();
  // Two outcomes are accepted, because the server may answer the join before or after it deals
  // with bob's lost connection.
  ASSERT_TRUE(test::run_until(tree, [&] { return room->is_waiting_host() || !room->error_line().text().empty(); }));
  if (!room->is_waiting_host()) {
    // The server may close a room whose host has gone; then it says so.
    EXPECT_NE(room->error_line().text(), RoomScreen::error_text("generic"));
    return;
  }
  EXPECT_EQ(room->error_line().text(), tr("room.host_waiting"));
  room->go_back();
  EXPECT_EQ(room->lobby()->last_sent_type(), "room_leave");
  EXPECT_EQ(room->routed_to, "menu");
}

}  // namespace
}  // namespace zp
