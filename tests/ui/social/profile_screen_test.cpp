// The kit editor on a real scene tree with its PATCH answered by the test,
// and the flag search's folding.
#include "ui/profile/profile_screen.hpp"

#include "lobby/lobby.hpp"
#include "pitch/players/footballer.hpp"
#include "ui/profile/flag_search.hpp"
#include "ui/profile/kit_preview.hpp"
#include "ui/screens/account_fixture.hpp"

namespace zp {
namespace {

using nlohmann::json;
using test::reply;

// Each PATCH body is kept as JSON in bodies, while patch holds the open request under the same
// index for the test to answer.
struct KitTest : test::AccountFixture {
  test::FakeCalls patch;
  std::vector<json> bodies;
  ProfileScreen* screen = nullptr;

  // The session's user is filled in before the screen is made, since the editor starts from that
  // kit; an empty object leaves it on the defaults.
  void open(json kit = json::object()) {
    Session& s = Session::instance();
    s.token = "tok";
    s.user = {{"username", "ana"}, {"elo", 1000}, {"kit", kit}};
    auto p = std::make_unique<ProfileScreen>();
    p->patch_call = [this](const json& body) {
      bodies.push_back(body);
      return patch.make(body.dump());
    };
    p->persist = false;
    screen = show(std::move(p));
  }
  // The server's answer: the user with the kit it stored.
  static ApiResponse stored(const json& body) {
    // Echoing the kit that was sent makes the server's copy equal to the request, not to any edit
    // made since.
    return reply(200, {{"user", {{"username", "ana"}, {"elo", 1000}, {"kit", body["kit"]}}}});
  }
  // One frame is added to get past the limit: 1.0 s becomes 61 frames.
  void seconds(double s) { frames(int(s * 60) + 1); }
};

TEST(FlagSearchFold, DiacriticsBothFormsAndTheApostrophe) {
  EXPECT_EQ(FlagSearch::fold("România"), "romania");
  EXPECT_EQ(FlagSearch::fold("ȚARĂ Ștefan"), "tara stefan");
  // These letters look like the ones above but are other code points, so folding must know both
  // forms.
  EXPECT_EQ(FlagSearch::fold("Ţară şi"), "tara si") << "cedilla forms";
  EXPECT_EQ(FlagSearch::fold("Côte d\xE2\x80\x99Ivoire"), "cote d'ivoire");
  EXPECT_EQ(FlagSearch::fold("Åland Ñandú Ça"), "aland nandu ca");
  EXPECT_EQ(FlagSearch::query("  RoM "), "rom");
}

TEST(FlagSearchFold, EveryCodeOnceSortedByFoldedNameAndTheTwoLetterCode) {
  Tr::instance().reload();
  Tr::instance().set_lang("ro");
  const Tr& t = Tr::instance();
  auto entries = FlagSearch::entries([&t](std::string_view c) { return t.country(c); });
  ASSERT_EQ(entries.size(), 249u);
  // Comparing neighbours is enough to prove the whole list sorted.
  for (std::size_t i = 1; i < entries.size(); ++i) EXPECT_LE(entries[i - 1].folded, entries[i].folded);
  // Filters as a typed search does: the text is cleaned by query() first and then held against
  // each entry.
  auto shown = [&](const std::string& typed) {
    std::vector<std::string> codes;
    for (const auto& e : entries)
      if (FlagSearch::matches(e, FlagSearch::query(typed))) codes.push_back(e.code);
    return codes;
  };
  EXPECT_EQ(shown("romania"), std::vector<std::string>{"RO"});
  const auto ro = shown("ro");
  EXPECT_NE(std::find(ro.begin(), ro.end(), "RO"), ro.end());
  EXPECT_GT(ro.size(), 1u) << "names holding the letters too";
  EXPECT_EQ(shown("").size(), 249u);
  // The language is shared by the whole process, so it is put back for the tests that follow.
  Tr::instance().set_lang("en");
}

TEST_F(KitTest, QuickChangesGoInOneRequestWithTheLastValue) {
  open();
  EXPECT_TRUE(screen->pick_shirt("#FF5A4E"));
  frames(10);
  // Lower case is accepted as the same palette colour.
  EXPECT_TRUE(screen->pick_shirt("#3da5ff"));
  frames(10);
  EXPECT_TRUE(screen->pick_shirt("#9B5DE5"));
  EXPECT_FALSE(screen->pick_shirt("#123456")) << "outside the palette";
  EXPECT_EQ(Session::instance().user["kit"]["shirt"], "#9B5DE5") << "other screens see it at once";
  // This is 43 frames after the last pick but 63 after the first. The request goes out by frame 56
  // after the last, so each pick must restart the delay.
  seconds(0.7);
  EXPECT_TRUE(patch.calls.empty());
  seconds(0.2);
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["kit"]["shirt"], "#9B5DE5");
  EXPECT_FALSE(bodies[0]["kit"].contains("name"));
  patch.answer(0, stored(bodies[0]));
  frames(2);
  // confirmed() follows the server's answer, whereas kit() follows the edits.
  EXPECT_EQ(screen->confirmed().shirt, "#9B5DE5");
  EXPECT_FALSE(screen->saving());
}

TEST_F(KitTest, AChangeDuringASaveIsSentWhenItReturnsAndIsNotOverwritten) {
  open();
  screen->pick_shirt("#FF5A4E");
  screen->save_now();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_TRUE(screen->set_number(7));
  // Only one request may be out at a time; this call sends nothing, and the newer number waits for
  // the first answer.
  screen->save_now();  // asked again while one is out
  EXPECT_EQ(bodies.size(), 1u);
  patch.answer(0, stored(bodies[0]));
  frames(2);
  EXPECT_EQ(screen->kit().number, 7) << "the returned kit does not overwrite the newer edit";
  EXPECT_EQ(screen->number_field(), "7");
  // The first answer itself triggers the second request, which carries the whole kit, the earlier
  // shirt included.
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[1]["kit"]["number"], 7);
  EXPECT_EQ(bodies[1]["kit"]["shirt"], "#FF5A4E");
}

TEST_F(KitTest, BackSavesFirstAndLeavesOnlyOnSuccess) {
  open();
  screen->leave();
  EXPECT_EQ(screen->routed_to, "menu") << "nothing to save: at once";
  screen->routed_to.clear();
  screen->pick_gloves("#1B1F2E");
  EXPECT_TRUE(screen->keeper_look());
  // Back sends the pending edit without waiting for the delay and holds the route until the answer
  // is in.
  screen->go_back();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(screen->routed_to, "");
  patch.answer(0, ApiResponse::network());
  frames(2);
  EXPECT_EQ(screen->routed_to, "") << "a failed save stays";
  // The screen falls back to the last confirmed kit, and the session's copy, changed at the time
  // of the pick, is reset with it.
  EXPECT_EQ(screen->kit().gloves, "#F5F5F5") << "and reverts";
  EXPECT_EQ(Session::instance().user["kit"]["gloves"], "#F5F5F5");
  EXPECT_EQ(screen->status(), tr("profile.offline"));
  screen->pick_gloves("#3DA5FF");
  // The next edit clears the old error text.
  EXPECT_EQ(screen->status(), "");
  screen->go_back();
  patch.answer(1, reply(422, {{"error", "invalid_kit"}}));
  frames(2);
  EXPECT_EQ(screen->status(), err("invalid_kit"));
  // The failed save reverted the gloves again, so the colour has to be picked anew before back has
  // anything to save.
  screen->pick_gloves("#3DA5FF");
  screen->go_back();
  patch.answer(2, stored(bodies[2]));
  frames(2);
  EXPECT_EQ(screen->routed_to, "menu");
}

TEST_F(KitTest, NumberSteppingAndTyping) {
  open({{"number", 98}});
  EXPECT_TRUE(screen->step_number(+1));
  // Stepping up from 99 stays at 99 and still returns true.
  EXPECT_TRUE(screen->step_number(+1));
  EXPECT_EQ(screen->kit().number, 99);
  EXPECT_TRUE(screen->step_number(-1));
  EXPECT_EQ(screen->kit().number, 98);
  for (const char* bad : {"0", "100", "1a", "", " ", "-5"}) {
    screen->number_edit().set_text(bad);
    EXPECT_FALSE(screen->number_typed(bad)) << bad;
    // Rejected text is replaced in the field by the number in force, so the field and the kit
    // cannot drift apart.
    EXPECT_EQ(screen->number_field(), "98") << bad;
  }
  EXPECT_TRUE(screen->number_typed(" 7 "));
  EXPECT_EQ(screen->kit().number, 7);
}

TEST_F(KitTest, FlagPickerFiltersAndPicks) {
  open({{"flag", "RO"}});
  EXPECT_EQ(screen->flag_rows(), 0u) << "rows are made on first opening";
  EXPECT_EQ(screen->flag_row_text(), Tr::instance().country("RO"));
  screen->open_flags();
  EXPECT_TRUE(screen->flags_open());
  EXPECT_EQ(screen->flag_rows(), 249u);
  const auto shown = screen->filter_flags("ROMANIA");
  EXPECT_EQ(shown, std::vector<std::string>{"RO"});
  // An empty search brings every row back.
  EXPECT_EQ(screen->filter_flags("").size(), 249u);
  screen->go_back();  // closes the picker only
  EXPECT_FALSE(screen->flags_open());
  EXPECT_EQ(screen->routed_to, "");
  screen->open_flags();
  // The code is accepted in lower case and stored in capitals.
  EXPECT_TRUE(screen->pick_flag(std::string("it")));
  EXPECT_FALSE(screen->flags_open());
  EXPECT_EQ(screen->kit().flag, "IT");
  // nullopt stands for the "no flag" row and is a valid choice, unlike the unknown code below.
  EXPECT_TRUE(screen->pick_flag(std::nullopt));
  EXPECT_FALSE(screen->kit().flag);
  EXPECT_EQ(screen->flag_row_text(), tr("profile.no_flag"));
  EXPECT_FALSE(screen->pick_flag(std::string("XX")));
}

TEST_F(KitTest, CelebrationPreviewReplaysAndEndsAndTheFigureTurns) {
  open();
  const double turn0 = screen->turn();
  EXPECT_FALSE(screen->pick_celebration("Fist_Pump"));
  EXPECT_TRUE(screen->pick_celebration("arms_up"));  // the chosen one plays again
  // A time of zero or more means the preview is playing; it turns negative once the celebration is
  // over.
  EXPECT_GE(screen->celebration_time(), 0.0);
  seconds(1.0);
  EXPECT_GT(screen->celebration_weight(), 0.9);
  // With the second before it this makes 164 frames, about 2.7 s, by which the celebration has
  // ended.
  seconds(1.7);
  EXPECT_LT(screen->celebration_time(), 0.0);
  EXPECT_EQ(screen->celebration_weight(), 0.0);
  EXPECT_NE(screen->turn(), turn0);
  // The angle is wrapped to half a turn either way and does not grow without limit.
  EXPECT_LE(std::abs(screen->turn()), 3.1416);
  Footballer* f = screen->preview()->footballer();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->kit().name, "ana") << "the back print names the player";
  EXPECT_EQ(f->kit().celebration, "arms_up");
}

TEST_F(KitTest, LeavingOrTheBackgroundSendsWhatIsUnsaved) {
  open();
  screen->pick_shirt("#FFD23D");
  // Going to the background sends at once and cancels the delay, so the second that follows adds
  // no further request.
  screen->app_backgrounded();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["kit"]["shirt"], "#FFD23D");
  seconds(1.0);
  EXPECT_EQ(bodies.size(), 1u) << "the timer stopped";
  screen->pick_shirt("#FFFFFF");
  // Removing the scene sends the last edit even though the first request is still unanswered;
  // screen must not be used after this.
  tree.change_scene(nullptr);
  frames(1);
  ASSERT_EQ(bodies.size(), 2u);
  patch.answer(1, stored(bodies[1]));
  frames(1);
  EXPECT_EQ(Session::instance().user["kit"]["shirt"], "#FFFFFF") << "stored even with the screen gone";
}

TEST_F(KitTest, ALanguageChangeRebuildsTheScreenKeepingTheEdit) {
  open();
  screen->pick_shirt("#00C2A8");
  screen->open_flags();
  Tr::instance().set_lang("ro");
  // The rebuild does not happen inside set_lang() as far as the test relies on it; two frames are
  // given for it.
  frames(2);
  EXPECT_EQ(screen->rebuilds(), 1);
  EXPECT_EQ(screen->kit().shirt, "#00C2A8");
  EXPECT_TRUE(screen->flags_open()) << "the picker stays open, in the new language";
  EXPECT_EQ(screen->flag_rows(), 249u);
  EXPECT_EQ(screen->filter_flags("romania"), std::vector<std::string>{"RO"});
  Tr::instance().set_lang("en");
}

TEST_F(KitTest, ALostSessionEndsOnTheLoginScreen) {
  open();
  screen->navigate = true;
  int lost = 0;
  // The hook counts how often the lost session drops the socket, which must be exactly once.
  Router::hooks().disconnect_socket = [&] { ++lost; };
  screen->pick_shirt("#FFD23D");
  screen->save_now();
  patch.answer(0, reply(401));
  frames(2);
  EXPECT_EQ(lost, 1);
  EXPECT_FALSE(Session::instance().is_logged_in());
}

}  // namespace
}  // namespace zp
