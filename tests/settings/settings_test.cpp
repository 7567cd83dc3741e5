/*
 * Checks the path a setting takes: a raw value is cleaned, compared with the current one, written
 * to disk and then announced to listeners. Loading runs the other way and replaces bad entries
 * with defaults without announcing anything. Tests that touch the disk work in a temporary
 * directory, and the others name a file they never write. The language sync is driven through a
 * fake port that holds back each answer until the test delivers it.
 */
#include "settings/settings.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "settings/lang_sync.hpp"

namespace zp {
namespace {

namespace fs = std::filesystem;

// A fresh directory for one test, deleted with its contents at the end of the scope. The process
// id separates parallel runs and the counter separates directories within one run, as in
// zp_settings_4711_0 and zp_settings_4711_1. Declare it before the Settings that uses it, so that
// it is destroyed last.
struct TempDir {
  fs::path dir;
  TempDir() {
    static int n = 0;
    dir = fs::temp_directory_path() / ("zp_settings_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
    fs::create_directories(dir);
  }
  ~TempDir() { fs::remove_all(dir); }
  std::string file(const char* name) const { return (dir / name).string(); }
};

TEST(Settings, CleanFollowsTheTable) {
  using V = SettingValue;
  struct Case {
    const char* key;
    V in;
    V out;
  } cases[] = {
      {"sfx_volume", 1.7, 1.0},
      {"sfx_volume", -0.2, 0.0},
      {"sfx_volume", std::int64_t{0}, 0.0},
      {"music_volume", 0.25, 0.25},
      {"sfx_volume", std::string("0.5"), V{}},
      {"sfx_volume", true, V{}},
      {"dismissed_update", std::int64_t{12}, std::int64_t{12}},
      {"dismissed_update", 12.0, std::int64_t{12}},
      {"dismissed_update", 12.5, V{}},
      {"dismissed_update", std::int64_t{-1}, V{}},
      {"dismissed_update", std::string("12"), V{}},
      {"lang", std::string("ro"), std::string("ro")},
      {"lang", std::string("de"), V{}},
      {"graphics", std::string("economic"), std::string("economic")},
      {"graphics", std::string("ultra"), V{}},
      {"vibration", false, false},
      {"tutorial_done", std::int64_t{1}, V{}},
      {"hide_opp_chat", std::string("true"), V{}},
      {"volume", 0.5, V{}},
  };
  for (const auto& c : cases) EXPECT_EQ(Settings::clean(c.key, c.in), c.out) << c.key;
}

// Only the language part of the locale counts, in either case and with either separator. "rom"
// shows that merely starting with "ro" is not enough.
TEST(Settings, DefaultsFollowTheDeviceLocale) {
  for (const char* ro : {"ro_RO", "RO", "ro-MD"}) EXPECT_EQ(Settings::defaults(ro).lang, "ro") << ro;
  for (const char* en : {"en_US", "rom", ""}) EXPECT_EQ(Settings::defaults(en).lang, "en") << en;
  Settings s("ro_RO", "unused.cfg");
  EXPECT_EQ(s.lang(), "ro");  // a read before loading sees defaults
  EXPECT_DOUBLE_EQ(s.music_volume(), 0.6);
}

TEST(Settings, SetValueSavesThenAnnouncesOnlyRealChanges) {
  TempDir tmp;
  Settings s("en_US", tmp.file("settings.cfg"));
  std::vector<std::string> events;
  // The listener runs inside set_value, so the first event proves the order: no file existed
  // before that change.
  s.changed.add([&](const std::string& k) {
    events.push_back(k);
    EXPECT_TRUE(fs::exists(s.path));  // written before the event
  });
  s.set_value("sfx_volume", 1.0);  // equal to the default
  s.set_value("sfx_volume", std::string("0.5"));
  s.set_value("nope", true);
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(fs::exists(s.path));

  s.set_value("sfx_volume", 1.7);  // clamps to the current 1.0: no change
  EXPECT_TRUE(events.empty());
  // This one clamps to 0.0, which differs from the current 1.0, so it is saved and announced.
  s.set_value("sfx_volume", -3.0);
  s.set_value("dismissed_update", 12.0);
  EXPECT_EQ(events, (std::vector<std::string>{"sfx_volume", "dismissed_update"}));
  EXPECT_EQ(s.get_value("sfx_volume"), SettingValue{0.0});
  EXPECT_EQ(s.get_value("dismissed_update"), SettingValue{std::int64_t{12}});
  EXPECT_TRUE(is_null(s.get_value("nope")));

  // A second instance reads the file back, which shows that every value survives the round trip
  // with its type.
  Settings again("en_US", s.path);
  again.load_file();
  EXPECT_EQ(again.values(), s.values());
}

// Turning autosave off skips only the write; the value still changes and the event is still
// raised.
TEST(Settings, AutosaveOffWritesNothing) {
  TempDir tmp;
  Settings s("", tmp.file("settings.cfg"));
  s.autosave = false;
  int n = 0;
  s.changed.add([&](const std::string&) { ++n; });
  s.set_value("lang", std::string("ro"));
  EXPECT_EQ(n, 1);
  EXPECT_EQ(s.lang(), "ro");
  EXPECT_FALSE(fs::exists(s.path));
}

TEST(Settings, LoadKeepsDefaultsForBadEntriesAndRaisesNoEvent) {
  TempDir tmp;
  // The temporary stream closes at the end of the statement, so the file is complete before
  // load_file reads it.
  std::ofstream(tmp.file("settings.cfg")) << "[settings]\nlang = \"ro\"\nsfx_volume = 0.3\n"
                                             "music_volume = \"loud\"\nvibration = false\ngraphics = \"ultra\"\n"
                                             "hide_opp_chat = true\ndismissed_update = 7.0\n";
  Settings s("en_US", tmp.file("settings.cfg"));
  int n = 0;
  s.changed.add([&](const std::string&) { ++n; });
  // With autosave on, the set_value below would overwrite the file prepared above.
  s.autosave = false;
  s.set_value("tutorial_done", true);  // loading resets to defaults first
  // Drops the event that set_value just raised, so that the count covers loading alone.
  n = 0;
  s.load_file();
  EXPECT_EQ(n, 0);
  EXPECT_EQ(s.lang(), "ro");
  EXPECT_DOUBLE_EQ(s.sfx_volume(), 0.3);
  EXPECT_DOUBLE_EQ(s.music_volume(), 0.6);
  EXPECT_FALSE(s.vibration());
  EXPECT_EQ(s.graphics(), "auto");
  EXPECT_TRUE(s.hide_opp_chat());
  EXPECT_FALSE(s.tutorial_done());
  EXPECT_EQ(s.dismissed_update(), 7);
}

// One unusable body per round: empty, no section, an unquoted string, the wrong section, and bytes
// that are not UTF-8. Each must leave exactly the defaults.
TEST(Settings, UnreadableFilesGiveDefaults) {
  TempDir tmp;
  for (const char* body :
       {"", "not a config file", "[settings]\nlang = ro\n", "[other]\nlang = \"ro\"\n", "\xff\xfe[settings]"}) {
    std::ofstream(tmp.file("s.cfg"), std::ios::trunc) << body;
    Settings s("en", tmp.file("s.cfg"));
    s.load_file();
    EXPECT_EQ(s.values(), Settings::defaults("en")) << body;
  }
  // A missing file is treated the same way; the Romanian locale shows that the defaults still
  // follow the device.
  Settings missing("ro_RO", tmp.file("none.cfg"));
  missing.load_file();
  EXPECT_EQ(missing.values(), Settings::defaults("ro_RO"));
}

TEST(Settings, FailedWriteWarnsKeepsTheValueAndStillAnnounces) {
  TempDir tmp;
  // TempDir never creates no_such_dir, so the write has to fail.
  Settings s("en", tmp.file("no_such_dir/settings.cfg"));
  std::vector<std::string> warnings;
  s.log_warning = [&](const std::string& w) { warnings.push_back(w); };
  int n = 0;
  s.changed.add([&](const std::string&) { ++n; });
  s.set_value("graphics", std::string("economic"));
  EXPECT_TRUE(s.is_economic());
  EXPECT_EQ(n, 1);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "Settings: cannot write " + s.path + " (error 2)");
  EXPECT_FALSE(s.save_file());
}

TEST(Settings, VibrateObeysTheSetting) {
  Settings s("en", "unused.cfg");
  // Keeps set_value from writing unused.cfg into the working directory.
  s.autosave = false;
  std::vector<int> buzz;
  s.device_vibrate = [&](int ms) { buzz.push_back(ms); };
  // The return value tells whether the device was asked to buzz: 20 reaches it, while 60 is
  // stopped by the setting.
  EXPECT_TRUE(s.vibrate(20));
  s.set_value("vibration", false);
  EXPECT_FALSE(s.vibrate(60));
  EXPECT_EQ(buzz, std::vector<int>{20});
}

TEST(Settings, AppVersionComesFromTheVersionGate) {
  EXPECT_EQ(Settings::app_version(), "0.0.0");
  Settings::set_app_version_source([] { return std::string("1.4.2"); });
  EXPECT_EQ(Settings::app_version(), "1.4.2");
  // The source is shared by the whole process, so it is cleared again for whatever runs
  // afterwards.
  Settings::set_app_version_source({});
}

// Stands in for the account side. patch_lang only queues its callback, so the test picks when and
// how each request is answered, by its index in pending. store_user records the call but leaves
// user_rec alone.
struct FakeSync : LangSyncPort {
  bool in = true;
  nlohmann::json user_rec = nlohmann::json::object();
  std::vector<std::string> sent;
  std::vector<std::function<void(bool, const nlohmann::json&)>> pending;
  std::vector<nlohmann::json> stored;
  bool logged_in() const override { return in; }
  const nlohmann::json& user() const override { return user_rec; }
  void patch_lang(const std::string& lang, std::function<void(bool, const nlohmann::json&)> done) override {
    sent.push_back(lang);
    pending.push_back(std::move(done));
  }
  void store_user(const nlohmann::json& u) override { stored.push_back(u); }
};

TEST(Settings, LangSyncSendsOnlyWhenNeededAndStoresTheAnswer) {
  EXPECT_FALSE(Settings::needs_lang_sync(false, "", "ro"));
  EXPECT_FALSE(Settings::needs_lang_sync(true, "ro", "ro"));
  EXPECT_TRUE(Settings::needs_lang_sync(true, "", "ro"));

  Settings s("ro_RO", "unused.cfg");
  FakeSync port;
  s.lang_sync = &port;
  // Nothing is sent while logged out, nor below when the account already has the language.
  port.in = false;
  s.sync_lang_to_server();
  port.in = true;
  port.user_rec = {{"username", "ana"}, {"lang", "ro"}};
  s.sync_lang_to_server();
  EXPECT_TRUE(port.sent.empty());

  port.user_rec["lang"] = "en";
  s.sync_lang_to_server();
  s.sync_lang_to_server();  // two in flight, each stores its own answer
  ASSERT_EQ(port.sent, (std::vector<std::string>{"ro", "ro"}));
  nlohmann::json fresh = {{"user", {{"username", "ana"}, {"lang", "ro"}}}};
  port.pending[0](true, fresh);
  EXPECT_EQ(port.stored.size(), 1u);
  // The login is checked again when the answer arrives, so a late one cannot store a user after
  // logout.
  port.in = false;  // logged out while the second one waited
  port.pending[1](true, fresh);
  EXPECT_EQ(port.stored.size(), 1u);

  port.in = true;
  // user_rec still says "en", so both calls send again and become pending[2] and pending[3]. A
  // failed request and a success whose user is not an object must both store nothing.
  s.sync_lang_to_server();
  s.sync_lang_to_server();
  port.pending[2](false, nlohmann::json{{"error", "network"}});
  port.pending[3](true, nlohmann::json{{"user", "not a map"}});
  EXPECT_EQ(port.stored.size(), 1u);
}

}  // namespace
}  // namespace zp
