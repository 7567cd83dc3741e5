/*
 * Loads the committed balance table and hand-broken variants of it, and checks that values arrive
 * unchanged and faults are reported by name. Broken files are made by editing one key of the
 * committed JSON, so each differs from a good file in a single point. File loading reports through
 * an error string, while overrides throw, and both paths are covered here.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "common/data_path.hpp"
#include "core/balance.hpp"

namespace {

namespace fs = std::filesystem;

class BalanceFile : public ::testing::Test {
 protected:
  // The process id and the counter keep names apart between parallel runs and between calls in one
  // test. The path is remembered so that TearDown can remove the file.
  fs::path write(const std::string& text) {
    fs::path p = fs::temp_directory_path() /
                 ("zp_balance_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++) + ".json");
    // The unnamed stream is closed at the end of this statement, so the text is on disk before a
    // caller loads it.
    std::ofstream(p) << text;
    files_.push_back(p);
    return p;
  }
  void TearDown() override {
    for (auto& p : files_) fs::remove(p);
  }
  nlohmann::json committed() {
    std::ifstream in(zp::data_path("data/balance.json"));
    return nlohmann::json::parse(in);
  }

 private:
  int counter_ = 0;
  std::vector<fs::path> files_;
};

TEST_F(BalanceFile, CommittedTableHasAllKeysAndKeepsTheInvariants) {
  const zp::BalanceTable t = zp::Balance::load_default();
  EXPECT_EQ(zp::balance_problem(t), "");
  const auto j = committed();
  // The loop below only proves that the listed keys are present. The fixed count also catches a
  // key added to or dropped from the file, so it has to change together with the table.
  EXPECT_EQ(j.size(), 19u);
  for (const auto& k : zp::BALANCE_KEYS) {
    ASSERT_TRUE(j.contains(std::string(k.name))) << k.name;
    EXPECT_EQ(t.*k.field, j[std::string(k.name)].get<double>()) << k.name;
  }
  // Each call reads the file anew and gives the same table.
  EXPECT_EQ(zp::Balance::load_default(), t);
}

TEST_F(BalanceFile, BrokenFilesNameTheProblem) {
  auto j = committed();
  auto missing_key = j;
  missing_key.erase("fingertip");
  auto text_value = j;
  text_value["speedMax"] = "fast";
  auto zero_speed = j;
  zero_speed["speedMin"] = 0;
  // Both distances are valid numbers on their own; only the comparison between the two keys can
  // refuse this file.
  auto flat_dive = j;
  flat_dive["diveFar"] = flat_dive["diveNear"];
  const std::pair<std::string, std::string> cases[] = {
      {"{ not json", "not valid JSON"},
      {"[1, 2, 3]", "must be an object"},
      {missing_key.dump(), "missing key fingertip"},
      {text_value.dump(), "speedMax must be a number"},
      {zero_speed.dump(), "speedMin must be greater than 0"},
      {flat_dive.dump(), "diveFar must differ from diveNear"},
  };
  for (const auto& [text, expected] : cases) {
    auto r = zp::Balance::load(write(text).string());
    EXPECT_FALSE(r.table) << text;
    EXPECT_NE(r.error.find(expected), std::string::npos) << r.error;
  }
  auto r = zp::Balance::load("/nonexistent/balance.json");
  EXPECT_FALSE(r.table);
  EXPECT_NE(r.error.find("cannot open"), std::string::npos);
}

TEST_F(BalanceFile, OverridesChangeOnlyTheKeysGivenAndRefuseBadOnes) {
  const zp::BalanceTable base = zp::Balance::load_default();
  zp::BalanceTable t = base;
  // The integer 4 must be accepted for a floating-point field and read back as 4.0.
  zp::apply_overrides(t, nlohmann::json{{"fingertip", 0.0}, {"diveFar", 4}});
  EXPECT_EQ(t.fingertip, 0.0);
  EXPECT_EQ(t.diveFar, 4.0);
  EXPECT_EQ(t.speedMin, base.speedMin);

  // In order: an unknown key, text for a number, a maximum speed equal to the minimum, and a value
  // that is not an object.
  for (const auto& bad : {nlohmann::json{{"nosuch", 1}}, nlohmann::json{{"speedMin", "x"}},
                          nlohmann::json{{"speedMax", base.speedMin}}, nlohmann::json::array()}) {
    zp::BalanceTable u = base;
    EXPECT_THROW(zp::apply_overrides(u, bad), std::invalid_argument) << bad.dump();
    EXPECT_EQ(u, base) << "a refused override changes nothing";
  }
}

TEST_F(BalanceFile, JsonRoundTrip) {
  const zp::BalanceTable t = zp::Balance::load_default();
  nlohmann::json j = t;
  EXPECT_EQ(j.get<zp::BalanceTable>(), t);
}

}  // namespace
