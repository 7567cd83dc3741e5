// Every account endpoint over real HTTP on loopback.
#include "server/test_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using nlohmann::json;
using zp::test::TestServer;

namespace {

TEST(ServerApi, RegisterGivesTokenAndPublicRecord) {
  TestServer s;
  auto r = s.call("POST", "/api/auth/register", {{"email", "  Ana@Example.com "}, {"password", "password1"}});
  ASSERT_EQ(r.status, 201) << r.raw;
  ASSERT_TRUE(r.body["token"].is_string());
  // Only a lower bound is fixed, so the token's format may change as long as it keeps at least 40
  // characters.
  EXPECT_GE(r.body["token"].get<std::string>().size(), 40u);
  const json& u = r.body["user"];
  EXPECT_EQ(u["elo"], 1000);
  EXPECT_TRUE(u["username"].is_null());
  EXPECT_EQ(u["email"], "ana@example.com");
  EXPECT_EQ(u["kit"]["shirt"], "#C6FF3D");
  EXPECT_EQ(r.raw.find("argon2"), std::string::npos) << "no hash on the wire";
  // Searches the raw text, not the parsed fields, so a leak under any key or depth fails. It also
  // means no field name in this answer may contain "password".
  EXPECT_EQ(r.raw.find("password"), std::string::npos);

  // Same address in other letter case: taken.
  auto again = s.call("POST", "/api/auth/register", {{"email", "ana@EXAMPLE.com"}, {"password", "password2"}});
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.body["error"], "email_taken");
}

TEST(ServerApi, CredentialRulesMatchTheLoginScreen) {
  TestServer s;
  struct Case {
    const char* path;
    const char* email;
    const char* password;
    const char* code;
  };
  // Each row breaks one rule, so the code shows which check answered. An empty password gives
  // bad_credentials even on register, while "seven77", with seven characters, gives weak_password.
  // An unknown address at login gets the same code as a wrong password, so the answer does not
  // tell which accounts exist.
  const Case cases[] = {
      {"/api/auth/register", "no-at.example.com", "password1", "invalid_email"},
      {"/api/auth/register", "@example.com", "password1", "invalid_email"},
      {"/api/auth/register", "a@nodot", "password1", "invalid_email"},
      {"/api/auth/register", "a b@example.com", "password1", "invalid_email"},
      {"/api/auth/register", "a@example.com.", "password1", "invalid_email"},
      {"/api/auth/register", "a@example.com", "", "bad_credentials"},
      {"/api/auth/register", "a@example.com", "seven77", "weak_password"},
      {"/api/auth/login", "a@example.com", "", "bad_credentials"},
      {"/api/auth/login", "nobody@example.com", "password1", "bad_credentials"},
  };
  for (const auto& c : cases) {
    auto r = s.call("POST", c.path, {{"email", c.email}, {"password", c.password}});
    // Integer division keeps only the status class: 401 and 409 both give 4. The exact reason is
    // pinned by the error code below.
    EXPECT_EQ(r.status / 100, 4) << c.path << " " << c.email;
    EXPECT_EQ(r.body.value("error", ""), c.code) << c.path << " " << c.email << " '" << c.password << "'";
  }
  // A missing field or a non-text field is refused the same way, never a crash.
  EXPECT_EQ(s.call("POST", "/api/auth/register", {{"email", 5}, {"password", "password1"}}).body["error"],
            "invalid_email");
  EXPECT_EQ(s.call("POST", "/api/auth/login", {{"email", "a@example.com"}}).body["error"], "bad_credentials");
}

TEST(ServerApi, LoginChecksThePassword) {
  TestServer s;
  // Stops here if the signup failed, because the bad_credentials checks below would also pass for
  // an account that does not exist.
  ASSERT_FALSE(s.signup("bo@example.com", "correct horse").empty());
  auto bad = s.call("POST", "/api/auth/login", {{"email", "bo@example.com"}, {"password", "wrong horse"}});
  EXPECT_EQ(bad.status, 401);
  EXPECT_EQ(bad.body["error"], "bad_credentials");
  // A seven-character password is not refused on login: it is just wrong.
  EXPECT_EQ(s.call("POST", "/api/auth/login", {{"email", "bo@example.com"}, {"password", "short77"}}).body["error"],
            "bad_credentials");
  // The leading space and capitals check that login normalises the address as register does;
  // otherwise people could sign up and then not find their account.
  auto good = s.call("POST", "/api/auth/login", {{"email", " BO@example.com"}, {"password", "correct horse"}});
  ASSERT_EQ(good.status, 200) << good.raw;
  auto me = s.call("GET", "/api/me", nullptr, good.body["token"]);
  EXPECT_EQ(me.status, 200);
  EXPECT_EQ(me.body["user"]["email"], "bo@example.com");
}

TEST(ServerApi, MeNeedsAValidToken) {
  TestServer s;
  EXPECT_EQ(s.call("GET", "/api/me").status, 401);
  EXPECT_EQ(s.call("GET", "/api/me", nullptr, "not-a-token").status, 401);
  EXPECT_EQ(s.call("PATCH", "/api/me", {{"lang", "ro"}}, "nope").status, 401);
  // "abc" is sent without a token, and the answer must be about the missing token, not about the
  // name.
  EXPECT_EQ(s.call("POST", "/api/me/username", {{"username", "abc"}}).status, 401);
  EXPECT_EQ(s.call("GET", "/api/username-available?u=abc").status, 401);
}

TEST(ServerApi, PatchMeSetsLanguageAndValidatesKits) {
  TestServer s;
  const auto tok = s.signup("kit@example.com");
  auto r = s.call("PATCH", "/api/me", {{"lang", "ro"}}, tok);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["user"]["lang"], "ro");
  EXPECT_EQ(s.call("PATCH", "/api/me", {{"lang", "de"}}, tok).body["error"], "invalid");

  // Checks three conversions at once: the lower-case colour and flag are stored in upper case, and
  // 7.0, a float with a whole value, is accepted as 7. Compare 10.5 below, which is refused.
  r = s.call("PATCH", "/api/me", {{"kit", {{"shirt", "#3da5ff"}, {"number", 7.0}, {"flag", "ro"}}}}, tok);
  ASSERT_EQ(r.status, 200) << r.raw;
  // Gloves and celebration were not sent, so they must be filled in with their defaults. The whole
  // object is compared, so an extra or missing key fails as well.
  const json want = {
      {"shirt", "#3DA5FF"}, {"number", 7}, {"flag", "RO"}, {"gloves", "#F5F5F5"}, {"celebration", "arms_up"}};
  EXPECT_EQ(r.body["user"]["kit"], want);

  // Each refused edit leaves the stored kit as it was.
  for (const json& bad :
       {json{{"shirt", "#123456"}}, json{{"number", 10.5}}, json{{"number", 100}}, json{{"number", "10"}},
        json{{"flag", "XX"}}, json{{"celebration", "Fist_Pump"}}, json("red")}) {
    // The rows cover a colour that is refused though well formed, a fraction, a number out of
    // range, a number sent as text, an unknown flag, a celebration in the wrong form, and a kit
    // that is not an object at all.
    auto e = s.call("PATCH", "/api/me", {{"kit", bad}}, tok);
    EXPECT_EQ(e.status, 400) << bad.dump();
    EXPECT_EQ(e.body["error"], "invalid") << bad.dump();
  }
  // An edit of other keys only keeps the kit; null clears the flag.
  r = s.call("PATCH", "/api/me", {{"kit", {{"name", "X"}}}}, tok);
  // This is also the real check on the refused edits: the loop looks only at the answers, so a kit
  // partly stored by one of those seven would show up here.
  EXPECT_EQ(r.body["user"]["kit"], want);
  r = s.call("PATCH", "/api/me", {{"kit", {{"flag", nullptr}}}}, tok);
  EXPECT_TRUE(r.body["user"]["kit"]["flag"].is_null());
  EXPECT_EQ(s.call("GET", "/api/me", nullptr, tok).body["user"]["kit"]["number"], 7);
  // An empty patch is an error, not a success that changes nothing.
  EXPECT_EQ(s.call("PATCH", "/api/me", json::object(), tok).status, 400);
}

TEST(ServerApi, UsernameRules) {
  TestServer s;
  const auto a = s.signup("a@example.com");
  const auto b = s.signup("b@example.com");
  struct Case {
    const char* name;
    const char* code;
  };
  // "ab" has 2 characters and the long name 17, so both fail on length; "ab!" has 3 and gets as
  // far as the character check. The bytes \xc8\x98 are one non-ASCII letter in UTF-8. "xAdminx"
  // shows that a banned word is found inside a name and in any letter case.
  const Case cases[] = {{"ab", "length"},          {"abcdefghijklmnopq", "length"}, {"ab!", "chars"},
                        {"ana maria", "chars"},    {"\xc8\x98tefan", "chars"},      {"xAdminx", "name_banned"},
                        {"Robot_1", "name_banned"}};
  for (const auto& c : cases) {
    auto r = s.call("POST", "/api/me/username", {{"username", c.name}}, a);
    EXPECT_EQ(r.status, 400) << c.name;
    EXPECT_EQ(r.body.value("error", ""), c.code) << c.name;
  }
  // The seven refused tries above came from this same account, so this success also shows that a
  // refused name does not start the one-day wait.
  auto r = s.call("POST", "/api/me/username", {{"username", "Striker_9"}}, a);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["user"]["username"], "Striker_9");

  // Unique without regard to case.
  auto taken = s.call("POST", "/api/me/username", {{"username", "striker_9"}}, b);
  EXPECT_EQ(taken.status, 409);
  EXPECT_EQ(taken.body["error"], "username_taken");

  // Availability: taken for others, free for its holder, reasons for bad names.
  EXPECT_EQ(s.call("GET", "/api/username-available?u=STRIKER_9", nullptr, b).body,
            (json{{"available", false}, {"error", "username_taken"}}));
  // The holder asks about their own name and must hear that it is free, so the lookup has to know
  // who is asking.
  EXPECT_EQ(s.call("GET", "/api/username-available?u=Striker_9", nullptr, a).body["available"], true);
  EXPECT_EQ(s.call("GET", "/api/username-available?u=Keeper_1", nullptr, b).body["available"], true);
  // %21 is "!" and %20 is a space, so these are the names "ab!" and "ana maria" from the table,
  // with the same code expected.
  EXPECT_EQ(s.call("GET", "/api/username-available?u=ab%21", nullptr, b).body["error"], "chars");
  EXPECT_EQ(s.call("GET", "/api/username-available?u=ana%20maria", nullptr, b).body["error"], "chars");
  // Leaving out u counts as a name of the wrong length, not as a malformed request.
  EXPECT_EQ(s.call("GET", "/api/username-available", nullptr, b).body["error"], "length");

  // A second change within a day is refused; the name stays.
  auto soon = s.call("POST", "/api/me/username", {{"username", "Other_Name"}}, a);
  // "Other_Name" follows the rules and nobody holds it, so only the wait can be the reason for the
  // refusal.
  EXPECT_EQ(soon.status, 429);
  EXPECT_EQ(soon.body["error"], "too_soon");
  EXPECT_EQ(s.call("GET", "/api/me", nullptr, a).body["user"]["username"], "Striker_9");
}

TEST(ServerApi, LogoutRevokesOnlyThatToken) {
  TestServer s;
  const auto t1 = s.signup("lo@example.com");
  // A second token for the same account. The password here must match the one signup uses when
  // none is given.
  auto t2 = s.call("POST", "/api/auth/login", {{"email", "lo@example.com"}, {"password", "password1"}})
                .body["token"]
                .get<std::string>();
  EXPECT_EQ(s.call("POST", "/api/auth/logout", nullptr, t1).status, 200);
  EXPECT_EQ(s.call("GET", "/api/me", nullptr, t1).status, 401);
  // The second token must outlive the first, so logout has to revoke by token and not by account.
  EXPECT_EQ(s.call("GET", "/api/me", nullptr, t2).status, 200);
}

TEST(ServerApi, DeleteRemovesAccountAndTokens) {
  TestServer s;
  const auto tok = s.signup("del@example.com");
  // The name must really be held first, or claiming it again at the end would prove nothing.
  ASSERT_EQ(s.call("POST", "/api/me/username", {{"username", "Gone_Soon"}}, tok).status, 200);
  EXPECT_EQ(s.call("DELETE", "/api/me", nullptr, tok).status, 200);
  EXPECT_EQ(s.call("GET", "/api/me", nullptr, tok).status, 401);
  EXPECT_EQ(s.call("POST", "/api/auth/login", {{"email", "del@example.com"}, {"password", "password1"}}).body["error"],
            "bad_credentials");
  // The address and the name are free again.
  const auto again = s.signup("del@example.com");
  ASSERT_FALSE(again.empty());
  // Claims the name in other letter case, so the old entry must be gone from the case-blind
  // uniqueness check too. The new account also starts without the old one's wait.
  EXPECT_EQ(s.call("POST", "/api/me/username", {{"username", "gone_soon"}}, again).status, 200);
}

TEST(ServerApi, VersionAndGoogle) {
  auto cfg = zp::test::fast_config();
  // The settings must be in place before the server is built from them. 3 and 7 differ so that
  // swapped fields would be noticed.
  cfg.min_code = 3;
  cfg.latest_code = 7;
  cfg.latest_name = "1.4.0";
  cfg.download_url = "https://example.org/get";
  TestServer s(cfg);
  auto v = s.call("GET", "/api/version");
  EXPECT_EQ(v.status, 200);
  EXPECT_EQ(v.body,
            (json{{"min_code", 3}, {"latest_code", 7}, {"latest_name", "1.4.0"}, {"url", "https://example.org/get"}}));
  auto g = s.call("POST", "/api/auth/google", {{"idToken", "x"}});
  EXPECT_EQ(g.status, 403);
  EXPECT_EQ(g.body["error"], "google_disabled");
}

TEST(ServerApi, BadRequestsGetCodesNotCrashes) {
  TestServer s;
  struct Case {
    const char* method;
    const char* path;
    // A std::string, not a pointer, because one row builds its 20000 bytes at run time and the row
    // has to own them.
    std::string body;
    int status;
    const char* code;
  };
  // "[1,2]" is valid JSON but not an object, and gets bad_json like the cut-off text. PUT on
  // /api/me without a token is answered with 401, while GET on the login path, which needs no
  // token, gets as far as 405.
  const Case cases[] = {
      {"POST", "/api/auth/register", "{\"email\":", 400, "bad_json"},
      {"POST", "/api/auth/login", "[1,2]", 400, "bad_json"},
      {"POST", "/api/auth/register", std::string(20000, 'x'), 413, "too_large"},
      {"GET", "/api/nothing", "", 404, "not_found"},
      {"PUT", "/api/me", "", 401, "unauthorized"},
      {"GET", "/api/auth/login", "", 405, "method_not_allowed"},
  };
  for (const auto& c : cases) {
    // Goes past s.call, which takes a JSON value and so could not send a broken body.
    auto r = zp::test::http(c.method, s.base() + c.path, c.body);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(r.body.value("error", ""), c.code) << c.method << " " << c.path;
  }
  // Still serving.
  EXPECT_EQ(s.call("GET", "/api/version").status, 200);
}

TEST(ServerApi, RateLimitsPerAddressAndPerAccount) {
  auto cfg = zp::test::fast_config();
  // Set far above the number of requests made here, so only the account limit of 3 can trip.
  cfg.auth_per_ip_per_min = 100;
  cfg.auth_per_account_per_min = 3;
  {
    TestServer s(cfg);
    // Registering must not use up the account's allowance: all three wrong logins that follow
    // still have to get 401.
    s.signup("rl@example.com");
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(s.call("POST", "/api/auth/login", {{"email", "rl@example.com"}, {"password", "wrong-pw"}}).status, 401);
    // The password is right this time, so a 429 shows that the limit is applied whatever the
    // password.
    auto r = s.call("POST", "/api/auth/login", {{"email", "rl@example.com"}, {"password", "password1"}});
    EXPECT_EQ(r.status, 429);
    EXPECT_EQ(r.body["error"], "rate_limited");
    // Another account from the same address is not held back.
    EXPECT_FALSE(s.signup("other@example.com").empty());
  }
  cfg.auth_per_ip_per_min = 2;
  cfg.auth_per_account_per_min = 0;
  // The first server is already gone, as its block has ended. x1, x2 and x3 are different
  // accounts, so the third refusal can only come from the limit of 2 per address.
  TestServer s(cfg);
  EXPECT_FALSE(s.signup("x1@example.com").empty());
  EXPECT_FALSE(s.signup("x2@example.com").empty());
  EXPECT_EQ(
      s.call("POST", "/api/auth/register", {{"email", "x3@example.com"}, {"password", "password1"}}).body["error"],
      "rate_limited");
}

TEST(ServerApi, ConcurrentRegistrationsOfOneAddressHaveOneWinner) {
  TestServer s;
  constexpr int RACERS = 8;
  // Atomic because all racers count at once. The third counter catches any unexpected answer, so
  // the totals must be exactly 1, 7 and 0.
  std::atomic<int> created{0}, taken{0}, other{0};
  std::vector<std::thread> racers;
  for (int i = 0; i < RACERS; ++i)
    racers.emplace_back([&] {
      // All threads share one s, so call must stay usable from several threads at a time.
      auto r = s.call("POST", "/api/auth/register", {{"email", "race@example.com"}, {"password", "password1"}});
      if (r.status == 201) ++created;
      else if (r.body.value("error", "") == "email_taken") ++taken;
      else ++other;
    });
  // The counters are read only after every thread has ended. A std::thread destroyed without a
  // join would end the whole program.
  for (auto& t : racers) t.join();
  EXPECT_EQ(created.load(), 1);
  EXPECT_EQ(taken.load(), RACERS - 1);
  EXPECT_EQ(other.load(), 0);
}

TEST(ServerApi, ConcurrentClaimsOfOneNameHaveOneWinner) {
  TestServer s;
  // Six spellings that differ only in letter case, so they count as one name.
  const std::vector<std::string> names = {"Same_Name", "same_name", "SAME_NAME", "Same_name", "sAME_NAME", "same_NAME"};
  std::vector<std::string> tokens;
  // Each racer gets its own account, made before any thread starts, so the threads compete only
  // for the name and no account meets its own one-day wait.
  for (std::size_t i = 0; i < names.size(); ++i)
    tokens.push_back(s.signup("claim" + std::to_string(i) + "@example.com"));
  std::atomic<int> won{0}, taken{0};
  std::vector<std::thread> racers;
  // The index is captured by value because the loop changes it while threads run. The tokens are
  // only read from here on, so they need no lock.
  for (std::size_t i = 0; i < names.size(); ++i)
    racers.emplace_back([&, i] {
      auto r = s.call("POST", "/api/me/username", {{"username", names[i]}}, tokens[i]);
      if (r.status == 200) ++won;
      else if (r.body.value("error", "") == "username_taken") ++taken;
    });
  for (auto& t : racers) t.join();
  EXPECT_EQ(won.load(), 1);
  // There is no counter for other answers, but one would still be noticed: the count would fall
  // short of 5.
  EXPECT_EQ(taken.load(), static_cast<int>(names.size()) - 1);
}

TEST(ServerApi, RestartKeepsAccounts) {
  // Both servers get this directory, so it belongs to the test, which removes it once the second
  // server is gone.
  const auto dir = zp::test::temp_dir("restart");
  std::string token;
  {
    TestServer s(zp::test::fast_config(), dir);
    token = s.signup("keep@example.com");
    ASSERT_EQ(s.call("POST", "/api/me/username", {{"username", "Keeper_7"}}, token).status, 200);
  }
  {
    TestServer s(zp::test::fast_config(), dir);
    // Uses the token from before the restart, so tokens have to be kept on disk along with the
    // accounts, not just in memory.
    auto me = s.call("GET", "/api/me", nullptr, token);
    EXPECT_EQ(me.status, 200);
    EXPECT_EQ(me.body["user"]["username"], "Keeper_7");
    EXPECT_EQ(s.call("POST", "/api/auth/login", {{"email", "keep@example.com"}, {"password", "password1"}}).status,
              200);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
