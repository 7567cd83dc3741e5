/*
 * Pins down the file helpers against a real file system: whole-file replacement, appending,
 * reading, removal, and the lookup of user and game data paths. Failures are expected to carry the
 * errno value, and tests that touch the disk work in their own TempDir.
 */
#include "engine/io/files.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/io/temp_dir.hpp"

using namespace zp::eng::io;

TEST(Files, AtomicWriteReplacesWholeAndLeavesNoTemporaries) {
  TempDir dir;
  std::string path = dir.file("crumbs.txt");
  ASSERT_TRUE(write_file_atomic(path, "first contents that are longer\n"));
  // Shorter than the first write, so leftover bytes of the old contents would show.
  ASSERT_TRUE(write_file_atomic(path, "second\n"));
  EXPECT_EQ(read_file(path), "second\n");
  int n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path)) ++n;
  EXPECT_EQ(n, 1);
}

TEST(Files, AppendCreatesThenAdds) {
  TempDir dir;
  std::string path = dir.file("crumbs.txt");
  ASSERT_TRUE(append_file(path, "match:ready\n"));
  ASSERT_TRUE(append_file(path, "pitch:build\n"));
  EXPECT_EQ(read_file(path), "match:ready\npitch:build\n");
  // Appending creates a missing file but not missing folders.
  IoResult r = append_file(dir.file("no/folder/crumbs.txt"), "x");
  EXPECT_FALSE(r);
  EXPECT_EQ(r.error, ENOENT);
}

TEST(Files, ReadReportsTheOsError) {
  TempDir dir;
  int err = 0;
  EXPECT_FALSE(read_file(dir.file("missing"), &err));
  EXPECT_EQ(err, ENOENT);
  EXPECT_FALSE(read_file(dir.path, &err));  // a folder
  EXPECT_EQ(err, EISDIR);
}

TEST(Files, RemoveIsHarmlessTwice) {
  TempDir dir;
  std::string path = dir.file("x");
  ASSERT_TRUE(write_file_atomic(path, "x"));
  EXPECT_TRUE(remove_file(path));
  EXPECT_FALSE(file_exists(path));
  // A file that is already gone counts as removed.
  EXPECT_TRUE(remove_file(path));
}

TEST(Files, UserDirOverrideIsCreated) {
  TempDir dir;
  set_user_dir(dir.path + "a/b");
  // The override was given without a trailing slash; user_dir adds it so names can be appended
  // directly.
  EXPECT_EQ(user_dir(), dir.path + "a/b/");
  EXPECT_TRUE(std::filesystem::is_directory(dir.path + "a/b"));
  EXPECT_EQ(user_path("settings.cfg"), dir.path + "a/b/settings.cfg");
  set_user_dir("");
}

TEST(Files, GameDataLookupStaysInsideTheDataFolder) {
  auto font = game_data_file("fonts/Anton-Regular.ttf");
  ASSERT_TRUE(font);
  EXPECT_NE(font->find("fonts/Anton-Regular.ttf"), std::string::npos);
  // "assets/flags/../../x" would still land inside the data folder, yet it is refused: a ".." part
  // is rejected wherever it leads.
  for (const char* bad : {"", "/etc/passwd", "../secret", "assets/flags/../../x", "a/..", "a\\b"})
    EXPECT_FALSE(game_data_file(bad)) << bad;
  EXPECT_TRUE(game_data_file("assets/flags/ro.png"));
  EXPECT_TRUE(game_data_file("a/..b/c"));  // only whole ".." parts step out
}
