// Runs the real `zanto-rules eval` on a file of requests, garbage included.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/rng.hpp"

namespace {

using nlohmann::json;

// Splits on newline alone and opens the file in binary, so a carriage return or a stray byte stays
// in the line. A last line without a newline is still returned.
std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The status stays -1 when the command could not be started, so it cannot be mistaken for a clean
// exit.
struct EvalRun {
  std::vector<std::string> lines;
  int status = -1;
};

// Runs the program through the shell and gathers its standard output by lines. The single quotes
// let the paths contain spaces, but not a single quote. Text after the last newline is dropped, so
// an unfinished answer shows up as a missing line.
EvalRun run_eval(const std::string& input) {
  EvalRun r;
  const std::string cmd = std::string("'") + ZP_RULES_BIN + "' eval < '" + input + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::string cur;
  // The variable is an int because a char could not tell EOF from the byte 0xFF.
  for (int c; (c = std::fgetc(p)) != EOF;) {
    if (c == '\n') {
      r.lines.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(static_cast<char>(c));
    }
  }
  r.status = pclose(p);
  return r;
}

TEST(RulesEvalCli, AnswersEveryLineInOrderAndSurvivesGarbage) {
  const auto input = read_lines(ZP_EVAL_LINES);
  ASSERT_EQ(input.size(), 43u);
  const EvalRun run = run_eval(ZP_EVAL_LINES);
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.lines.size(), input.size());
  std::vector<json> a;
  for (const auto& l : run.lines) {
    // With exceptions turned off, bad JSON comes back as a discarded value, so the test can print
    // the offending line.
    json j = json::parse(l, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << l;
    ASSERT_TRUE(j.is_object()) << l;
    a.push_back(j);
  }
  for (std::size_t i = 0; i < 13; ++i) EXPECT_FALSE(a[i].contains("error")) << i << ": " << run.lines[i];
  for (std::size_t i = 13; i < 42; ++i) {
    ASSERT_TRUE(a[i].contains("error")) << i << ": " << input[i] << " -> " << run.lines[i];
    EXPECT_TRUE(a[i]["error"].is_string());
  }

  zp::Rng one(1);
  ASSERT_EQ(a[0]["values"].size(), 3u);
  for (const auto& v : a[0]["values"]) EXPECT_EQ(v.get<double>(), one.next());
  EXPECT_EQ(a[1]["values"], a[2]["values"]) << "seed -1 acts as 4294967295";
  EXPECT_TRUE(a[3].contains("outcome") && a[3].contains("flightTime") && !a[3].contains("endZ"));
  EXPECT_EQ(a[4]["outcome"], "post") << "overridden table: no scatter";
  EXPECT_EQ(a[4]["ballX"], 3.7);
  EXPECT_LT(a[5]["x"].get<double>(), 0.0);
  // A leads 3-0 and has won, so the kick that follows is refused and leaves the score alone.
  EXPECT_EQ(a[6]["refused"], 1);
  EXPECT_EQ(a[6]["winner"], "A");
  EXPECT_EQ(a[6]["score"], (json{{"A", 3}, {"B", 0}}));
  EXPECT_EQ(a[7]["winner"], "draw");
  EXPECT_EQ(a[7]["phase"], "finished");
  EXPECT_EQ(a[7]["next"], "");
  EXPECT_EQ(a[8]["choices"].size(), 3u);
  EXPECT_GT(a[8]["choices"][0]["aimX"].get<double>(), 0.0) << "the human dived left";
  EXPECT_EQ(a[9]["choices"].size(), 2u);
  EXPECT_NEAR(a[10]["curve"].get<double>(), 0.3, 1e-12);
  EXPECT_EQ(a[11], json::object()) << "no shot";
  EXPECT_EQ(a[12]["zone"], "left_low");
  EXPECT_EQ(a[42]["id"], "last");
  EXPECT_EQ(a[42]["x"], 0.0);
}

TEST(RulesEvalCli, MissingBalanceTableIsAFatalBuildFault) {
  // The data folder does not exist, and 2>&1 brings standard error into the pipe so that the
  // message is found on either stream.
  const std::string cmd = std::string("ZANTO_DATA_DIR=/nonexistent/zp '") + ZP_RULES_BIN + "' sim --kicks 1 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  for (int c; (c = std::fgetc(p)) != EOF;) out.push_back(static_cast<char>(c));
  const int status = pclose(p);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("data/balance.json"), std::string::npos) << out;
  EXPECT_NE(out.find("synchronised into the build"), std::string::npos) << out;
}

}  // namespace
