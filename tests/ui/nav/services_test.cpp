/*
 * Starts Services on the fixture's tree, from plain facts or from a Device, and checks what that
 * leaves in the shared Settings, Tr, Session, Router and SceneLoader. Stored files must be written
 * before start, because that is when they are read. After start the tests change settings, route
 * or send back requests, and look at how the parts pass these on to each other.
 */
#include "ui/nav/services.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/device/device.hpp"
#include "i18n/tr.hpp"
#include "nav_fixture.hpp"
#include "ui/nav/loading_card.hpp"

namespace zp {
namespace {

struct ServicesTest : test::NavFixture {
  // Tr outlives the test, so a run that ended in English would otherwise hand that language to the
  // next one.
  void TearDown() override {
    Tr::instance().set_lang("ro");
    NavFixture::TearDown();
  }
};

TEST_F(ServicesTest, StartOrderAndLanguageFromTheStoredSetting) {
  std::ofstream(dir / "settings.cfg") << "[settings]\nlang = \"en\"\nsfx_volume = 0.25\n";
  Services services(tree, registry);
  // Neither start value can pass the checks below, so an audio step that never ran would show.
  double volume_seen = -1;
  std::string lang_when_audio;
  // Takes the place of the audio start and notes what is ready by then: the stored volume and the
  // language must both be in force.
  services.start_audio = [&](Settings& s) {
    volume_seen = s.sfx_volume();
    lang_when_audio = Tr::instance().lang();
  };
  // The locale says Romanian and the file says English; the file wins.
  services.start({"ro_RO", "", {}, {}});
  EXPECT_EQ(services.started(),
            (std::vector<std::string>{"settings", "tr", "audio", "session", "deep_link", "scene_loader", "back_key"}));
  EXPECT_DOUBLE_EQ(volume_seen, 0.25);
  EXPECT_EQ(lang_when_audio, "en");
  EXPECT_EQ(Tr::instance().lang(), "en");
  EXPECT_EQ(SceneLoader::instance(), &services.loader());
  EXPECT_EQ(&Settings::instance(), &services.settings());
  EXPECT_EQ(services.loader().card()->text(), Tr::instance().t("common.loading"));

  // Tr follows the setting.
  services.settings().set_value("lang", std::string("ro"));
  EXPECT_EQ(Tr::instance().lang(), "ro");

  // Routing works end to end on the stand-in screens.
  Router::go("leaderboard");
  ASSERT_NE(tree.current_scene(), nullptr);
  EXPECT_EQ(tree.current_scene()->name(), "scenes/ui/leaderboard");
  auto* ph = dynamic_cast<PlaceholderScreen*>(tree.current_scene());
  ASSERT_NE(ph, nullptr);
  EXPECT_EQ(ph->text(), "leaderboard screen (not built yet)");
  eng::InputEvent back;
  back.type = eng::EventType::Back;
  EXPECT_TRUE(services.back_key().on_event(back));
  EXPECT_EQ(tree.current_scene()->name(), "scenes/ui/main_menu");
}

TEST_F(ServicesTest, LangArgumentHoldsForTheRunWithoutSaving) {
  std::ofstream(dir / "settings.cfg") << "[settings]\nlang = \"ro\"\n";
  {
    Services services(tree, registry);
    // An argument without a value is passed over and the first full one counts: "lang" is skipped,
    // "lang=en" holds, and "lang=ro" changes nothing.
    services.start({"ro_RO", "", {"lang", "lang=en", "lang=ro"}, {}});
    EXPECT_EQ(Tr::instance().lang(), "en");
    EXPECT_EQ(services.settings().lang(), "en");
    services.settings().set_value("music_volume", 0.1);  // a save during the run keeps the stored language
  }
  // A fresh Settings on the same file shows what was really saved, apart from the values held
  // during the run.
  Settings again("ro_RO", (dir / "settings.cfg").string());
  again.load_file();
  EXPECT_EQ(again.lang(), "ro");
  EXPECT_DOUBLE_EQ(again.music_volume(), 0.1);
}

TEST_F(ServicesTest, SessionLoadsBeforeTheFirstScreen) {
  Session& s = Session::instance();
  s.pass_phrase = "device-1";
  s.set_login("tok", nlohmann::json{{"username", "ana"}});
  // Empties only the token in memory. The login seen after start must therefore come from the
  // stored session, opened with the same pass phrase.
  s.token.clear();
  Services services(tree, registry);
  services.start({"en_US", "device-1", {}, {}});
  EXPECT_TRUE(s.is_logged_in());
  EXPECT_EQ(Router::route(), "menu");
}

TEST_F(ServicesTest, DeviceGivesTheFactsAndItsBackRequestsReachTheRouter) {
  eng::Device device;
  device.set_device_id_path((dir / "device_id").string());
  device.set_args({"lang=en"});
  Services services(tree, registry);
  services.start(device);
  EXPECT_EQ(Tr::instance().lang(), "en");
  EXPECT_TRUE(services.settings().vibrate(40));
  EXPECT_EQ(device.vibrations(), std::vector<int>{40});
  EXPECT_FALSE(Session::instance().pass_phrase.empty());

  Router::go("login");
  device.request_back();
  // The request waits in the device until this call hands it to the router.
  services.poll_back(device);
  EXPECT_TRUE(device.quit_requested());  // back on the login screen ends the app
}

TEST_F(ServicesTest, LanguageSyncStoresTheServersRecordInTheSession) {
  Services services(tree, registry);
  services.start({"en_US", "", {}, {}});
  std::vector<std::string> sent;
  services.lang_sync().patch = [&](const std::string& lang, auto done) {
    sent.push_back(lang);
    // Answers inside the call, so no frame is needed before the checks. The record sits under
    // "user" in the reply.
    done(true, nlohmann::json{{"user", {{"username", "ana"}, {"lang", lang}}}});
  };
  services.settings().sync_lang_to_server();  // logged out: nothing
  EXPECT_TRUE(sent.empty());
  Session& s = Session::instance();
  // The record says "ro" while the settings say "en", and this difference is what makes the sync
  // send.
  s.set_login("tok", nlohmann::json{{"username", "ana"}, {"lang", "ro"}});
  services.settings().sync_lang_to_server();
  EXPECT_EQ(sent, std::vector<std::string>{"en"});
  EXPECT_EQ(s.user["lang"], "en");
  // Storing the new record must keep the login's token.
  EXPECT_EQ(s.token, "tok");
  services.settings().sync_lang_to_server();  // the record now agrees
  EXPECT_EQ(sent.size(), 1u);
}

}  // namespace
}  // namespace zp
