/*
 * Links go in as text and come out as six-character room codes, first through the parser alone,
 * then through the pending code that DeepLink keeps until it is taken. The later tests follow a
 * link from a fake plugin, asked at start and on each resume, to that pending code. DeepLink is
 * used through static calls, so the fixture resets it before and after each test to keep one
 * test's code or callback from reaching the next. The last test checks the cleaning and validity
 * rules of the codes themselves.
 */
#include "net/deep_link.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "engine/device/device.hpp"
#include "engine/device/plugins.hpp"

namespace zp {
namespace {

// Filled in before main runs, so hosts() has to work during static initialisation. The indexes
// rely on the order that the first test pins down.
const std::string H = DeepLink::hosts()[1];     // with www.
const std::string BARE = DeepLink::hosts()[0];  // without

TEST(DeepLink, HostsAreTheWebHostWithAndWithoutWww) {
  EXPECT_EQ(H, "www." + BARE);
  EXPECT_EQ(BARE.rfind("www.", 0), std::string::npos);
  EXPECT_FALSE(BARE.empty());
}

// Most rows vary one part of the first URL. An empty expected code means the link is refused,
// whether the host, the path or the code is at fault.
TEST(DeepLink, CodeFromUrl) {
  struct Case {
    std::string url, code;
  };
  const std::string page = "/zantopellar";
  const Case cases[] = {
      {"https://" + H + page + "?cod=ABC234", "ABC234"},
      {"https://" + BARE + page + "?cod=ABC234", "ABC234"},
      {"http://" + H + page + "?cod=ABC234", "ABC234"},
      {"HTTPS://" + H + page + "?cod=ABC234", "ABC234"},
      {"  https://" + H + page + "?cod=ABC234 \n", "ABC234"},
      {"https://WWW." + BARE + page + "?cod=ABC234", "ABC234"},  // host in capitals
      {"https://" + H + ":443" + page + "?cod=ABC234", ""},      // a port
      {"https://user@" + H + page + "?cod=ABC234", ""},          // user information
      {"https://evil.test" + page + "?cod=ABC234", ""},
      {"https://" + H + ".evil.test" + page + "?cod=ABC234", ""},
      {"ftp://" + H + page + "?cod=ABC234", ""},
      {H + page + "?cod=ABC234", ""},                      // no scheme
      {"https://" + H + page + "/?cod=ABC234", "ABC234"},  // trailing slash
      {"https://" + H + page + "/join/x?cod=ABC234", "ABC234"},
      {"https://" + H + page + "s?cod=ABC234", ""},      // the page name continued
      {"https://" + H + "/ZANTOPELLAR?cod=ABC234", ""},  // the path is case-sensitive
      {"https://" + H + "?cod=ABC234", ""},              // no path before "?"
      {"https://" + H + page, ""},                       // no query
      {"https://" + H + page + "?COD=abc234", "ABC234"},
      {"https://" + H + page + "?cod=%20ABC234%20", "ABC234"},
      {"https://" + H + page + "?cod=%41BC234", "ABC234"},
      {"https://" + H + page + "?x=1&cod=ABC234&y=2", "ABC234"},
      {"https://" + H + page + "?cod=ABC234#frag", "ABC234"},
      {"https://" + H + page + "#x?cod=ABC234", ""},  // the "?" is inside the fragment
      {"https://" + H + page + "?cod=ABC034", ""},    // zero
      {"https://" + H + page + "?cod=ABC134", ""},    // one
      {"https://" + H + page + "?cod=ABCI34", ""},
      {"https://" + H + page + "?cod=ABCO34", ""},
      {"https://" + H + page + "?cod=ABC23", ""},    // 5 characters
      {"https://" + H + page + "?cod=ABC2345", ""},  // 7
      {"https://" + H + page + "?cod=AB!234", ""},
      {"https://" + H + page + "?cod=ZZZ&cod=ABC234", ""},        // the first "cod" decides
      {"https://" + H + page + "?=ABC234&cod=XYZ789", "XYZ789"},  // an empty key is skipped
      {"https://" + H + page + "?cod&cod=XYZ789", "XYZ789"},      // no "=" is skipped
      {"https://" + H + page + "?code=ABC234", ""},
      {"", ""},
  };
  // The URL is printed on failure because it is the only thing that tells the rows apart.
  for (const Case& c : cases) EXPECT_EQ(DeepLink::code_from_url(c.url), c.code) << c.url;
}

struct DeepLinkState : ::testing::Test {
  void SetUp() override { DeepLink::reset_for_tests(); }
  void TearDown() override {
    DeepLink::reset_for_tests();
    // The plugin registry is shared by the whole process; a plugin left there would still answer
    // in the test that expects none.
    eng::Plugins::remove(DeepLink::PLUGIN);
  }
  // Everything but the code is valid here, so acceptance depends on the code alone.
  static std::string link(const std::string& code) { return "https://" + H + "/zantopellar?cod=" + code; }
};

// ABC234 is kept, then xyz789 replaces it in capitals. XYZ7890 has seven characters and the other
// link a foreign host, so both leave XYZ789 in place. The first take() returns it and empties the
// slot; the second finds nothing.
TEST_F(DeepLinkState, SecondValidLinkReplacesAndInvalidOneLeavesThePendingCode) {
  EXPECT_TRUE(DeepLink::keep(link("ABC234")));
  EXPECT_TRUE(DeepLink::keep(link("xyz789")));
  EXPECT_EQ(DeepLink::pending(), "XYZ789");
  EXPECT_FALSE(DeepLink::keep(link("XYZ7890")));
  EXPECT_FALSE(DeepLink::keep("https://evil.test/zantopellar?cod=ABC234"));
  EXPECT_EQ(DeepLink::take(), "XYZ789");
  EXPECT_EQ(DeepLink::pending(), "");
  EXPECT_EQ(DeepLink::take(), "");
}

TEST_F(DeepLinkState, ReceiveDeliversOnlyValidCodes) {
  int delivered = 0;
  DeepLink::deliver = [&] { ++delivered; };
  DeepLink::receive("https://evil.test/zantopellar?cod=ABC234");
  EXPECT_EQ(delivered, 0);
  DeepLink::receive(link("ABC234"));
  EXPECT_EQ(delivered, 1);
  EXPECT_EQ(DeepLink::pending(), "ABC234");
}

// Hands out each queued URL once, oldest first, and counts every request, including those answered
// with an empty string. The count shows when DeepLink polls even if no link is waiting.
struct FakeLinks : eng::AppLinksPlugin {
  std::vector<std::string> urls;
  int asked = 0;
  std::string takeUrl() override {
    ++asked;
    if (urls.empty()) return {};
    std::string u = urls.front();
    urls.erase(urls.begin());
    return u;
  }
};

TEST_F(DeepLinkState, PollsThePluginAtStartAndOnEveryResume) {
  auto links = std::make_shared<FakeLinks>();
  links->urls = {link("ABC234")};
  eng::Plugins::add(std::string(DeepLink::PLUGIN), links);
  eng::Device device;
  DeepLink::start(device);
  EXPECT_EQ(links->asked, 1);
  EXPECT_EQ(DeepLink::pending(), "ABC234");
  // Emptied here so that the check after the next resume can tell a new code from the old one.
  DeepLink::take();
  device.notify_resumed();  // nothing new
  EXPECT_EQ(links->asked, 2);
  EXPECT_EQ(DeepLink::pending(), "");
  links->urls = {link("XYZ789")};
  device.notify_resumed();
  EXPECT_EQ(DeepLink::pending(), "XYZ789");
  DeepLink::stop();
  // The count stays at 3 (one start, two resumes), which shows that stop() ended the polling.
  device.notify_resumed();
  EXPECT_EQ(links->asked, 3);
}

TEST_F(DeepLinkState, WithoutThePluginNoLinkArrives) {
  eng::Device device;
  DeepLink::start(device);
  device.notify_resumed();
  EXPECT_EQ(DeepLink::pending(), "");
  DeepLink::stop();  // before this device goes: the receiver keeps its address
}

// Cleaning raises letters to capitals, drops what is outside the alphabet and keeps the first six
// characters, so "abc2345" becomes ABC234. valid() does no such repair: it refuses the same
// letters in lower case. The alphabet's 32 characters are the 36 letters and digits less I, O, 0
// and 1.
TEST(RoomCode, CleanAndValid) {
  EXPECT_EQ(RoomCode::clean("abc 2-34"), "ABC234");
  EXPECT_EQ(RoomCode::clean("i0o1AB"), "AB");
  EXPECT_EQ(RoomCode::clean("abc2345"), "ABC234");
  // The first letter is two bytes in UTF-8, and neither byte may leave a trace in the code.
  EXPECT_EQ(RoomCode::clean("ăbc"), "BC");
  EXPECT_TRUE(RoomCode::valid("ABC234"));
  EXPECT_FALSE(RoomCode::valid("abc234"));
  EXPECT_EQ(RoomCode::ALPHABET.size(), 32u);
}

}  // namespace
}  // namespace zp
