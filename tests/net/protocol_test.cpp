/*
 * Builds outgoing messages and decodes incoming ones as plain JSON, with no socket involved.
 * Decoding yields a value whose body holds one of several message types, or a text saying why the
 * message was ignored; the tests check ok() and then read the type they expect. Optional fields
 * that are missing get defaults, while a missing or wrong required field rejects the whole
 * message. Bad input from the network must end as an ignored message and never as an exception.
 */
#include <gtest/gtest.h>

#include "net/protocol.hpp"

namespace zp {
namespace {

using nlohmann::json;

// A complete, readable kick result. The rejection test reuses it in rows where something else is
// meant to be wrong, such as a score that is a plain number.
const json RESULT = {{"outcome", "goal"}, {"ballX", 1.0},      {"ballY", 1.2},    {"speed", 24.0},
                     {"curve", 0.1},      {"flightTime", 0.5}, {"keeperX", -1.0}, {"keeperY", 0.4}};

// The type of the second argument decides the key: a ShotChoice is written under "shot", a
// KeeperChoice under "keeper".
TEST(Protocol, ChoiceCarriesOnlyTheKeyOfTheRole) {
  const json shot = proto::choice(3, ShotChoice{1.0, 1.5, 0.8, -0.2});
  EXPECT_EQ(shot["t"], "choice");
  EXPECT_EQ(shot["kick"], 3);
  EXPECT_TRUE(shot.contains("shot"));
  EXPECT_FALSE(shot.contains("keeper"));
  EXPECT_EQ(shot["shot"]["aimX"], 1.0);
  const json keeper = proto::choice(4, KeeperChoice{"left_low", 0.7});
  EXPECT_TRUE(keeper.contains("keeper"));
  EXPECT_FALSE(keeper.contains("shot"));
  EXPECT_EQ(keeper["keeper"]["zone"], "left_low");
  EXPECT_EQ(proto::lock(4), (json{{"t", "lock"}, {"kick", 4}}));
  EXPECT_EQ(proto::room_join("ABC234"), (json{{"t", "room_join"}, {"code", "ABC234"}}));
  EXPECT_EQ(proto::challenge("ana"), (json{{"t", "challenge"}, {"username", "ana"}}));
  // 2048 bytes is the largest message Socket::send accepts, so a choice with a long kick number
  // and negative values has to stay within it.
  EXPECT_LE(proto::choice(9999, ShotChoice{-6, 3.3, 1, -1}).dump().size(), 2048u);
}

// A null winner and the text "draw" are two different results, None and Draw. A missing reason
// reads as "normal", and a score sent as 2.0 is accepted as a whole number.
TEST(Protocol, MatchEndDefaults) {
  auto in = proto::decode(json{{"t", "match_end"}, {"winner", nullptr}, {"score", {{"A", 3}, {"B", 3}}}});
  ASSERT_TRUE(in.ok()) << in.ignored;
  // std::get throws if the body holds another type, so this line also checks which message was
  // recognised.
  const auto& e = std::get<proto::MatchEnd>(in.body);
  EXPECT_EQ(e.winner, Winner::None);
  EXPECT_EQ(e.reason, "normal");
  EXPECT_EQ(e.score, (Score{3, 3}));
  in = proto::decode(
      json{{"t", "match_end"}, {"winner", "draw"}, {"score", {{"A", 2.0}, {"B", 2}}}, {"reason", "forfeit"}});
  ASSERT_TRUE(in.ok());
  EXPECT_EQ(std::get<proto::MatchEnd>(in.body).winner, Winner::Draw);
  EXPECT_EQ(std::get<proto::MatchEnd>(in.body).reason, "forfeit");
}

TEST(Protocol, LobbyMessagesReadMissingTextsAsEmpty) {
  auto in = proto::decode(json{{"t", "challenge"}, {"from", "ana"}, {"serverNow", 5000}});
  ASSERT_TRUE(in.ok());
  EXPECT_EQ(std::get<proto::ChallengeIn>(in.body).from, "ana");
  EXPECT_EQ(std::get<proto::ChallengeIn>(in.body).code, "");
  EXPECT_EQ(in.server_now, 5000.0);
  in = proto::decode(json{{"t", "robot_offer"}});
  EXPECT_EQ(std::get<proto::RobotOffer>(in.body).level, "");
  in = proto::decode(json{{"t", "hello"}, {"user", "not a map"}, {"resume", 7}});
  const auto& h = std::get<proto::Hello>(in.body);
  // A user or resume value that is no object is treated as absent, and the hello itself is still
  // read.
  EXPECT_FALSE(h.user);
  EXPECT_FALSE(h.resume);
  EXPECT_FALSE(h.resume_unreadable);
  in = proto::decode(json{{"t", "hello"}, {"resume", {{"phase", "choose"}}}});
  // An object that lacks the fields of a match state is different from no resume at all: the flag
  // tells the client that there was a match it could not read.
  EXPECT_TRUE(std::get<proto::Hello>(in.body).resume_unreadable);
}

// The role decides how "choice" is read: for a keeper, the zone and intensity become a
// KeeperChoice. The result sits one level down, inside "lastResult". Unknown keys such as "extra"
// do no harm, and the missing opponent still comes out as an object.
TEST(Protocol, SnapshotReadsTheStateObject) {
  const json snap = {{"t", "snapshot"},
                     {"serverNow", 100000},
                     {"matchId", "m1"},
                     {"you", "B"},
                     {"first", "A"},
                     {"score", {{"A", 1}, {"B", 0}}},
                     {"kicks", {{{"side", "A"}, {"scored", true}}}},
                     {"role", "keeper"},
                     {"kick", 1},
                     {"lastResult", {{"result", RESULT}}},
                     {"phase", "choose"},
                     {"deadline", 103500},
                     {"choice", {{"zone", "left_low"}, {"intensity", 0.5}}},
                     {"locked", true},
                     {"extra", "kept out"}};
  auto in = proto::decode(snap);
  ASSERT_TRUE(in.ok()) << in.ignored;
  const auto& s = std::get<proto::Snapshot>(in.body).state;
  EXPECT_EQ(s.you, Side::B);
  EXPECT_EQ(s.kick, 1);
  EXPECT_EQ(s.role, Role::Keeper);
  EXPECT_EQ(s.deadline, 103500);
  EXPECT_TRUE(s.locked);
  ASSERT_TRUE(std::holds_alternative<KeeperChoice>(s.choice));
  EXPECT_EQ(std::get<KeeperChoice>(s.choice).zone, "left_low");
  ASSERT_TRUE(s.last_result);
  EXPECT_EQ(s.last_result->outcome, Outcome::Goal);
  EXPECT_TRUE(s.opponent.is_object());
}

// Every one of these must come back as ignored, with a reason, and never throw.
TEST(Protocol, UnreadableFramesAreIgnored) {
  // The rows go from values that are no message at all, through unknown types, to known types with
  // a missing, mistyped or out-of-range field. 1e300 is a valid JSON number but fits no integer
  // kick, so it has to be caught before the conversion. An unknown side, role, outcome or winner
  // is refused rather than replaced by a default.
  const std::vector<json> bad = {
      json::array({1, 2}),
      json("text"),
      json{{"x", 1}},
      json{{"t", 5}},
      json{{"t", "no_such_type"}},
      json{{"t", "kick_start"}, {"kick", 0}, {"role", "shooter"}},                      // no deadline
      json{{"t", "kick_start"}, {"kick", 0}, {"role", "striker"}, {"deadline", 1}},     // bad role
      json{{"t", "kick_start"}, {"kick", "0"}, {"role", "keeper"}, {"deadline", 1}},    // text kick
      json{{"t", "kick_start"}, {"kick", 1e300}, {"role", "keeper"}, {"deadline", 1}},  // kick out of range
      json{{"t", "kick_result"}, {"kick", 0}, {"score", {{"A", 1}, {"B", 0}}}, {"kicks", json::array()}},
      json{{"t", "kick_result"},
           {"kick", 0},
           {"result", {{"outcome", "boom"}}},
           {"score", {{"A", 1}}},
           {"kicks", json::array()}},
      json{{"t", "kick_result"}, {"kick", 0}, {"result", RESULT}, {"score", 3}, {"kicks", json::array()}},
      json{{"t", "kick_result"},
           {"kick", 0},
           {"result", RESULT},
           {"score", {{"A", 1}}},
           {"kicks", {{{"side", "C"}, {"scored", true}}}}},
      json{{"t", "match_end"}, {"winner", "C"}, {"score", {{"A", 1}, {"B", 0}}}},
      json{{"t", "match_end"}, {"winner", "A"}},
      json{{"t", "snapshot"}, {"score", {{"A", 0}, {"B", 0}}}},  // no kicks
      json{{"t", "snapshot"},
           {"score", {{"A", 0}, {"B", 0}}},
           {"kicks", json::array()},
           {"phase", "choose"},
           {"deadline", 9}},
      json{{"t", "snapshot"}, {"score", {{"A", 0}, {"B", 0}}}, {"kicks", json::array()}, {"you", "Z"}},
      json{{"t", "chat"}},
  };
  for (const auto& m : bad) {
    proto::Inbound in;
    // Assigned inside the macro, so that one run of decode serves both the exception check and the
    // checks below. A throw ends the test here.
    ASSERT_NO_THROW(in = proto::decode(m)) << m.dump();
    EXPECT_FALSE(in.ok()) << m.dump();
    EXPECT_FALSE(in.ignored.empty()) << m.dump();
  }
  // Raw text adds failures that come before decoding: empty or cut-off input and bytes that are
  // not UTF-8. "[1]" and "null" are valid JSON but no objects.
  for (std::string_view text : {"", "{", "[1]", "null", "{\"t\":\"queued\"", "\xff\xfe"}) {
    EXPECT_FALSE(proto::decode_text(text).ok()) << text;
  }
  // The closed form of the cut-off "queued" text is accepted, so that row fails for being
  // incomplete and not for its type.
  EXPECT_TRUE(proto::decode_text(R"({"t":"queued","serverNow":12})").ok());
}

}  // namespace
}  // namespace zp
