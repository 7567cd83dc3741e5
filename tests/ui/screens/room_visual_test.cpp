// The room screen in the real program, one shot per view, each checked where
// its telling part is drawn (build/screenshots/room_*.png); a launch tours
// several views.
#include <map>
#include <string>
#include <vector>

#include "support/zanto_shot.hpp"

namespace zp {
namespace {

using zp::test::CORAL;
using zp::test::LIME;

using test::Png;
using test::Stop;

// One launch through several views of the room screen (see zanto_tour): each
// shot 48 frames after the screen came up, the frame 50 of a launch.
std::map<std::string, Png> tour(const std::string& name, const std::string& launch, const std::vector<Stop>& stops) {
  const std::string dir = std::string(ZP_SHOT_DIR);
  return test::zanto_tour(ZP_ZANTO_BIN, ZP_XVFB_RUN, launch + " lang=en nosound=1 screen=room",
                          dir + "/room_" + name + ".png", dir + "/room_user_" + name, "route: room", stops);
}
constexpr int SETTLED = 48;

// Bands of the 540x960 window, as fractions of the height.
constexpr double CODE_TOP = 0.16, CODE_BOTTOM = 0.31;       // the waiting view's code
constexpr double CONFIRM_TOP = 0.5, CONFIRM_BOTTOM = 0.56;  // "Link copied!" under the buttons
constexpr double ERROR_TOP = 0.57, ERROR_BOTTOM = 0.65;     // the choose view's error line
constexpr double FIELD_TOP = 0.40, FIELD_BOTTOM = 0.48;     // the code field

TEST(RoomVisual, ChooseViewWithAndWithoutACode) {
  auto v = tour("choose", "",
                {{"empty", "", SETTLED}, {"join", "join=ab-c2i", SETTLED}, {"full", "join=abc234", SETTLED}});
  const Png& empty = v["empty"];
  ASSERT_EQ(empty.w, 540);
  EXPECT_GT(empty.count(LIME, 0.2, 0.28), 10000);  // the create button
  EXPECT_EQ(empty.count(CORAL, ERROR_TOP, ERROR_BOTTOM), 0);
  // The typed code in white where the hint was, and join lit up.
  EXPECT_GT(v["join"].count_white(230, FIELD_TOP, FIELD_BOTTOM), empty.count_white(230, FIELD_TOP, FIELD_BOTTOM) + 200);
  EXPECT_GT(v["full"].count(LIME, 0.49, 0.56), empty.count(LIME, 0.49, 0.56) + 5000);
}

TEST(RoomVisual, WaitingViewShowsTheCodeLargeAndTheCopyConfirmation) {
  // The copy button pressed after the first shot, its confirmation shot 30 frames on.
  auto v = tour("waiting", "room_code=QRS789",
                {{"waiting", "", SETTLED},
                 {"copied", "", SETTLED + 32,
                  std::to_string(SETTLED + 2) + " down 270 457\n" + std::to_string(SETTLED + 4) + " up 270 457\n"},
                 {"challenged", "challenged=Ștefan", SETTLED}});
  const Png& waiting = v["waiting"];
  EXPECT_GT(waiting.count(LIME, CODE_TOP, CODE_BOTTOM), 8000);
  EXPECT_EQ(waiting.count(LIME, CONFIRM_TOP, CONFIRM_BOTTOM), 0);
  EXPECT_GT(v["copied"].count(LIME, CONFIRM_TOP, CONFIRM_BOTTOM), 100);
  EXPECT_GT(v["challenged"].count_white(230, 0.07, 0.115), waiting.count_white(230, 0.07, 0.115) + 200);
  // The language is the launch's: Romanian takes a launch of its own.
  const Png ro = tour("waiting_ro", "room_code=QRS789 lang=ro", {{"waiting", "", SETTLED}})["waiting"];
  EXPECT_GT(ro.count(LIME, CODE_TOP, CODE_BOTTOM), 8000);
}

TEST(RoomVisual, EveryErrorInCoralAndTheHostWaitInWhite) {
  const char* codes[] = {"not_found", "full", "expired", "host_away", "busy", "offline"};
  std::vector<Stop> stops;
  for (const char* code : codes) stops.push_back({code, std::string("error=") + code, SETTLED});
  stops.push_back({"waiting_host", "error= waiting_host=1", SETTLED});
  auto v = tour("errors", "join=ABC234", stops);
  for (const char* code : codes) EXPECT_GT(v[code].count(CORAL, ERROR_TOP, ERROR_BOTTOM), 50) << code;
  const Png& host = v["waiting_host"];
  EXPECT_EQ(host.count(CORAL, ERROR_TOP, ERROR_BOTTOM), 0);
  EXPECT_GT(host.count_white(230, ERROR_TOP, ERROR_BOTTOM), 200);
}

}  // namespace
}  // namespace zp
