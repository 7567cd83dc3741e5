/*
 * Parses small text scripts of input and plays them back by frame number. The parser turns text
 * into events or into an error that names the line; an InputScript takes the result over and hands
 * events out through feed(). Blocks may hang on a log line instead of on frame 0: saw() reports
 * such a line with its frame, and the block's own numbers count from there. Words meant for the
 * program go to a second callback, apart from the input.
 */
#include "engine/sdl/input_script.hpp"

#include <gtest/gtest.h>

using namespace zp::eng;

TEST(InputScript, ParsesEveryKindInFrameOrder) {
  std::string err;
  // Blank lines, # comments, trailing spaces and a carriage return are accepted. The click comes
  // late in the text but first in time, so the result must be sorted by frame.
  auto s = parse_input_script(
      "# a swipe, a tap, typing\n"
      "10 down 540 1600\n"
      "12 move 560.5 1200 \n"
      "14 up 560 1200\r\n"
      "\n"
      "5 click 300 400\n"
      "20 down 10 10 1\n"
      "30 key enter\n"
      "31 text Ștefan 7\n"
      "40 back\n"
      "41 key escape\n"
      "50 quit\n",
      &err);
  ASSERT_TRUE(s) << err;
  std::vector<EventType> types;
  for (auto& e : *s) types.push_back(e.event.type);
  // Twelve events from ten lines: a click gives down and up, and so does the enter key. Escape
  // gives a single Back, the same as the back line.
  EXPECT_EQ(types, (std::vector<EventType>{EventType::PointerDown, EventType::PointerUp, EventType::PointerDown,
                                           EventType::PointerMove, EventType::PointerUp, EventType::PointerDown,
                                           EventType::KeyDown, EventType::KeyUp, EventType::TextInput, EventType::Back,
                                           EventType::Back, EventType::Quit}));
  EXPECT_EQ((*s)[0].frame, 5);
  EXPECT_FALSE((*s)[0].event.is_touch);  // click is the mouse
  EXPECT_TRUE((*s)[2].event.is_touch);
  EXPECT_FLOAT_EQ((*s)[3].event.x, 560.5f);
  // The optional third number of a down line is the finger.
  EXPECT_EQ((*s)[5].event.finger, 1);
  EXPECT_EQ((*s)[6].event.key, Key::Enter);
  EXPECT_EQ((*s)[8].event.text, "Ștefan 7");

  InputScript script(std::move(*s));
  int fed = 0;
  script.feed(4, [&](const InputEvent&) { ++fed; });
  EXPECT_EQ(fed, 0);
  // Hands out everything due up to this frame that was not handed out before: the click's two
  // events, the down at 10 and the move at 12. Frames may be skipped without losing events.
  script.feed(12, [&](const InputEvent&) { ++fed; });
  EXPECT_EQ(fed, 4);
  script.feed(1000, [&](const InputEvent&) { ++fed; });
  EXPECT_EQ(fed, 12);
  EXPECT_TRUE(script.done());
}

TEST(InputScript, BadLinesAreNamed) {
  // Among them are a finger out of range, a number that is not finite, a shot name with a path in
  // it, words left over after a complete command and args without a name or an equals sign.
  const char* bad[] = {"x down 1 2",     "-1 back",    "10",           "10 down 1",   "10 down a b", "10 down 1 2 12",
                       "10 click 1 2 0", "10 key f13", "10 key",       "10 text",     "10 jump",     "10 back now",
                       "10 down nan 2",  "10 shot",    "10 shot ../x", "10 shot a b", "10 args",     "10 args error",
                       "10 args =full"};
  for (const char* line : bad) {
    // A good line goes first, so the error has to count lines and can't just say 1.
    std::string err;
    EXPECT_FALSE(parse_input_script(std::string("1 back\n") + line, &err)) << line;
    EXPECT_EQ(err.rfind("line 2:", 0), 0u) << line << " -> " << err;
  }
}

TEST(InputScript, BlocksAnchoredOnLogLines) {
  std::string err;
  auto blocks = parse_input_blocks(
      "5 key enter\n"
      "wait route: menu\n"
      "10 click 1 1\n"
      "wait route: match\n"
      "0 back\n"
      "on phase choose kick\n"
      "2 down 1 1\n"
      "on phase choose kick\n"
      "3 up 2 2\n"
      "on   \n",
      &err);
  EXPECT_FALSE(blocks);
  EXPECT_EQ(err, "line 10: on needs the text of a log line");
  blocks = parse_input_blocks(
      "5 key enter\nwait route: menu\n10 click 1 1\nwait route: match\n0 back\n"
      "on phase choose kick\n2 down 1 1\non phase choose kick\n3 up 2 2\n",
      &err);
  ASSERT_TRUE(blocks) << err;
  // The plain parser has no anchors to offer, so a wait line is an error there.
  EXPECT_FALSE(parse_input_script("1 back\nwait x\n2 back\n", &err));

  InputScript script(std::move(*blocks));
  std::vector<std::pair<int, EventType>> got;
  // Feeds every frame in turn and notes the one in which each event came out.
  auto run = [&](int from, int to) {
    for (int f = from; f <= to; ++f) script.feed(f, [&](const InputEvent& e) { got.push_back({f, e.type}); });
  };
  run(0, 20);
  ASSERT_EQ(got.size(), 2u);  // the absolute block only
  // A later anchor seen first does not count: the chain keeps its order.
  script.saw("route: match frame 21", 21);
  // The anchor text may stand anywhere in the log line. The click is due 10 frames after it, at
  // 40.
  script.saw("route: menu frame 30", 30);
  run(21, 45);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[2], (std::pair<int, EventType>{40, EventType::PointerDown}));
  script.saw("route: match frame 50", 50);
  // The recurring blocks take turns, each counted from its own line.
  script.saw("match: phase choose kick 0 role shooter", 60);
  script.saw("match: phase choose kick 1 role keeper", 61);
  script.saw("match: phase choose kick 2 role shooter", 70);
  run(46, 80);
  ASSERT_EQ(got.size(), 8u);
  EXPECT_EQ(got[4], (std::pair<int, EventType>{50, EventType::Back}));
  EXPECT_EQ(got[5], (std::pair<int, EventType>{62, EventType::PointerDown}));
  EXPECT_EQ(got[6], (std::pair<int, EventType>{64, EventType::PointerUp}));
  EXPECT_EQ(got[7], (std::pair<int, EventType>{72, EventType::PointerDown}));
  EXPECT_TRUE(script.done());
}

TEST(InputScript, CommandsGoToTheProgramNotTheBackend) {
  std::string err;
  // Counted from the line at frame 2, these fall on 50, 52 and 82, all within the run to 100. The
  // words of a command are passed on as one string with the trailing spaces cut, and an empty
  // value such as error= is allowed.
  auto blocks = parse_input_blocks("wait route: room\n48 shot waiting\n50 down 1 1\n80 args error= join=ABC234  \n",
                                   &err);
  ASSERT_TRUE(blocks) << err;
  InputScript script(std::move(*blocks));
  std::vector<std::string> commands;
  int input = 0;
  auto run = [&](int to) {
    for (int f = 0; f <= to; ++f)
      script.feed(
          f, [&](const InputEvent&) { ++input; },
          [&](const std::string& name, const std::string& words) { commands.push_back(name + "|" + words); });
  };
  script.saw("route: room frame 2", 2);
  run(100);
  EXPECT_EQ(input, 1);
  EXPECT_EQ(commands, (std::vector<std::string>{"shot|waiting", "args|error= join=ABC234"}));
  // Without a handler a command is dropped, never fed as input.
  auto plain = parse_input_script("1 shot a\n2 back\n", &err);
  ASSERT_TRUE(plain) << err;
  InputScript two(std::move(*plain));
  std::vector<EventType> fed;
  two.feed(5, [&](const InputEvent& e) { fed.push_back(e.type); });
  EXPECT_EQ(fed, (std::vector<EventType>{EventType::Back}));
}
