/*
 * Checks how loose JSON and plain colours become a Kit, and how two kits are kept apart on the
 * pitch. JSON takes one of two routes: validate lays an edit over a base and refuses it whole for
 * one bad key, while with_defaults swaps each bad field for its default. The user and opponent
 * lookups are held to the same repaired results. The rest covers ink and contrast, flag codes and
 * their image paths, and KitClash, which replaces an opponent's shirt that is too close to yours.
 * The tests share no state.
 */
#include "pitch/math/player_kit.hpp"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zp {
namespace {

using json = nlohmann::json;

// Dereferences the parse result unchecked, so it must be given a well-formed colour.
Color col(std::string_view hex) { return *Color::parse(hex); }

TEST(PlayerKit, DefaultsAndFixedKits) {
  EXPECT_EQ(json(PlayerKit::default_kit()),
            json::parse(R"({"shirt":"#C6FF3D","number":10,"flag":null,"gloves":"#F5F5F5","celebration":"arms_up"})"));
  Kit robot = PlayerKit::robot_kit();
  EXPECT_EQ(robot.shirt, "#FF5A4E");
  EXPECT_EQ(robot.number, 1);
  EXPECT_FALSE(robot.flag);
  EXPECT_EQ(PlayerKit::with_defaults(json(nullptr)), Kit{});
  EXPECT_EQ(PlayerKit::with_defaults(json("#C6FF3D")), Kit{});
}

TEST(PlayerKit, ValidateEdits) {
  // When ok is false the loop stops before key and stored are read, so those rows leave them
  // blank.
  struct Case {
    const char* edit;
    bool ok;
    const char* key;
    json stored;
  };
  const Case cases[] = {
      {R"({"shirt":"#c6ff3d"})", true, "shirt", "#C6FF3D"},
      {R"({"shirt":"#3da5ff"})", true, "shirt", "#3DA5FF"},
      {R"({"shirt":"#123456"})", false, "", nullptr},
      {R"({"shirt":12})", false, "", nullptr},
      {R"({"gloves":"#1b1f2e"})", true, "gloves", "#1B1F2E"},
      {R"({"gloves":"#FFFFFF"})", false, "", nullptr},  // a shirt colour, not a glove
      {R"({"number":10.0})", true, "number", 10},
      {R"({"number":99})", true, "number", 99},
      {R"({"number":1})", true, "number", 1},
      {R"({"number":10.5})", false, "", nullptr},
      {R"({"number":0})", false, "", nullptr},
      {R"({"number":100})", false, "", nullptr},
      {R"({"number":-5})", false, "", nullptr},
      {R"({"number":"10"})", false, "", nullptr},
      {R"({"number":true})", false, "", nullptr},
      {R"({"number":1e300})", false, "", nullptr},
      {R"({"flag":"ro"})", true, "flag", "RO"},
      {R"({"flag":"Gb"})", true, "flag", "GB"},
      {R"({"flag":"XX"})", false, "", nullptr},
      {R"({"flag":"ROU"})", false, "", nullptr},
      {R"({"flag":"../../etc"})", false, "", nullptr},
      {R"({"flag":1})", false, "", nullptr},
      {R"({"celebration":"knee_slide"})", true, "celebration", "knee_slide"},
      {R"({"celebration":"Fist_Pump"})", false, "", nullptr},
      {R"({"celebration":null})", false, "", nullptr},
      {R"({"shirt":"#FFD23D","number":0})", false, "", nullptr},  // one bad key fails the edit
  };
  Kit base;
  // A flag that differs from the default null, so a row that edits another key shows the base's
  // flag being carried over and not reset.
  base.flag = "DE";
  for (const Case& c : cases) {
    auto kit = PlayerKit::validate(json::parse(c.edit), base);
    // Fatal on a mismatch, because the kit is dereferenced below.
    ASSERT_EQ(kit.has_value(), c.ok) << c.edit;
    if (!c.ok) continue;
    json got = *kit;
    EXPECT_EQ(got[c.key], c.stored) << c.edit;
    // The other keys come from the base.
    json want = base;
    // The whole record is compared, so an edit that also changed a second key would fail here.
    want[c.key] = c.stored;
    EXPECT_EQ(got, want) << c.edit;
  }
}

TEST(PlayerKit, ValidateBaseAndNonRecords) {
  // Strings, arrays and null are refused, not read as an edit that changes nothing.
  EXPECT_FALSE(PlayerKit::validate(json("shirt"), Kit{}));
  EXPECT_FALSE(PlayerKit::validate(json::array({1}), Kit{}));
  EXPECT_FALSE(PlayerKit::validate(json(nullptr), Kit{}));
  Kit base;
  base.shirt = "#9B5DE5";
  base.number = 7;
  // The name is a field of Kit but not one of the editable keys, so the base is given one to show
  // what validate does with it.
  base.name = "ANA";
  // Only other keys: the base unchanged (its pitch-only name dropped).
  auto kit = PlayerKit::validate(json::parse(R"({"name":"X","extra":[1]})"), base);
  ASSERT_TRUE(kit);
  base.name.reset();
  EXPECT_EQ(*kit, base);
  // A null base means the default kit; flag null clears.
  kit = PlayerKit::validate(json::parse(R"({"number":7})"), json(nullptr));
  ASSERT_TRUE(kit);
  EXPECT_EQ(kit->shirt, "#C6FF3D");
  EXPECT_EQ(kit->number, 7);
  Kit flagged;
  flagged.flag = "RO";
  kit = PlayerKit::validate(json::parse(R"({"flag":null})"), flagged);
  ASSERT_TRUE(kit);
  EXPECT_FALSE(kit->flag);
}

TEST(PlayerKit, WithDefaultsRepairsFieldByField) {
  // Lower-case flag: accepted by validate, dropped here.
  Kit k = PlayerKit::with_defaults(json::parse(R"({"flag":"ro","number":0,"shirt":"#ffd23d"})"));
  EXPECT_FALSE(k.flag);
  // 0 lies outside 1..99, so the default 10 replaces it, while the good shirt beside it survives
  // and is upper-cased.
  EXPECT_EQ(k.number, 10);
  EXPECT_EQ(k.shirt, "#FFD23D");
  ASSERT_TRUE(PlayerKit::validate(json::parse(R"({"flag":"ro"})"), Kit{}));
  EXPECT_EQ(PlayerKit::validate(json::parse(R"({"flag":"ro"})"), Kit{})->flag, "RO");

  // A whole number written as 23.0 is stored as 23, and #000000 is no palette shirt, so the
  // default shirt comes back. Neither name nor x reaches the JSON form.
  k = PlayerKit::with_defaults(json::parse(
      R"({"flag":"RO","number":23.0,"gloves":"#3da5ff","celebration":"airplane","name":"ANA","x":1,"shirt":"#000000"})"));
  EXPECT_EQ(json(k),
            json::parse(R"({"shirt":"#C6FF3D","number":23,"flag":"RO","gloves":"#3DA5FF","celebration":"airplane"})"));
  // Wrong types fall back to the default, and so does AIRPLANE, since celebration ids are matched
  // by case.
  k = PlayerKit::with_defaults(json::parse(R"({"flag":5,"number":"7","gloves":null,"celebration":"AIRPLANE"})"));
  EXPECT_EQ(k, Kit{});
}

TEST(PlayerKit, OfUserAndOpponent) {
  EXPECT_EQ(PlayerKit::of_user(json::parse(R"({"username":"ana","kit":{"number":9}})")).number, 9);
  EXPECT_EQ(PlayerKit::of_user(json::parse(R"({"username":"ana"})")), Kit{});
  EXPECT_EQ(PlayerKit::of_user(json(42)), Kit{});

  // An opponent with no kit record gets the default kit in the robot's shirt colour.
  Kit legacy = PlayerKit::of_opponent(json::parse(R"({"username":"bob"})"));
  EXPECT_EQ(legacy.shirt, "#FF5A4E");
  // Putting the default shirt back lets one comparison show that the shirt was the sole
  // difference.
  legacy.shirt = Kit{}.shirt;
  EXPECT_EQ(legacy, Kit{});
  // A kit that is not a record counts as absent.
  EXPECT_EQ(PlayerKit::of_opponent(json::parse(R"({"kit":"red"})")).shirt, "#FF5A4E");
  EXPECT_EQ(PlayerKit::of_opponent(json(nullptr)).shirt, "#FF5A4E");
  // A kit record, even empty, is repaired like a stored one.
  EXPECT_EQ(PlayerKit::of_opponent(json::parse(R"({"kit":{}})")), Kit{});
  EXPECT_EQ(PlayerKit::of_opponent(json::parse(R"({"kit":{"shirt":"#9b5de5"}})")).shirt, "#9B5DE5");
}

TEST(PlayerKit, FromColorAndParsedColours) {
  Kit k = PlayerKit::from_color(Color{0.1f, 0.5f, 1.0f, 0.25f});
  // Channels are scaled by 255 and rounded: 0.1 gives 25.5, so 26 or 1A, and 0.5 gives 127.5, so
  // 128 or 80. The alpha of 0.25 is dropped.
  EXPECT_EQ(k.shirt, "#1A80FF");
  EXPECT_EQ(k.number, 10);
  EXPECT_EQ(PlayerKit::shirt_color(k), col("#1A80FF"));
  k.shirt = "nonsense";
  // A shirt that does not parse is drawn in the default colour.
  EXPECT_EQ(PlayerKit::shirt_color(k), col("#C6FF3D"));
  EXPECT_EQ(PlayerKit::gloves_color(Kit{}), col("#F5F5F5"));
}

TEST(PlayerKit, LuminanceAndInk) {
  // The two lists part between #FF5A4E at luminance 0.291, which takes white ink, and #3DA5FF at
  // about 0.351, which takes dark ink.
  const char* dark_ink[] = {"#C6FF3D", "#3DA5FF", "#FFD23D", "#FFFFFF", "#00C2A8", "#FF8A00", "#2EC4B6", "#F4A261"};
  const char* light_ink[] = {"#FF5A4E", "#1B1F2E", "#9B5DE5", "#E63946"};
  for (const char* s : dark_ink) EXPECT_EQ(PlayerKit::ink_for(std::string_view(s)), col("#141826")) << s;
  for (const char* s : light_ink) EXPECT_EQ(PlayerKit::ink_for(std::string_view(s)), col("#FFFFFF")) << s;
  EXPECT_NEAR(PlayerKit::luminance(col("#FF5A4E")), 0.291, 1e-3);
  EXPECT_NEAR(PlayerKit::luminance(col("#FFFFFF")), 1.0, 1e-6);
  EXPECT_NEAR(PlayerKit::luminance(col("#000000")), 0.0, 1e-12);
  // The ratio is (1 + 0.05) / (0 + 0.05) = 21, and swapping the colours must not invert it.
  EXPECT_NEAR(PlayerKit::contrast(col("#000000"), col("#FFFFFF")), 21.0, 1e-5);
  EXPECT_NEAR(PlayerKit::contrast(col("#FFFFFF"), col("#000000")), 21.0, 1e-5);
}

TEST(PlayerKit, FlagCodes) {
  const auto& codes = PlayerKit::flag_codes();
  ASSERT_EQ(codes.size(), 249u);
  EXPECT_EQ(codes.front(), "AD");
  EXPECT_EQ(codes.back(), "ZW");
  for (auto c : codes) EXPECT_TRUE(PlayerKit::is_flag(c)) << c;
  // Besides wrong lengths, lower case and unlisted pairs, this tries @ and [, the characters just
  // before A and just after Z, which a slip at either end of the letter range would let through.
  for (const char* bad : {"", "R", "ro", "Ro", "XX", "UK", "EU", "ROU", "R0", "@A", "[A"})
    EXPECT_FALSE(PlayerKit::is_flag(std::string_view(bad))) << bad;
  EXPECT_TRUE(PlayerKit::is_flag_value(json("MD")));
  EXPECT_FALSE(PlayerKit::is_flag_value(json(nullptr)));
  EXPECT_FALSE(PlayerKit::is_flag_value(json(3)));
  EXPECT_EQ(PlayerKit::flag_path("RO"), "assets/flags/RO.png");
  // A path is built from a listed code alone, so text with path parts in it yields nothing.
  EXPECT_FALSE(PlayerKit::flag_path("../RO"));
  EXPECT_FALSE(PlayerKit::flag_path("ro"));
}

TEST(PlayerKit, FlagCodesMatchIsoCodes) {
  // Debian's iso-codes holds the official list; compare when it is installed.
#ifndef ZP_ISO_3166_JSON
  GTEST_SKIP() << "iso-codes not installed";
#else
  std::ifstream in(ZP_ISO_3166_JSON);
  ASSERT_TRUE(in) << ZP_ISO_3166_JSON;
  json doc = json::parse(in);
  std::vector<std::string> iso;
  for (const auto& e : doc.at("3166-1")) iso.push_back(e.at("alpha_2").get<std::string>());
  // Only the reference list is sorted, so the comparison also requires flag_codes to be in
  // ascending order already.
  std::sort(iso.begin(), iso.end());
  std::vector<std::string> ours(PlayerKit::flag_codes().begin(), PlayerKit::flag_codes().end());
  EXPECT_EQ(ours, iso);
#endif
}

TEST(PlayerKit, FlagTextureGoesThroughTheLoaderOnlyForFlags) {
  std::vector<std::string> asked;
  // A fake loader that notes each path and returns its length, so a result can be traced to its
  // request: assets/flags/FR.png has 19 characters.
  auto loader = [&](const std::string& path) {
    asked.push_back(path);
    return static_cast<int>(path.size());
  };
  EXPECT_EQ(PlayerKit::flag_texture("FR", loader), std::optional<int>(19));
  EXPECT_FALSE(PlayerKit::flag_texture("fr", loader));
  EXPECT_FALSE(PlayerKit::flag_texture("", loader));
  EXPECT_FALSE(PlayerKit::flag_texture(Kit{}, loader));
  Kit flagged;
  flagged.flag = "MD";
  EXPECT_TRUE(PlayerKit::flag_texture(flagged, loader));
  // The refused codes and the kit without a flag left no entry, so the loader was not called for
  // them.
  EXPECT_EQ(asked, (std::vector<std::string>{"assets/flags/FR.png", "assets/flags/MD.png"}));
}

TEST(KitClash, DeltaE) {
  EXPECT_NEAR(*KitClash::delta_e("#FF5A4E", "#E63946"), 11.9, 0.05);
  EXPECT_NEAR(*KitClash::delta_e("#00C2A8", "#2EC4B6"), 8.1, 0.05);
  EXPECT_NEAR(*KitClash::delta_e("#3DA5FF", "#C6FF3D"), 142.5, 0.05);
  EXPECT_NEAR(*KitClash::delta_e("#000000", "#FFFFFF"), 100.0, 1e-2);
  EXPECT_NEAR(*KitClash::delta_e("#9B5DE5", "#9b5de5"), 0.0, 1e-12);
  // A colour that does not parse gives no distance at all, not a large or zero one.
  EXPECT_FALSE(KitClash::delta_e("#9B5DE5", "purple"));
  // Within the shirt palette only the two pairs above are closer than 30.
  int close = 0;
  // Starting j at i + 1 counts each pair once and skips a shirt against itself.
  for (std::size_t i = 0; i < PlayerKit::SHIRTS.size(); ++i)
    for (std::size_t j = i + 1; j < PlayerKit::SHIRTS.size(); ++j)
      if (*KitClash::delta_e(PlayerKit::SHIRTS[i], PlayerKit::SHIRTS[j]) < KitClash::MIN_DELTA_E) ++close;
  EXPECT_EQ(close, 2);
}

// An opponent's shirt far enough from yours is shown as it is, in upper case. On a clash it
// becomes #C6FF3D, or #FF5A4E when yours is #C6FF3D itself. Case does not hide a clash, as #3da5ff
// against #3DA5FF shows, and an unreadable opponent colour also ends up as #C6FF3D.
TEST(KitClash, Resolve) {
  struct Case {
    const char *yours, *opponent, *shown;
  };
  for (const Case& c : {
           Case{"#C6FF3D", "#C6FF3D", "#FF5A4E"},
           Case{"#FF5A4E", "#E63946", "#C6FF3D"},
           Case{"#E63946", "#FF5A4E", "#C6FF3D"},
           Case{"#00C2A8", "#2EC4B6", "#C6FF3D"},
           Case{"#3DA5FF", "#C6FF3D", "#C6FF3D"},
           Case{"#9B5DE5", "#9B5DE5", "#C6FF3D"},
           Case{"#ffffff", "#1b1f2e", "#1B1F2E"},
           Case{"#3da5ff", "#3DA5FF", "#C6FF3D"},
           Case{"#3DA5FF", "garbage", "#C6FF3D"},
       })
    EXPECT_EQ(KitClash::resolve(c.yours, c.opponent), c.shown) << c.yours << " vs " << c.opponent;
  // Against the robot.
  for (const char* s : {"#FF5A4E", "#E63946"}) EXPECT_EQ(KitClash::resolve(s, PlayerKit::robot_kit().shirt), "#C6FF3D");
  // Every palette pair ends up apart.
  for (auto a : PlayerKit::SHIRTS)
    for (auto b : PlayerKit::SHIRTS)
      EXPECT_GE(*KitClash::delta_e(a, KitClash::resolve(a, b)), KitClash::MIN_DELTA_E) << a << " " << b;
}

}  // namespace
}  // namespace zp
