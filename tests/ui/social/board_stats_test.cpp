// The leaderboard and the stats screen on a real scene tree, their calls
// answered by the test, and the rules of their texts.
#include "engine/ui/widgets.hpp"
#include "lobby/lobby.hpp"
#include "ui/nav/handover.hpp"
#include "ui/rank/rank.hpp"
#include "ui/screens/account_fixture.hpp"
#include "ui/social/leaderboard_screen.hpp"
#include "ui/social/stats_screen.hpp"

namespace zp {
namespace {

using nlohmann::json;
using test::reply;

// Serves both screens with one list of held calls; the argument recorded for each is the scope for
// the leaderboard and the player for the statistics.
struct BoardTest : test::AccountFixture {
  test::FakeCalls load;
  LeaderboardScreen* board = nullptr;
  StatsScreen* stats = nullptr;

  void open_board() {
    Session::instance().token = "tok";
    auto s = std::make_unique<LeaderboardScreen>();
    s->load_call = [this](const std::string& scope) { return load.make(scope); };
    board = show(std::move(s));
  }
  void open_stats(const std::string& name, const std::string& back) {
    Session::instance().token = "tok";
    // The player and the way back are handed over through statics, so they must be set before the
    // screen is built.
    StatsHandOver::username = name;
    StatsHandOver::return_to = back;
    auto s = std::make_unique<StatsScreen>();
    // An empty name stands for the logged-in player and is recorded as "me", which makes it
    // visible in the call list.
    s->load_call = [this](const std::string& n) { return load.make(n.empty() ? "me" : n); };
    stats = show(std::move(s));
  }
  // Answers the newest call, so at least one must have been made, then runs two frames so the
  // screen can take the answer in.
  void answer(ApiResponse r) {
    load.answer(load.calls.size() - 1, std::move(r));
    frames(2);
  }
};

TEST_F(BoardTest, OwnPlaceAndOwnRowWhateverTheCase) {
  // No data, a null rank and a missing rank all read as unranked; a rank without a rating is still
  // shown, with 0.
  EXPECT_EQ(LeaderboardScreen::me_text(json()), tr("leaderboard.unranked"));
  EXPECT_EQ(LeaderboardScreen::me_text({{"rank", nullptr}, {"elo", 900}}), tr("leaderboard.unranked"));
  EXPECT_EQ(LeaderboardScreen::me_text({{"username", "x"}}), tr("leaderboard.unranked"));
  EXPECT_EQ(LeaderboardScreen::me_text({{"rank", 1}}), tr("leaderboard.me", {{"rank", 1}, {"elo", 0}}));
  open_board();
  ASSERT_EQ(load.calls.size(), 1u);
  EXPECT_EQ(load.calls[0].arg, "global");
  EXPECT_EQ(board->status(), tr("common.loading"));
  // The string among the rows must be skipped, while the object without rank or rating stays and
  // shows zeros. The own row is "Ana" although the session's entry says "ana", so names are
  // matched without regard to case.
  answer(reply(200, {{"rows", json::array({{{"rank", 1}, {"username", "Top"}, {"elo", 1510}, {"flag", "RO"}},
                                           {{"rank", 2}, {"username", "Ana"}, {"elo", 1100}, {"flag", nullptr}},
                                           "not a row",
                                           {{"username", "norank"}}})},
                     {"me", {{"rank", 2}, {"username", "ana"}, {"elo", 1100}}}}));
  EXPECT_EQ(board->rows(), (std::vector<std::string>{"#1 Top 1510", "#2 Ana 1100 (me)", "#0 norank 0"}));
  EXPECT_FALSE(board->status_visible());
  EXPECT_EQ(board->own_place(), tr("leaderboard.me", {{"rank", 2}, {"elo", 1100}}));
  // A row opens that player's statistics.
  board->row_button(0)->press();
  EXPECT_EQ(board->routed_to, "stats");
  EXPECT_EQ(StatsHandOver::username, "Top");
  EXPECT_EQ(StatsHandOver::return_to, "leaderboard");
}

TEST_F(BoardTest, QuickSwitchShowsOnlyTheLastScopeAndEmptyBoardsSaySo) {
  open_board();
  // Switching before the first answer leaves two calls open: 0 for global and 1 for friends.
  board->chip(1).press();
  EXPECT_EQ(board->scope(), "friends");
  EXPECT_TRUE(board->chip(1).selected());
  EXPECT_FALSE(board->chip(0).selected());
  load.answer(1, reply(200, {{"rows", json::array()}, {"me", {{"rank", 1}, {"username", "a"}, {"elo", 1000}}}}));
  frames(2);
  // The older call is answered last. Its row must not appear, or the friends tab would show global
  // players.
  load.answer(0, reply(200, {{"rows", json::array({{{"rank", 1}, {"username", "late"}, {"elo", 1}}})}}));
  frames(2);
  EXPECT_TRUE(board->rows().empty()) << "the global answer came after the switch";
  EXPECT_EQ(board->status(), tr("leaderboard.empty_friends"));
  board->show_scope("global");
  // There is no "me" in this answer, so the own place falls back to unranked instead of keeping
  // the earlier one.
  answer(reply(200, {{"rows", json::array()}}));
  EXPECT_EQ(board->status(), tr("leaderboard.empty"));
  EXPECT_EQ(board->own_place(), tr("leaderboard.unranked"));
  board->show_scope("global");
  answer(ApiResponse::network());
  EXPECT_EQ(board->status(), err("network"));
  EXPECT_EQ(board->status_color(), UiKit::CORAL);
  // Asking for the scope already shown loads it again, which gives each failure below a call of
  // its own.
  board->show_scope("global");
  answer(reply(503, {{"error", "busy"}}));
  EXPECT_EQ(board->status(), err("busy"));
  board->show_scope("global");
  answer(reply(401));
  EXPECT_EQ(board->routed_to, "login");
}

TEST(StatsText, PercentagesZonesAndTiers) {
  Tr::instance().reload();
  struct Pct {
    json v;
    const char* lang;
    std::string want;
  };
  // At most one decimal is kept, and none for whole values: 33.333 becomes 33,3% in Romanian, with
  // a comma, and 50.0 becomes 50%. Null and the string "50" are not numbers and give a dash, while
  // a real 0 stays 0%.
  const Pct pcts[] = {{50.0, "en", "50%"},          {100, "ro", "100%"},     {71.4, "en", "71.4%"},
                      {71.4, "ro", "71,4%"},        {33.333, "ro", "33,3%"}, {nullptr, "en", "\xE2\x80\x94"},
                      {"50", "en", "\xE2\x80\x94"}, {0, "en", "0%"}};
  for (const auto& c : pcts) {
    Tr::instance().set_lang(c.lang);
    EXPECT_EQ(StatsScreen::pct_text(c.v), c.want) << c.v << " " << c.lang;
  }
  Tr::instance().set_lang("en");
  EXPECT_EQ(StatsScreen::zone_text({{"x", "right"}, {"y", "high"}}), tr("stats.zone_right_high"));
  // A cell is column then row: left, center and right are 0 to 2, high is 0 and low is 1. A height
  // of "mid" has no cell, so the result is (-1, -1) and the text a dash.
  EXPECT_EQ(StatsScreen::zone_cell({{"x", "right"}, {"y", "high"}}), std::make_pair(2, 0));
  EXPECT_EQ(StatsScreen::zone_cell({{"x", "left"}, {"y", "low"}}), std::make_pair(0, 1));
  EXPECT_EQ(StatsScreen::zone_text({{"x", "right"}, {"y", "mid"}}), "\xE2\x80\x94");
  EXPECT_EQ(StatsScreen::zone_cell({{"x", "right"}, {"y", "mid"}}), std::make_pair(-1, -1));
  EXPECT_EQ(StatsScreen::zone_cell(nullptr), std::make_pair(-1, -1));
  // A known Romanian rank name wins over the rating: "Aur" is gold even at 900. An unknown name or
  // null falls back to the rating, so 1320 gives platinum and 999 bronze.
  EXPECT_EQ(StatsScreen::rank_text("Aur", 900), tr("rank.gold"));
  EXPECT_EQ(StatsScreen::rank_text("Legend\xC4\x83", 900), tr("rank.legend"));
  EXPECT_EQ(StatsScreen::rank_text("Diamond", 1320), tr("rank.platinum"));
  EXPECT_EQ(StatsScreen::rank_text(nullptr, 999), tr("rank.bronze"));
}

TEST_F(BoardTest, StatsOfAPlayerWithDefaultsForMissingFiguresAndBackToTheCaller) {
  open_stats("ionuț bălan", "leaderboard");
  ASSERT_EQ(load.calls.size(), 1u);
  EXPECT_EQ(load.calls[0].arg, "ionuț bălan");
  EXPECT_EQ(stats->status(), tr("common.loading"));
  // The answer leaves out the rating, the best streak and the quick figures on purpose, to show
  // what stands in for them.
  answer(reply(200, {{"username", "ionuț bălan"},
                     {"rank_name", "Argint"},
                     {"played", 3},
                     {"wins", 2},
                     {"goal_pct", 58.8},
                     {"save_pct", nullptr},
                     {"favourite_zone", {{"x", "center"}, {"y", "low"}}}}));
  EXPECT_FALSE(stats->status_visible());
  // Upper case has to reach letters outside ASCII as well, here ț and ă.
  EXPECT_EQ(stats->figure("name"), "IONUȚ BĂLAN");
  EXPECT_EQ(stats->figure("elo"), "1000");
  EXPECT_EQ(stats->figure("rank"), tr("rank.silver"));
  // The rank's text comes from its name, but its colour comes from the rating, which is missing
  // and so counts as 1000.
  EXPECT_EQ(stats->figure_color("rank"), Rank::color_for(1000));
  EXPECT_EQ(stats->figure("stats.played"), "3");
  EXPECT_EQ(stats->figure("stats.wins"), "2");
  EXPECT_EQ(stats->figure_color("stats.wins"), UiKit::LIME);
  EXPECT_EQ(stats->figure("stats.goal_pct"), "58.8%");
  // A null percentage shows a dash, unlike a missing count such as the best streak, which shows 0.
  EXPECT_EQ(stats->figure("stats.save_pct"), "\xE2\x80\x94");
  EXPECT_EQ(stats->figure("stats.best_streak"), "0");
  EXPECT_EQ(stats->figure("quick"), tr("stats.quick", {{"played", 0}, {"wins", 0}}));
  EXPECT_EQ(stats->figure("zone"), tr("stats.zone_center_low"));
  EXPECT_EQ(stats->zones()->cell, std::make_pair(1, 1));
  stats->go_back();
  EXPECT_EQ(stats->routed_to, "leaderboard");
}

TEST_F(BoardTest, StatsFailures) {
  struct Case {
    ApiResponse answer;
    std::string text;
  };
  // Only the 404 has a text particular to this screen; a bare 500 reads like a lost connection.
  const Case cases[] = {{reply(404, {{"error", "not_found"}}), tr("stats.not_found")},
                        {ApiResponse::network(), err("network")},
                        {reply(500), err("network")},
                        {reply(429, {{"error", "rate_limited"}}), err("rate_limited")}};
  for (const auto& c : cases) {
    open_stats("", "menu");
    // The list keeps growing from one case to the next, so the newest call is the one to look at.
    EXPECT_EQ(load.calls.back().arg, "me");
    answer(c.answer);
    EXPECT_EQ(stats->status(), c.text);
    EXPECT_EQ(stats->status_color(), UiKit::CORAL);
    // The zone picture exists only after a good answer, so code that uses it has to allow for
    // null.
    EXPECT_EQ(stats->zones(), nullptr);
  }
  open_stats("", "menu");
  answer(reply(401));
  EXPECT_EQ(stats->routed_to, "login");
}

}  // namespace
}  // namespace zp
