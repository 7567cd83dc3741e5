// Links arriving at the app: before any screen the code waits and the
// router's redirect turns the menu into the room screen; on the menu a link
// routes at once; the room screen takes it itself; elsewhere it waits.
#include <gtest/gtest.h>

#include "build_settings/web_host.hpp"
#include "engine/device/device.hpp"
#include "engine/device/plugins.hpp"
#include "nav_fixture.hpp"
#include "net/deep_link.hpp"
#include "ui/nav/link_code.hpp"
#include "ui/nav/services.hpp"

namespace zp {
namespace {

// Builds a link on the configured web host, with the room code in the cod parameter.
std::string link(const std::string& code) {
  return std::string("https://") + build_settings::WEB_HOST + "/zantopellar?cod=" + code;
}

// Plays the platform's link source: hands out its URLs oldest first, each one once, and an empty
// string when none is left.
struct OneLink : eng::AppLinksPlugin {
  std::vector<std::string> urls;
  std::string takeUrl() override {
    if (urls.empty()) return {};
    std::string u = urls.front();
    urls.erase(urls.begin());
    return u;
  }
};

// Carries the room screen's scene name and counts how often it is offered a code.
struct Taker : Screen, LinkCodeTaker {
  Taker() : Screen("scenes/ui/room") {}
  int offers = 0;
  bool offer_link_code() override {
    ++offers;
    // take() empties the pending code, so true means that this screen now has it and nobody else
    // will.
    return !DeepLink::take().empty();
  }
};

// Adds the link plugin, a device and the services to the navigation fixture. DeepLink and the
// plugin table are process-wide, so both are put back after each test.
struct DeepLinkNav : test::NavFixture {
  std::shared_ptr<OneLink> plugin = std::make_shared<OneLink>();
  eng::Device device;
  std::unique_ptr<Services> services;
  void SetUp() override {
    NavFixture::SetUp();
    DeepLink::reset_for_tests();
    eng::Plugins::add(std::string(DeepLink::PLUGIN), plugin);
  }
  void TearDown() override {
    // The services were built on the fixture's tree and registry, so they go before the plugin and
    // the base fixture are taken down.
    services.reset();
    eng::Plugins::remove(DeepLink::PLUGIN);
    DeepLink::reset_for_tests();
    NavFixture::TearDown();
  }
  // Not part of SetUp(), so that a test can queue a link first and act as an app opened by it.
  void start() {
    services = std::make_unique<Services>(tree, registry);
    DeviceFacts facts{"en_US", "", {}, {}};
    facts.device = &device;
    services->start(facts);
  }
  // The order matters: resuming is what makes the app look for a link, so the URL must be queued
  // before it.
  void link_arrives(const std::string& code) {
    plugin->urls.push_back(link(code));
    device.notify_resumed();
  }
};

TEST_F(DeepLinkNav, ALinkThatOpenedTheAppWaitsAndTheMenuBecomesTheRoom) {
  plugin->urls = {link("abc234")};
  start();
  // The code is stored in capitals although the link had it in lower case.
  EXPECT_EQ(DeepLink::pending(), "ABC234");
  EXPECT_EQ(Router::resolve("menu"), "room");
  // The waiting code diverts the menu and leaves other screens alone.
  EXPECT_EQ(Router::resolve("settings"), "settings");
  Router::go("menu");
  EXPECT_EQ(shown(), "room");
  EXPECT_EQ(DeepLink::pending(), "ABC234");  // the router does not take it
}

TEST_F(DeepLinkNav, OnTheMenuALinkRoutesToTheRoomAtOnce) {
  start();
  Router::go("menu");
  ASSERT_EQ(shown(), "menu");
  link_arrives("abc234");
  EXPECT_EQ(shown(), "room");
}

TEST_F(DeepLinkNav, ElsewhereTheCodeWaitsForTheNextMenu) {
  start();
  Router::go("settings");
  link_arrives("abc234");
  EXPECT_EQ(shown(), "settings");
  // Arriving on another screen does not interrupt it; the code stays pending until the next
  // go("menu") turns into the room.
  EXPECT_EQ(DeepLink::pending(), "ABC234");
  Router::go("menu");
  EXPECT_EQ(shown(), "room");
}

TEST_F(DeepLinkNav, TheRoomScreenTakesTheCodeItself) {
  start();
  auto taker = std::make_unique<Taker>();
  // Kept for the checks below, since change_scene() takes over the ownership.
  Taker* t = taker.get();
  tree.change_scene(std::move(taker));
  link_arrives("abc234");
  EXPECT_EQ(t->offers, 1);
  // Empty because the screen took the code, unlike after a redirect by the router, which leaves it
  // pending.
  EXPECT_EQ(DeepLink::pending(), "");
  // An invalid link never reaches it.
  plugin->urls.push_back("https://elsewhere.test/zantopellar?cod=ABC234");
  // The host is not WEB_HOST, so the link is dropped although its code is well formed, and the
  // count stays at 1.
  device.notify_resumed();
  EXPECT_EQ(t->offers, 1);
}

TEST_F(DeepLinkNav, WhileTheBuildIsBlockedTheUpdateScreenWinsAndTheCodeWaits) {
  plugin->urls = {link("abc234")};
  start();
  Router::hooks().version_blocked = [] { return true; };
  // The version gate comes before the link redirect, and resolving does not use up the code, which
  // is still there afterwards.
  EXPECT_EQ(Router::resolve("menu"), "update");
  EXPECT_EQ(DeepLink::pending(), "ABC234");
}

}  // namespace
}  // namespace zp
