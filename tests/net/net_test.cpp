// Server address, REST answers, version gate: the parts that need no server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/io/config_file.hpp"
#include "net/api.hpp"
#include "net/net.hpp"
#include "net/session.hpp"
#include "net/socket.hpp"
#include "net/version_gate.hpp"
#include "settings/settings.hpp"

namespace zp {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Owns a scratch directory for the length of one test and deletes it with all its content. The
// process id keeps parallel runs apart; rand() alone would not, since an unseeded generator gives
// every process the same sequence.
struct TempDir {
  fs::path p = fs::temp_directory_path() / ("zp_net_" + std::to_string(::getpid()) + "_" + std::to_string(rand()));
  TempDir() { fs::create_directories(p); }
  ~TempDir() { fs::remove_all(p); }
  std::string file(const std::string& name, const std::string& text) const {
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the path is handed out. An existing file of that name is overwritten.
    std::ofstream(p / name) << text;
    return (p / name).string();
  }
};

// Normalising trims blanks and trailing slashes, turns ws into http and wss into https, and
// removes one closing "/ws" segment. "/news" stays whole because only a full segment counts, and
// other path prefixes are kept.
TEST(NetTest, NormalizeBase) {
  const std::pair<const char*, const char*> cases[] = {
      {"  https://a.example/  ", "https://a.example"},     {"wss://a.example/ws/", "https://a.example"},
      {"ws://127.0.0.1:8080/ws", "http://127.0.0.1:8080"}, {"https://a.example/prefix///", "https://a.example/prefix"},
      {"https://a.example/ws/ws", "https://a.example/ws"},  // only once
      {"http://a.example/news", "http://a.example/news"},  {"", ""},
  };
  for (auto [raw, want] : cases) EXPECT_EQ(Net::normalize_base(raw), want) << raw;
}

// ws_url_for is the way back from a normalised base: http becomes ws, https becomes wss, and "/ws"
// is appended. A scheme it does not know keeps its name and still gets the suffix. The loop checks
// that four spellings of one server meet in the same socket address.
TEST(NetTest, SocketUrlOfAnOverrideMatchesItsHttpsForm) {
  EXPECT_EQ(Net::ws_url_for("https://a.example"), "wss://a.example/ws");
  EXPECT_EQ(Net::ws_url_for("http://h:1/p"), "ws://h:1/p/ws");
  EXPECT_EQ(Net::ws_url_for("ftp://x"), "ftp://x/ws");
  for (const char* raw : {"wss://a.example/ws/", "wss://a.example", "https://a.example/", "wss://a.example/ws"}) {
    EXPECT_EQ(Net::normalize_base(raw), "https://a.example") << raw;
    EXPECT_EQ(Net::ws_url_for(Net::normalize_base(raw)), "wss://a.example/ws") << raw;
  }
}

// The environment wins over the arguments, these over the dev config file, and that over the
// built-in default. The test removes one source at a time, so each step shows the next one taking
// over. Among several --server arguments the last non-empty one counts.
TEST(NetTest, ResolveOrder) {
  TempDir dir;
  const std::string cfg = dir.file("dev.cfg", "[net]\nbase_url = \"http://dev.example/\"\n");
  Net::Sources s{"https://env.example", {"--server=http://arg.example"}, cfg};
  EXPECT_EQ(Net::resolve_base_url(s), "https://env.example");
  s.env.clear();
  s.args = {"--server=http://one.example", "x=1", "--server=http://two.example/"};
  EXPECT_EQ(Net::resolve_base_url(s), "http://two.example");
  s.args = {"--server=http://one.example", "--server="};  // an empty rest counts as not given
  EXPECT_EQ(Net::resolve_base_url(s), "http://one.example");
  s.args.clear();
  EXPECT_EQ(Net::resolve_base_url(s), "http://dev.example");
  // A file that cannot be parsed and one that lacks base_url both fall through to the default
  // instead of giving an empty address.
  s.dev_cfg_path = dir.file("bad.cfg", "[net\nbroken");
  EXPECT_EQ(Net::resolve_base_url(s), Net::normalize_base(Net::default_base_url()));
  s.dev_cfg_path = dir.file("other.cfg", "[net]\nother = 1\n");
  EXPECT_EQ(Net::resolve_base_url(s), Net::normalize_base(Net::default_base_url()));
  EXPECT_TRUE(std::string(Net::default_base_url()).starts_with("https://"));
}

// Encoding works on UTF-8 bytes, so the first letter of the third name becomes the two groups %C8
// and %98. Method names are matched exactly: "post" and the unlisted "PUT" both fall back to GET.
TEST(ApiTest, EncodeMethodsAndHeaders) {
  EXPECT_EQ(Api::encode("Ana_b-1.~"), "Ana_b-1.~");
  EXPECT_EQ(Api::encode("a b/c?d&e"), "a%20b%2Fc%3Fd%26e");
  EXPECT_EQ(Api::encode("Ștefan"), "%C8%98tefan");
  EXPECT_EQ(Api::method_for("POST"), "POST");
  EXPECT_EQ(Api::method_for("PATCH"), "PATCH");
  EXPECT_EQ(Api::method_for("DELETE"), "DELETE");
  EXPECT_EQ(Api::method_for("PUT"), "GET");
  EXPECT_EQ(Api::method_for("post"), "GET");
  // An empty token adds no Authorization line. The vectors are compared whole, so the order of the
  // headers matters as well.
  EXPECT_EQ(Api::headers_for("", false), std::vector<std::string>{"Accept: application/json"});
  EXPECT_EQ(Api::headers_for("tok", true),
            (std::vector<std::string>{"Accept: application/json", "Authorization: Bearer tok",
                                      "Content-Type: application/json"}));
}

// ok depends on the transfer and on a status from 200 to 299, never on the body, so 199 and 300
// both fail. A body that is not a readable JSON object becomes an empty object, which lets callers
// look up keys without checking the type first. A failed transfer drops its partial body and
// reports "network" with status 0.
TEST(ApiTest, ParseResponse) {
  struct Case {
    bool transfer;
    int status;
    const char* body;
    bool ok;
    int want_status;
    json data;
  } cases[] = {
      {true, 200, R"({"user":{"elo":1000}})", true, 200, json{{"user", {{"elo", 1000}}}}},
      {true, 204, "", true, 204, json::object()},
      {true, 500, "<html>oops</html>", false, 500, json::object()},
      {true, 200, "[1,2]", true, 200, json::object()},
      {true, 200, "\"text\"", true, 200, json::object()},
      {true, 409, R"({"error":"username_taken"})", false, 409, json{{"error", "username_taken"}}},
      {true, 200, "{\"a\":\"\xff\"}", true, 200, json::object()},  // not UTF-8
      {true, 199, "{}", false, 199, json::object()},
      {true, 300, "{}", false, 300, json::object()},
      {false, 0, R"({"partial":)", false, 0, json{{"error", "network"}}},
  };
  for (const auto& c : cases) {
    ApiResponse r = Api::parse_response(c.transfer, c.status, c.body);
    EXPECT_EQ(r.ok, c.ok) << c.body;
    EXPECT_EQ(r.status, c.want_status) << c.body;
    EXPECT_EQ(r.data, c.data) << c.body;
  }
}

TEST(SocketTest, UrlWithVersion) {
  EXPECT_EQ(Socket::url_with_version("wss://a.example/ws", 10203), "wss://a.example/ws?v=10203");
  EXPECT_EQ(Socket::url_with_version("ws://h/ws", 0), "ws://h/ws?v=0");
}

// Both calls must be harmless before any login: sending reports an error at once, and connecting
// leaves the state as it was, so listeners hear nothing.
TEST(SocketTest, SendWithoutConnectionAndConnectLoggedOut) {
  Session session;
  Socket s(session);
  int changes = 0;
  s.state_changed.connect([&](const std::string&) { ++changes; });
  EXPECT_EQ(s.send(json{{"t", "queue"}}), Socket::SendResult::connection_error);
  s.connect_session();  // nobody logged in: already offline, no event
  EXPECT_EQ(s.state, "offline");
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(s.stepping());
}

// VersionGate and the Settings instance are shared by the process, so the fixture points them at
// files of its own and undoes that afterwards. The version file makes the running build code 5,
// the number that apply() compares with in these tests.
struct VersionGateTest : ::testing::Test {
  TempDir dir;
  Settings settings{"en_US", ""};
  void SetUp() override {
    VersionGate::reset();
    settings.path = (dir.p / "settings.cfg").string();
    Settings::set_instance(&settings);
    VersionGate::version_path_override = dir.file("version.cfg", "[version]\ncode = 5\nname = \"0.0.5\"\n");
  }
  void TearDown() override {
    VersionGate::reset();
    VersionGate::version_path_override.clear();
    // settings dies with the fixture, so the shared pointer to it must be cleared first.
    Settings::set_instance(nullptr);
  }
};

// The arguments are own code, minimum and latest. Below the minimum blocks, below the latest shows
// the banner, and otherwise nothing happens. With own code 5, a minimum of 5 and a latest of 7
// give "banner"; a minimum of 6 gives "block" even with no latest code.
TEST_F(VersionGateTest, Decide) {
  EXPECT_EQ(VersionGate::decide(5, 5, 7), "banner");
  EXPECT_EQ(VersionGate::decide(4, 5, 7), "block");
  EXPECT_EQ(VersionGate::decide(7, 5, 7), "none");
  EXPECT_EQ(VersionGate::apply(json{{"min_code", 5}, {"latest_code", 7}}), "banner");
  EXPECT_FALSE(VersionGate::blocked);
  EXPECT_EQ(VersionGate::apply(json{{"min_code", 6}}), "block");
  EXPECT_TRUE(VersionGate::blocked);
}

// Only a number counts as a code: 7.9 is cut to 7, while the text "12" and true both give 0. Code
// and name fall back separately, so a bad code does not lose a good name.
TEST_F(VersionGateTest, ReadVersionFile) {
  struct Case {
    const char* text;
    int code;
    const char* name;
  } cases[] = {
      {"[version]\ncode = 10203\nname = \"1.2.3\"\n", 10203, "1.2.3"},
      {"[version]\ncode = 7.9\n", 7, "0.0.0"},
      {"[version]\ncode = \"12\"\nname = \"x\"\n", 0, "x"},
      {"[version]\ncode = true\n", 0, "0.0.0"},
      {"not a config [", 0, "0.0.0"},
  };
  for (const auto& c : cases) {
    // Every round rewrites the same v.cfg, so read_version must go to the disk each time.
    auto v = VersionGate::read_version(dir.file("v.cfg", c.text));
    EXPECT_EQ(v.code, c.code) << c.text;
    EXPECT_EQ(v.name, c.name) << c.text;
  }
  auto missing = VersionGate::read_version((dir.p / "none.cfg").string());
  EXPECT_EQ(missing.code, 0);
  EXPECT_EQ(missing.name, "0.0.0");
  EXPECT_EQ(VersionGate::current_code(), 5);
  EXPECT_EQ(VersionGate::current_name(), "0.0.5");
}

// Codes must be whole, non-negative numbers: -1, 2.5 and "3" become 0, while 4.0 is accepted as 4.
// The name is trimmed, and a name that is not text becomes empty. The download address must start
// with https, or the default takes its place.
TEST_F(VersionGateTest, ParseInfoCleans) {
  const std::string def = VersionGate::default_url();
  EXPECT_TRUE(def.starts_with("https://www.") && def.ends_with("/zantopellar/")) << def;
  auto i = VersionGate::parse_info(
      json{{"min_code", -1}, {"latest_code", 2.5}, {"latest_name", "  1.4.0 "}, {"url", "  https://dl.example/x  "}});
  EXPECT_EQ(i, (json{{"min_code", 0}, {"latest_code", 0}, {"latest_name", "1.4.0"}, {"url", "https://dl.example/x"}}));
  i = VersionGate::parse_info(
      json{{"min_code", "3"}, {"latest_code", 4.0}, {"latest_name", 5}, {"url", "http://dl.example"}});
  EXPECT_EQ(i, (json{{"min_code", 0}, {"latest_code", 4}, {"latest_name", ""}, {"url", def}}));
  EXPECT_EQ(VersionGate::parse_info(json{{"url", 12}})["url"], def);
  // Even an answer that is no object at all yields a complete set of defaults.
  EXPECT_EQ(VersionGate::parse_info(json::array())["url"], def);
}

// force_block changes the decision but not the facts. With no earlier answer the name is empty and
// the default address is used; after an answer, its name and address survive, so the block can
// still point to the right download.
TEST_F(VersionGateTest, ForceBlockKeepsACheckedAnswer) {
  VersionGate::force_block();
  EXPECT_TRUE(VersionGate::blocked);
  EXPECT_EQ(VersionGate::info["latest_name"], "");
  EXPECT_EQ(VersionGate::download_url(), VersionGate::default_url());
  VersionGate::reset();
  VersionGate::apply(json{{"latest_code", 9}, {"latest_name", "2.0"}, {"url", "https://dl.example/2"}});
  VersionGate::force_block();
  EXPECT_EQ(VersionGate::decision, "block");
  EXPECT_EQ(VersionGate::info["latest_name"], "2.0");
  EXPECT_EQ(VersionGate::download_url(), "https://dl.example/2");
}

// The last two arguments are the latest code and the one dismissed before. 7 against 7 stays
// hidden, 8 against 7 shows again. Dismissing stores the latest code in the settings, so the
// answer with code 8 brings the banner back.
TEST_F(VersionGateTest, BannerComesBackOnlyForANewerCode) {
  EXPECT_FALSE(VersionGate::banner_due("banner", 7, 7));
  EXPECT_TRUE(VersionGate::banner_due("banner", 8, 7));
  EXPECT_FALSE(VersionGate::banner_due("none", 8, 7));
  VersionGate::apply(json{{"latest_code", 7}});
  EXPECT_TRUE(VersionGate::banner_pending());
  VersionGate::dismiss_banner();
  EXPECT_EQ(settings.dismissed_update(), 7);
  EXPECT_FALSE(VersionGate::banner_pending());
  VersionGate::apply(json{{"latest_code", 8}});
  EXPECT_TRUE(VersionGate::banner_pending());
}

}  // namespace
}  // namespace zp
