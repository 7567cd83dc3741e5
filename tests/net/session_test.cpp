/*
 * Checks that a login saved by one Session can be read by another only with the same pass phrase,
 * and what is left in memory after broken files, a clear or a failed save. The fixture points
 * Session at a file in a directory of its own per process, and write_plain encrypts chosen text
 * there, so load() can be tried on content that set_login would not produce.
 */
#include "net/session.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "engine/io/encrypted_file.hpp"

namespace zp {
namespace {

namespace fs = std::filesystem;

struct SessionTest : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("zp_session_" + std::to_string(::getpid()));
  Session s;
  void SetUp() override {
    fs::create_directories(dir);
    s.path = (dir / "session.cfg").string();
    s.pass_phrase = "device-abc";
  }
  void TearDown() override { fs::remove_all(dir); }
  // Uses the phrase SetUp gave s, so decryption works and load() has to judge the JSON itself.
  void write_plain(const std::string& json) { ASSERT_TRUE(eng::io::write_encrypted(s.path, json, "device-abc")); }
};

TEST_F(SessionTest, LoginSurvivesARestartOnTheSameDeviceOnly) {
  s.set_login("tok-1", nlohmann::json{{"username", "ana"}, {"elo", 1012}, {"extra", {1, 2}}});
  Session again;
  again.path = s.path;
  again.pass_phrase = "device-abc";
  EXPECT_TRUE(again.load());
  EXPECT_EQ(again.token, "tok-1");
  EXPECT_EQ(again.user["extra"], (nlohmann::json{1, 2}));  // unread keys are kept

  Session other;
  other.path = s.path;
  other.pass_phrase = "device-xyz";
  EXPECT_FALSE(other.load());
  EXPECT_FALSE(other.is_logged_in());
  EXPECT_TRUE(other.user.empty());
}

TEST_F(SessionTest, MalformedFilesGiveAnEmptySession) {
  for (const char* body :
       {R"({"token": 5, "user": {}})", R"({"token": "t"})", R"({"token": "t", "user": []})", "not json", "[]"}) {
    write_plain(body);
    EXPECT_FALSE(s.load()) << body;
    EXPECT_TRUE(s.token.empty()) << body;
    EXPECT_TRUE(s.user.empty()) << body;
  }
  // An empty token with a well-formed user: load() reports false but keeps the user, unlike the
  // bodies above, which leave both empty.
  write_plain(R"({"token": "", "user": {"username": "ana"}})");
  EXPECT_FALSE(s.load());
  EXPECT_EQ(s.user["username"], "ana");
  EXPECT_FALSE(s.is_logged_in());
}

TEST_F(SessionTest, NeedsUsernameAndClear) {
  s.token = "t";
  s.user = {{"username", nullptr}};
  EXPECT_TRUE(s.needs_username());
  s.user = {{"username", ""}};
  EXPECT_TRUE(s.needs_username());
  s.user = {{"username", "ana"}};
  EXPECT_FALSE(s.needs_username());
  s.token.clear();
  EXPECT_FALSE(s.needs_username());

  s.set_login("t", {{"username", "ana"}});
  ASSERT_TRUE(fs::exists(s.path));
  s.clear();
  EXPECT_FALSE(fs::exists(s.path));
  EXPECT_FALSE(s.is_logged_in());
  // Clearing twice must work: the file is already gone here.
  s.clear();
}

TEST_F(SessionTest, FailedSaveKeepsMemory) {
  // The missing directory is not created, so the write has nowhere to go and save() must report
  // it.
  s.path = (dir / "missing/session.cfg").string();
  s.token = "t";
  EXPECT_FALSE(s.save());
  EXPECT_EQ(s.token, "t");
  EXPECT_EQ(std::string(Session::fallback_phrase()).size(), 19u);
}

}  // namespace
}  // namespace zp
