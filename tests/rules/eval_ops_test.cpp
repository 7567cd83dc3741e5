/*
 * Calls the request handler behind the command in process and compares its replies with the
 * library. A test builds a JSON request, ask() passes it as text through answer_line with the
 * fixture's table and balance, and the expected value comes from calling the same library class
 * directly with the same inputs. Replies are turned back into library types where possible, so the
 * JSON conversions are tested along with the operations.
 */
#include <gtest/gtest.h>

#include "ai/robot.hpp"
#include "core/resolve.hpp"
#include "core/rng.hpp"
#include "eval_ops.hpp"
#include "input/swipe_interpreter.hpp"
#include "match/model/match_controller.hpp"

namespace {

using nlohmann::json;

class EvalOps : public ::testing::Test {
 protected:
  zp::eval::Table table = zp::eval::default_table();
  zp::eval::Context ctx{zp::Balance::load_default()};
  // Dumping without indentation gives a single line of text, so a request goes through the parser
  // as it would from a file.
  json ask(const json& req) { return zp::eval::answer_line(table, ctx, req.dump()); }
};

TEST_F(EvalOps, RngGivesTheGeneratorsValues) {
  // Seeds wrap at 32 bits: 4294967296 + 5 gives the same sequence as seed 5.
  const json a = ask({{"op", "rng"}, {"seed", 4294967296LL + 5}, {"n", 20}});
  zp::Rng r(5);
  ASSERT_EQ(a["values"].size(), 20u);
  for (const auto& v : a["values"]) EXPECT_EQ(v.get<double>(), r.next());
  // Zero values is a valid request and gives an empty list, not an error.
  EXPECT_EQ(ask({{"op", "rng"}, {"seed", 1}, {"n", 0}})["values"], json::array());
}

TEST_F(EvalOps, ResolveAndKeeperTargetMatchTheLibrary) {
  const zp::ShotChoice shot{-2.9, 1.7, 0.85, 0.4};
  const zp::KeeperChoice keeper{"left_high", 0.9};
  // The last seed is too large for a signed 32-bit integer but still fits an unsigned one.
  for (std::int64_t seed : {0LL, 7LL, 3000000000LL}) {
    const json a = ask({{"op", "resolve"}, {"shot", shot}, {"keeper", keeper}, {"seed", seed}});
    // Exact equality is possible because the JSON library writes doubles with enough digits to
    // read back the same value.
    EXPECT_EQ(a.get<zp::ShotResult>(), zp::Resolve::resolve_shot(shot, keeper, seed, ctx.balance));
  }
  zp::BalanceTable wide = ctx.balance;
  wide.diveFar = 5.0;
  const json a = ask({{"op", "keeper_target"}, {"keeper", keeper}, {"balance", {{"diveFar", 5.0}}}});
  EXPECT_DOUBLE_EQ(a["x"].get<double>(), zp::Resolve::keeper_target(keeper, wide).x);
  // Asked after the override above, so it also shows that a balance given in a request does not
  // stay in the context.
  EXPECT_EQ(ask({{"op", "balance"}}).get<zp::BalanceTable>(), ctx.balance);
}

TEST_F(EvalOps, ShootoutCountsRefusedKicks) {
  std::vector<bool> kicks(30, true);
  kicks.push_back(false);
  kicks.push_back(true);
  // Thirty goals make it 15 each and end the match as a draw, so the miss and the goal after it
  // are refused and change nothing.
  const json a = ask({{"op", "shootout"}, {"first", "B"}, {"kicks", kicks}});
  EXPECT_EQ(a["winner"], "draw");
  EXPECT_EQ(a["refused"], 2);
  EXPECT_EQ(a["score"], (json{{"A", 15}, {"B", 15}}));
  const json b = ask(
      {{"op", "shootout"}, {"kicks", json::array({true, true, true, true, true, true, true, true, true, true})}});
  // Ten goals are five each, so regulation ends level. With no first side given, A is next, and
  // the winner stays empty until there is a result.
  EXPECT_EQ(b["phase"], "sudden_death");
  EXPECT_EQ(b["next"], "A");
  EXPECT_EQ(b["winner"], "");
  // A negative count of fixed kicks is accepted, and with nothing played the match is still in
  // regulation.
  EXPECT_EQ(ask({{"op", "shootout"}, {"fixed", -4}, {"kicks", json::array()}})["phase"], "regulation");
}

TEST_F(EvalOps, RobotOpsAreSuccessiveChoicesOfOneRobot) {
  const json history = json::array({{{"role", "shooter"}, {"shot", zp::ShotChoice{-3, 0.5, 0.6, 0}}}});
  const json a = ask({{"op", "robot_keeper"}, {"level", "medium"}, {"seed", 8}, {"calls", 5}, {"history", history}});
  // One robot serves all five comparisons. Its choices form a sequence from the seed, so building
  // a new one inside the loop would repeat the first choice.
  zp::Robot r(zp::RobotLevel::Medium, 8, ctx.balance);
  std::vector<zp::HistoryEntry> h = {history[0].get<zp::HistoryEntry>()};
  ASSERT_EQ(a["choices"].size(), 5u);
  for (const auto& c : a["choices"]) EXPECT_EQ(c.get<zp::KeeperChoice>(), r.choose_keeper(h));
  const json b = ask({{"op", "robot_shot"}, {"level", "anything"}, {"seed", 8}});
  // A level text that is not known plays as hard. With no call count given, the reply still holds
  // a choice.
  zp::Robot hard(zp::RobotLevel::Hard, 8, ctx.balance);
  EXPECT_EQ(b["choices"][0].get<zp::ShotChoice>(), hard.choose_shot({}));
}

TEST_F(EvalOps, SwipeOps) {
  const json a = ask({{"op", "shot_from_swipe"},
                      {"points", {{270, 800}, {270, 400}}},
                      {"times", {0, 200}},
                      {"ball", {195, 800}},
                      {"goal", {120, 300, 300, 100}},
                      {"height", 960}});
  // The swipe goes straight up, and its direction is applied from the ball, not from the finger.
  // From x = 195 it meets the goal 75 left of its centre, 120 + 150 = 270, and -75 / 300 * 7.32 =
  // -1.83.
  EXPECT_NEAR(a["aimX"].get<double>(), -1.83, 1e-12);
  const json k = ask({{"op", "keeper_from_swipe"}, {"points", {{0, 0}, {0, 30}}}, {"height", 960}});
  // A drag of 30 on a height of 960 is no dive, so the keeper stays with zero intensity.
  EXPECT_EQ(k, (json{{"zone", "stay"}, {"intensity", 0.0}}));
}

TEST_F(EvalOps, MatchPlaysTheGivenChoicesKickByKick) {
  const json shot = zp::ShotChoice{3.0, 0.6, 0.6, 0.0};
  const json dive = zp::KeeperChoice{"left_low", 0.5};
  // The human shoots on kicks 0 and 2 and keeps on kick 1. The last dive therefore does not fit
  // its kick: index 2 is listed as refused and the default shot is played in its place.
  const json a = ask({{"op", "match"}, {"level", "hard"}, {"seed", 5}, {"total", 3}, {"choices", {shot, dive, dive}}});
  ASSERT_FALSE(a.contains("error")) << a.dump();
  EXPECT_EQ(a["state"]["phase"], "finished");
  EXPECT_EQ(a["results"].size(), 3u);
  EXPECT_EQ(a["refused"], json::array({2})) << "a dive offered for a kick the human takes";
  EXPECT_EQ(a["human"][2], json(zp::MatchController::DEFAULT_SHOT));
  // The same match driven directly.
  zp::MatchController mc("hard", 5, true, 3, ctx.balance);
  while (mc.phase() != zp::MatchPhase::Choose) mc.tick(1.0 / 60.0);
  // Read before the human's shot goes in, while the controller is in the Choose phase.
  const auto robot_dive = std::get<zp::KeeperChoice>(mc.robot_choice());
  EXPECT_EQ(a["robot"][0].get<zp::KeeperChoice>(), robot_dive);
  // The order matters: the choice is submitted, then locked, and the following tick yields the
  // result.
  mc.submit_human_shot(shot.get<zp::ShotChoice>());
  mc.lock_human();
  mc.tick(1.0 / 60.0);
  EXPECT_EQ(a["results"][0].get<zp::ShotResult>(), *mc.state().last_result);
  EXPECT_EQ(ask({{"op", "match"}, {"level", "easy"}, {"seed", 1}, {"choices", 3}})["error"],
            "match: choices must be a list");
}

TEST_F(EvalOps, ErrorsNameTheOpAndTheField) {
  const std::pair<json, std::string> cases[] = {
      {json{{"op", "rng"}, {"seed", 1}}, "rng: missing n"},
      {json{{"op", "rng"}, {"seed", 1}, {"n", 2000000}}, "n must lie in"},
      {json{{"op", "resolve"}, {"shot", {{"aimX", 1}}}, {"keeper", {{"zone", "stay"}, {"intensity", 0}}}, {"seed", 1}},
       "missing key aimY"},
      {json{{"op", "resolve"},
            {"shot", zp::ShotChoice{}},
            {"keeper", zp::KeeperChoice{}},
            {"seed", 1},
            {"balance", {{"diveNear", zp::Balance::load_default().diveFar}}}},
       "diveFar must differ from diveNear"},
      {json{{"op", "robot_shot"}, {"level", 3}, {"seed", 1}}, "level must be a text"},
      {json{{"op", "zap"}}, "unknown op zap"},
  };
  // Looks for a part of the message, so the wording around it may change while the field or
  // operation stays named.
  for (const auto& [req, want] : cases) {
    const json a = ask(req);
    ASSERT_TRUE(a.contains("error")) << req.dump();
    EXPECT_NE(a["error"].get<std::string>().find(want), std::string::npos) << a.dump();
  }
}

}  // namespace
