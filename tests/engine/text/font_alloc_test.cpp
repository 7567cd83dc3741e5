// Counts heap allocations around FontCache lookups made every frame.

#include <gtest/gtest.h>

#include "support/counting_alloc.hpp"

#include "engine/text/font.hpp"
#include "engine/text/fonts.hpp"
#include "engine/text/memory_store.hpp"

using namespace zp::eng;

TEST(FontAllocations, CounterSeesAllocations) {
  const long before = zp::test::allocations();
  auto* p = new std::vector<int>(100);
  delete p;
  EXPECT_GE(zp::test::allocations() - before, 2);
}

TEST(FontAllocations, CachedFontLookupAllocatesNothing) {
  MemoryStore store;
  FontCache cache(store);
  // Paths longer than any short-string buffer, two sizes of one file.
  Font* display = cache.get(DISPLAY_FONT_FILE, 48);
  Font* body = cache.get(BODY900_FILE, 31.1f);
  Font* body_big = cache.get(BODY900_FILE, 64);
  ASSERT_NE(display, nullptr);
  ASSERT_NE(body, nullptr);
  ASSERT_NE(body_big, nullptr);
  EXPECT_EQ(cache.get("fonts/no-such-font-file.ttf", 20), nullptr);

  const long before = zp::test::allocations();
  Font* again[4] = {};
  for (int frame = 0; frame < 100; ++frame) {
    again[0] = cache.get(DISPLAY_FONT_FILE, 48);
    again[1] = cache.get(BODY900_FILE, 31.1f);
    again[2] = cache.get(BODY900_FILE, 64);
    again[3] = cache.get("fonts/no-such-font-file.ttf", 20);  // known to fail
  }
  EXPECT_EQ(zp::test::allocations() - before, 0);
  EXPECT_EQ(again[0], display);
  EXPECT_EQ(again[1], body);
  EXPECT_EQ(again[2], body_big);
  EXPECT_EQ(again[3], nullptr);
  // Sizes within a quarter pixel share the font; others do not.
  EXPECT_EQ(cache.get(BODY900_FILE, 31.05f), body);
  EXPECT_NE(cache.get(BODY900_FILE, 32), body);
}
