/*
 * Pins down the JSON form of the match records, which peers exchange, and the checks applied to
 * what they send. Records are written to JSON, compared with a literal object, and read back to an
 * equal value. Malformed types and names must throw during reading. Numbers of the right type but
 * outside the allowed limits pass that stage and are caught separately by in_range.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "core/records.hpp"

namespace {

using nlohmann::json;

TEST(Records, WireKeysRoundTrip) {
  const zp::ShotChoice shot{-2.5, 1.25, 0.75, -0.3};
  json j = shot;
  // Comparing with the whole object also fails on an extra or renamed key, which a round trip
  // alone would not notice.
  EXPECT_EQ(j, (json{{"aimX", -2.5}, {"aimY", 1.25}, {"power", 0.75}, {"curve", -0.3}}));
  EXPECT_EQ(j.get<zp::ShotChoice>(), shot);

  const zp::KeeperChoice keeper{"left_high", 0.4};
  j = keeper;
  EXPECT_EQ(j, (json{{"zone", "left_high"}, {"intensity", 0.4}}));
  EXPECT_EQ(j.get<zp::KeeperChoice>(), keeper);

  // The last field is the optional endZ. While it is empty the key is left out of the JSON
  // altogether, not written as null.
  zp::ShotResult r{zp::Outcome::SaveParry, 1.0, 2.0, 20.0, 0.1, 0.55, 1.5, 0.5, std::nullopt};
  j = r;
  EXPECT_FALSE(j.contains("endZ"));
  EXPECT_EQ(j["outcome"], "save_parry");
  EXPECT_EQ(j["flightTime"], 0.55);
  EXPECT_EQ(j.get<zp::ShotResult>(), r);
  r.endZ = 1.5;
  r.outcome = zp::Outcome::Blocked;
  j = r;
  EXPECT_EQ(j["endZ"], 1.5);
  EXPECT_EQ(j.get<zp::ShotResult>(), r);
  // A null endZ from a peer means absent.
  j["endZ"] = nullptr;
  EXPECT_FALSE(j.get<zp::ShotResult>().endZ);

  const zp::KickRecord k{zp::Side::B, true};
  EXPECT_EQ(json(k), (json{{"side", "B"}, {"scored", true}}));
  EXPECT_EQ(json(k).get<zp::KickRecord>(), k);

  // The shot is empty in a keeper's entry, so only the role and the keeper's choice are written.
  const zp::HistoryEntry h{zp::Role::Keeper, std::nullopt, keeper};
  EXPECT_EQ(json(h), (json{{"role", "keeper"}, {"keeper", json(keeper)}}));
  EXPECT_EQ(json(h).get<zp::HistoryEntry>(), h);
}

TEST(Records, EmptyChoiceIsTheEmptyObject) {
  json j;
  // A default Choice holds neither a shot nor a keeper's move. It is written as an empty object,
  // and both an empty object and null read back as no choice.
  zp::choice_to_json(j, zp::Choice{});
  EXPECT_EQ(j, json::object());
  EXPECT_FALSE(zp::has_value(zp::choice_from_json(json::object())));
  EXPECT_FALSE(zp::has_value(zp::choice_from_json(json(nullptr))));
  // There is no type tag: the keys present decide which alternative is built, zone and intensity
  // here, the aim keys below.
  auto c = zp::choice_from_json(json{{"zone", "stay"}, {"intensity", 0.0}});
  ASSERT_TRUE(std::holds_alternative<zp::KeeperChoice>(c));
  c = zp::choice_from_json(json{{"aimX", 0}, {"aimY", 1}, {"power", 0.5}, {"curve", 0}});
  ASSERT_TRUE(std::holds_alternative<zp::ShotChoice>(c));
  EXPECT_EQ(std::get<zp::ShotChoice>(c).aimY, 1.0);
}

TEST(Records, BadInputIsRefused) {
  const json bad_shots[] = {
      json::array(), json{{"aimX", 0}, {"aimY", 1}, {"power", 0.5}},       // missing curve
      json{{"aimX", "0"}, {"aimY", 1}, {"power", 0.5}, {"curve", 0}},      // text
      json{{"aimX", nullptr}, {"aimY", 1}, {"power", 0.5}, {"curve", 0}},  // null
  };
  for (const auto& j : bad_shots) EXPECT_ANY_THROW(j.get<zp::ShotChoice>()) << j.dump();
  EXPECT_ANY_THROW((json{{"zone", 3}, {"intensity", 0}}).get<zp::KeeperChoice>());
  EXPECT_ANY_THROW((json{{"side", "C"}, {"scored", true}}).get<zp::KickRecord>());
  // The number 1 does not pass for true; the field has to be a JSON boolean.
  EXPECT_ANY_THROW((json{{"side", "A"}, {"scored", 1}}).get<zp::KickRecord>());
  // Starting from a valid default result leaves the unknown outcome name as the only reason to
  // throw.
  json r = zp::ShotResult{};
  r["outcome"] = "offside";
  EXPECT_ANY_THROW(r.get<zp::ShotResult>());
  // Goals are whole and not negative, so both -1 and 1.5 are refused rather than wrapped or cut.
  EXPECT_ANY_THROW((json{{"A", -1}, {"B", 0}}).get<zp::Score>());
  EXPECT_ANY_THROW((json{{"A", 1.5}, {"B", 0}}).get<zp::Score>());
}

TEST(Records, RangesOfChoicesFromPeers) {
  // The limits themselves are allowed: this shot sits on the edge in all four fields, and 6.01
  // below is just past it.
  EXPECT_TRUE(zp::in_range(zp::ShotChoice{-6.0, 3.3, 1.0, -1.0}));
  EXPECT_TRUE(zp::in_range(zp::ShotChoice{0.0, 0.0, 0.0, 0.0}));
  // Each shot breaks one field only. NaN needs its own case because every ordered comparison with
  // it is false, so a test for "too small or too large" would let it through.
  for (const auto& s : {zp::ShotChoice{6.01, 1, 0.5, 0}, zp::ShotChoice{0, -0.1, 0.5, 0}, zp::ShotChoice{0, 1, 1.2, 0},
                        zp::ShotChoice{0, 1, 0.5, -1.5}, zp::ShotChoice{std::nan(""), 1, 0.5, 0}})
    EXPECT_FALSE(zp::in_range(s)) << s.aimX << " " << s.aimY << " " << s.power << " " << s.curve;
  EXPECT_TRUE(zp::in_range(zp::KeeperChoice{"right_low", 1.0}));
  EXPECT_FALSE(zp::in_range(zp::KeeperChoice{"upwards", 0.5}));
  EXPECT_FALSE(zp::in_range(zp::KeeperChoice{"stay", -0.5}));
  EXPECT_FALSE(zp::in_range(zp::KeeperChoice{"stay", std::nan("")}));
}

TEST(Records, EnumNames) {
  for (auto o : {zp::Outcome::Goal, zp::Outcome::Miss, zp::Outcome::Post, zp::Outcome::SaveCatch,
                 zp::Outcome::SaveParry, zp::Outcome::Blocked})
    EXPECT_EQ(zp::parse_outcome(zp::to_string(o)), o);
  EXPECT_EQ(zp::to_string(zp::Outcome::SaveCatch), "save_catch");
  EXPECT_EQ(zp::parse_side("B"), zp::Side::B);
  // Names are matched by exact case, and an unknown one gives an empty optional instead of an
  // exception.
  EXPECT_FALSE(zp::parse_side("a"));
  EXPECT_EQ(zp::parse_role("keeper"), zp::Role::Keeper);
  EXPECT_TRUE(zp::is_known_zone("center_high"));
  EXPECT_FALSE(zp::is_known_zone("centre_high"));
}

}  // namespace
