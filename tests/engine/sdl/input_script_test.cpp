#include "engine/sdl/input_script.hpp"

#include <gtest/gtest.h>

using namespace zp::eng;

TEST(InputScript, ParsesEveryKindInFrameOrder) {
  std::string err;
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
  EXPECT_EQ(types, (std::vector<EventType>{EventType::PointerDown, EventType::PointerUp, EventType::PointerDown,
                                           EventType::PointerMove, EventType::PointerUp, EventType::PointerDown,
                                           EventType::KeyDown, EventType::KeyUp, EventType::TextInput,
                                           EventType::Back, EventType::Back, EventType::Quit}));
  EXPECT_EQ((*s)[0].frame, 5);
  EXPECT_FALSE((*s)[0].event.is_touch);  // click is the mouse
  EXPECT_TRUE((*s)[2].event.is_touch);
  EXPECT_FLOAT_EQ((*s)[3].event.x, 560.5f);
  EXPECT_EQ((*s)[5].event.finger, 1);
  EXPECT_EQ((*s)[6].event.key, Key::Enter);
  EXPECT_EQ((*s)[8].event.text, "Ștefan 7");

  InputScript script(std::move(*s));
  int fed = 0;
  script.feed(4, [&](const InputEvent&) { ++fed; });
  EXPECT_EQ(fed, 0);
  script.feed(12, [&](const InputEvent&) { ++fed; });
  EXPECT_EQ(fed, 4);
  script.feed(1000, [&](const InputEvent&) { ++fed; });
  EXPECT_EQ(fed, 12);
  EXPECT_TRUE(script.done());
}

TEST(InputScript, BadLinesAreNamed) {
  const char* bad[] = {"x down 1 2", "-1 back", "10", "10 down 1", "10 down a b", "10 down 1 2 12",
                       "10 click 1 2 0", "10 key f13", "10 key", "10 text", "10 jump", "10 back now",
                       "10 down nan 2"};
  for (const char* line : bad) {
    std::string err;
    EXPECT_FALSE(parse_input_script(std::string("1 back\n") + line, &err)) << line;
    EXPECT_EQ(err.rfind("line 2:", 0), 0u) << line << " -> " << err;
  }
}
