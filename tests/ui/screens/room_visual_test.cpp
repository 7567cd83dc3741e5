// The room screen in the real program, one shot per view, each checked where
// its telling part is drawn (build/screenshots/room_*.png).
#include <fstream>

#include "support/zanto_shot.hpp"

namespace zp {
namespace {

constexpr unsigned LIME = 0xC6FF3D, CORAL = 0xFF5A4E;

struct View {
  std::string name, args;
  std::string script;  // scripted input, if any
};

test::Png shoot(const View& v) {
  const std::string dir = std::string(ZP_SHOT_DIR);
  // The view's own arguments first: the first of a key counts.
  std::string args = v.args + " lang=en nosound=1 screen=room shot_frames=50";
  if (!v.script.empty()) {
    const std::string file = dir + "/room_" + v.name + ".input";
    std::filesystem::create_directories(dir);
    std::ofstream(file) << v.script;
    args += " input=" + file;
  }
  return test::zanto_shot(ZP_ZANTO_BIN, ZP_XVFB_RUN, args, dir + "/room_" + v.name + ".png",
                          dir + "/room_user_" + v.name);
}

// Bands of the 540x960 window, as fractions of the height.
constexpr double CODE_TOP = 0.16, CODE_BOTTOM = 0.31;         // the waiting view's code
constexpr double CONFIRM_TOP = 0.5, CONFIRM_BOTTOM = 0.56;    // "Link copied!" under the buttons
constexpr double ERROR_TOP = 0.57, ERROR_BOTTOM = 0.65;       // the choose view's error line
constexpr double FIELD_TOP = 0.40, FIELD_BOTTOM = 0.48;       // the code field

TEST(RoomVisual, ChooseViewWithAndWithoutACode) {
  test::Png empty = shoot({"choose", ""});
  ASSERT_EQ(empty.w, 540);
  EXPECT_GT(empty.count(LIME, 0.2, 0.28), 10000);  // the create button
  EXPECT_EQ(empty.count(CORAL, ERROR_TOP, ERROR_BOTTOM), 0);
  test::Png typed = shoot({"join", "join=ab-c2i"});
  // The typed code in white where the hint was, and join lit up.
  EXPECT_GT(typed.count_white(230, FIELD_TOP, FIELD_BOTTOM), empty.count_white(230, FIELD_TOP, FIELD_BOTTOM) + 200);
  test::Png full = shoot({"join_full", "join=abc234"});
  EXPECT_GT(full.count(LIME, 0.49, 0.56), empty.count(LIME, 0.49, 0.56) + 5000);
}

TEST(RoomVisual, WaitingViewShowsTheCodeLargeAndTheCopyConfirmation) {
  test::Png waiting = shoot({"waiting", "room_code=QRS789"});
  EXPECT_GT(waiting.count(LIME, CODE_TOP, CODE_BOTTOM), 8000);
  EXPECT_EQ(waiting.count(LIME, CONFIRM_TOP, CONFIRM_BOTTOM), 0);
  test::Png copied = shoot({"copied", "room_code=QRS789", "20 down 270 457\n22 up 270 457\n"});
  EXPECT_GT(copied.count(LIME, CONFIRM_TOP, CONFIRM_BOTTOM), 100);
  test::Png challenged = shoot({"challenged", "room_code=QRS789 challenged=Ștefan"});
  EXPECT_GT(challenged.count_white(230, 0.07, 0.115), waiting.count_white(230, 0.07, 0.115) + 200);
  test::Png ro = shoot({"waiting_ro", "room_code=QRS789 lang=ro"});
  EXPECT_GT(ro.count(LIME, CODE_TOP, CODE_BOTTOM), 8000);
}

TEST(RoomVisual, EveryErrorInCoralAndTheHostWaitInWhite) {
  for (const char* code : {"not_found", "full", "expired", "host_away", "busy", "offline"}) {
    test::Png p = shoot({std::string("error_") + code, std::string("join=ABC234 error=") + code});
    EXPECT_GT(p.count(CORAL, ERROR_TOP, ERROR_BOTTOM), 50) << code;
  }
  test::Png host = shoot({"waiting_host", "join=ABC234 waiting_host=1"});
  EXPECT_EQ(host.count(CORAL, ERROR_TOP, ERROR_BOTTOM), 0);
  EXPECT_GT(host.count_white(230, ERROR_TOP, ERROR_BOTTOM), 200);
}

}  // namespace
}  // namespace zp
