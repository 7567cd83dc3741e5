/*
 * Tests the step log that tells a later start where the last run stopped. Beginning a run replaces
 * the file, each mark appends a line, and finishing adds a closing line. The last line that is not
 * blank then decides: a step name means the run broke off there, the closing line means it ended
 * well. Most tests pass their own path, and the last one goes through the default path.
 */
#include "diag/crumbs.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace zp {
namespace {

namespace fs = std::filesystem;

struct CrumbsTest : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("zp_crumbs_" + std::to_string(::getpid()));
  // Built from dir, so it has to be declared after it: members are initialised in order of
  // declaration.
  std::string file = (dir / "crumbs.txt").string();
  // Creates only the folder, so each test starts without a log file.
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
  std::string contents() {
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(CrumbsTest, UnfinishedRunNamesItsLastStep) {
  Crumbs::begin("tutorial:ready", file);
  Crumbs::mark("pitch:build", file);
  EXPECT_EQ(Crumbs::crashed_at(file), "pitch:build");
  EXPECT_EQ(contents(), "tutorial:ready\npitch:build\n");
  Crumbs::finish(file);
  EXPECT_EQ(Crumbs::crashed_at(file), "");
  // An online match appends to a finished run and is still reported.
  Crumbs::mark("match:ready", file);
  EXPECT_EQ(Crumbs::crashed_at(file), "match:ready");
  // Beginning again discards the earlier lines, including the closing one.
  Crumbs::begin("menu:play_pressed", file);
  EXPECT_EQ(contents(), "menu:play_pressed\n");
}

TEST_F(CrumbsTest, NoFileEmptyFileAndClear) {
  EXPECT_EQ(Crumbs::crashed_at(file), "");
  std::ofstream(file) << "  \n\n";
  EXPECT_EQ(Crumbs::crashed_at(file), "");
  Crumbs::clear(file);
  EXPECT_FALSE(fs::exists(file));
  Crumbs::mark("stage:all", file);  // creates the file
  EXPECT_EQ(contents(), "stage:all\n");
  EXPECT_EQ(Crumbs::crashed_at(file), "stage:all");
  Crumbs::clear(file);
  // Clearing a file that is already gone must do no harm.
  Crumbs::clear(file);
  EXPECT_EQ(Crumbs::crashed_at(file), "");
}

TEST_F(CrumbsTest, StripsWhiteSpaceAndWindowsLineEnds) {
  // The blank last line is skipped, and spaces and the carriage return are stripped from the step
  // name.
  std::ofstream(file) << "run\r\n  drawn:all  \r\n\r\n";
  EXPECT_EQ(Crumbs::crashed_at(file), "drawn:all");
  // "#done" is the closing line. It must be recognised even with a carriage return after it, or a
  // finished run would be reported as broken off.
  std::ofstream(file, std::ios::trunc) << "run\r\n#done\r\n";
  EXPECT_EQ(Crumbs::crashed_at(file), "");
}

TEST_F(CrumbsTest, FailuresAreSilent) {
  // The parent folders do not exist, so no call can open the file, and none may throw or create
  // them.
  const std::string bad = (dir / "missing/dir/crumbs.txt").string();
  Crumbs::begin("x", bad);
  Crumbs::mark("y", bad);
  Crumbs::finish(bad);
  Crumbs::clear(bad);
  EXPECT_EQ(Crumbs::crashed_at(bad), "");
  EXPECT_EQ(Crumbs::crashed_at(dir.string()), "");  // a folder, not a file
}

}  // namespace
}  // namespace zp

#include "engine/io/files.hpp"

namespace zp {
namespace {

TEST_F(CrumbsTest, DefaultFileLivesInTheUserDataFolder) {
  eng::io::set_user_dir(dir.string() + "/");
  EXPECT_EQ(Crumbs::default_path(), (dir / "crumbs.txt").string());
  // Written without a path but read back through the explicit one, which proves that both name the
  // same file.
  Crumbs::begin("menu:play_pressed");
  Crumbs::mark("match:ready");
  EXPECT_EQ(Crumbs::crashed_at(file), "match:ready");
  // A path set here takes precedence over the user data folder and is held outside the fixture, so
  // it would outlast this test.
  Crumbs::set_default_path(file + ".other");
  EXPECT_EQ(Crumbs::default_path(), file + ".other");
  Crumbs::set_default_path("");
}

}  // namespace
}  // namespace zp
