/*
 * Exercises a sectioned key = value format from both ends: values set in memory are written out
 * and parsed back, and hand-written text probes what the parser tolerates or refuses. A failed
 * parse yields no object and an error naming the line. The last test goes through real files in a
 * TempDir, where a failed load must leave the object's earlier contents alone.
 */
#include "engine/io/config_file.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/io/temp_dir.hpp"

using namespace zp::eng::io;

TEST(ConfigFile, RoundTripsEveryTypeThroughText) {
  ConfigFile c;
  c.set("settings", "lang", "ro");
  c.set("settings", "sfx_volume", 1.0);
  c.set("settings", "music_volume", 0.1);  // not exact in binary: must come back bit-identical
  c.set("settings", "vibration", true);
  c.set("settings", "hide_opp_chat", false);
  c.set("settings", "dismissed_update", 12);
  // This is -(2^53 + 1), which a double cannot hold, so a parser that went through a double would
  // come back one off.
  c.set("version", "code", std::int64_t{-9007199254740993});
  // Covers the characters that need escaping inside quotes, a raw control byte, and multi-byte
  // UTF-8.
  c.set("version", "name", std::string("q\"uote\\ back\nline\ttab \x01 ăîșț"));
  c.set("version", "big", 1e300);
  c.set("version", "tiny", -4.9e-324);

  std::string text = c.to_text();
  std::string err;
  auto back = ConfigFile::parse(text, &err);
  ASSERT_TRUE(back) << err << "\n" << text;
  EXPECT_EQ(*back, c);
  // Writing the parsed copy again must give the same bytes, so order and number formatting have to
  // be stable.
  EXPECT_EQ(back->to_text(), text);
  // Whole and real numbers stay distinct types.
  EXPECT_TRUE(std::holds_alternative<double>(*back->get("settings", "sfx_volume")));
  EXPECT_TRUE(std::holds_alternative<std::int64_t>(*back->get("settings", "dismissed_update")));
  EXPECT_EQ(back->sections(), (std::vector<std::string>{"settings", "version"}));
  // Keys keep the order they were set in; sorted, "dismissed_update" would come first.
  EXPECT_EQ(back->keys("settings").front(), "lang");
}

TEST(ConfigFile, NonFiniteRealsRoundTrip) {
  ConfigFile c;
  c.set("s", "a", std::numeric_limits<double>::infinity());
  c.set("s", "b", -std::numeric_limits<double>::infinity());
  c.set("s", "c", std::numeric_limits<double>::quiet_NaN());
  auto back = ConfigFile::parse(c.to_text());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back->get_number("s", "a"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(*back->get_number("s", "b"), -std::numeric_limits<double>::infinity());
  // NaN is unequal to itself, so this needs isnan where the infinities can be compared directly.
  EXPECT_TRUE(std::isnan(*back->get_number("s", "c")));
}

TEST(ConfigFile, TypedReadsRefuseOtherTypes) {
  auto c = ConfigFile::parse(
      "; a comment\n# another\n[net]\nbase_url = \"https://x\"\nport = 8080\nratio = 0.5\non = true\n");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->get_text("net", "base_url"), "https://x");
  // These reads return optionals, so EXPECT_FALSE checks that no value came back, not that the
  // value is zero or false.
  EXPECT_FALSE(c->get_text("net", "port"));
  EXPECT_FALSE(c->get_int("net", "ratio"));
  EXPECT_EQ(c->get_number("net", "port"), 8080.0);  // whole numbers read as reals
  EXPECT_FALSE(c->get_bool("net", "port"));
  EXPECT_FALSE(c->get_number("net", "on"));
  EXPECT_FALSE(c->get("net", "missing"));
  EXPECT_FALSE(c->get("other", "port"));
}

TEST(ConfigFile, ToleratesCrLfBomAndSpacing) {
  auto c = ConfigFile::parse("\xEF\xBB\xBF[ version ]\r\n  code=7\r\nname =   \"1.2.0\"  \r\n");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->get_int("version", "code"), 7);
  EXPECT_EQ(c->get_text("version", "name"), "1.2.0");
}

TEST(ConfigFile, RepeatedKeyLastWinsAndSectionsMerge) {
  auto c = ConfigFile::parse("[a]\nx = 1\n[b]\ny = 2\n[a]\nx = 3\n");
  ASSERT_TRUE(c);
  // The second [a] reopens the first one, so x goes from 1 to 3 and the section list stays at a
  // and b.
  EXPECT_EQ(c->get_int("a", "x"), 3);
  EXPECT_EQ(c->sections().size(), 2u);
}

TEST(ConfigFile, DamagedTextIsRefusedWithTheLine) {
  struct Case {
    const char* text;
    const char* line;
  };
  // The 20-digit number is past the int64 maximum of 9223372036854775807 and has to be refused,
  // not wrapped or turned into a real.
  const Case cases[] = {
      {"[a]\nx = \"open\n", "line 2"},
      {"[a\nx = 1\n", "line 1"},
      {"x = 1\n", "line 1"},  // no section
      {"[a]\njust words\n", "line 2"},
      {"[a]\nx = yes\n", "line 2"},  // not a value
      {"[a]\nx =\n", "line 2"},
      {"[a]\nx = 1.2.3\n", "line 2"},
      {"[a]\nx = 99999999999999999999\n", "line 2"},
      {"[a]\nx = \"bad \\q escape\"\n", "line 2"},
      {"[a]\nx = \"a\" b\"\n", "line 2"},
      {"[a]\nx = \"\\u12\"\n", "line 2"},
      {"[a]\nbad key = 1\n", "line 2"},
      {"[a]\ny = 1\nx = 1\0garbage", "line 3"},
  };
  for (const auto& tc : cases) {
    std::string err;
    // The length stops at the first NUL, which would cut the last case down to valid text.
    std::string_view text(tc.text, std::char_traits<char>::length(tc.text));
    if (std::string_view(tc.line) == "line 3") text = std::string_view("[a]\ny = 1\nx = 1\0garbage", 23);
    EXPECT_FALSE(ConfigFile::parse(text, &err)) << tc.text;
    EXPECT_NE(err.find(tc.line), std::string::npos) << tc.text << " -> " << err;
  }
}

TEST(ConfigFile, RefusesNamesThatWouldNotReadBack) {
  ConfigFile c;
  EXPECT_FALSE(c.set("bad section]", "k", 1));
  EXPECT_FALSE(c.set("s", "k=v", 1));
  EXPECT_FALSE(c.set("s", "", 1));
  // The section name "s" was valid in two of the refused calls, so the key has to be checked
  // before the section is created.
  EXPECT_TRUE(c.sections().empty());
  EXPECT_TRUE(c.set("s", "k", 1));
}

TEST(ConfigFile, SaveLoadAndFailuresKeepContents) {
  TempDir dir;
  ConfigFile c;
  c.set("settings", "lang", "en");
  ASSERT_TRUE(c.save(dir.file("settings.cfg")));

  ConfigFile loaded;
  // Unrelated contents go in first, so the equality below shows that load replaces them instead of
  // merging.
  loaded.set("keep", "me", true);
  ASSERT_TRUE(loaded.load(dir.file("settings.cfg")));
  EXPECT_EQ(loaded, c);

  // Missing and damaged files fail and leave what was there.
  IoResult missing = loaded.load(dir.file("nope.cfg"));
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.error, ENOENT);
  ASSERT_TRUE(write_file_atomic(dir.file("bad.cfg"), "[settings]\nlang = \"en\n"));
  IoResult bad = loaded.load(dir.file("bad.cfg"));
  EXPECT_FALSE(bad);
  EXPECT_NE(bad.message.find("line 2"), std::string::npos);
  // Holds after both failures, so the new contents must be parsed in full before the old ones are
  // replaced.
  EXPECT_EQ(loaded, c);

  // Saving into a folder that does not exist reports the OS error.
  IoResult nowhere = c.save(dir.file("no/such/folder/settings.cfg"));
  EXPECT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error, ENOENT);
}
