// Feeds the pitch, kit and tutorial ops to the real `zanto-rules eval`.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <unistd.h>

namespace {

using nlohmann::json;

// Runs the tool once over all the lines and returns one string per answered line. The requests go
// through a temporary file named after the process id, so parallel test processes do not share it.
// status gets the value of pclose, 0 for exit code 0, and keeps the caller's value if popen fails.
// Text after the last newline is not returned.
std::vector<std::string> run_eval(const std::vector<std::string>& lines, int& status) {
  const auto path = std::filesystem::temp_directory_path() / ("zp_eval_pitch_" + std::to_string(getpid()) + ".jsonl");
  {
    // The inner scope closes the stream, and so flushes it, before the shell opens the file for
    // reading.
    std::ofstream out(path, std::ios::binary);
    for (const auto& l : lines) out << l << '\n';
  }
  const std::string cmd = std::string("'") + ZP_RULES_BIN + "' eval < '" + path.string() + "'";
  std::vector<std::string> answers;
  FILE* p = popen(cmd.c_str(), "r");
  if (p) {
    std::string cur;
    // c is an int so that EOF stays distinct from a 0xFF byte.
    for (int c; (c = std::fgetc(p)) != EOF;) {
      if (c == '\n') {
        answers.push_back(cur);
        cur.clear();
      } else {
        cur.push_back(static_cast<char>(c));
      }
    }
    // Waits for the tool to end, so the file is no longer needed when it is removed below.
    status = pclose(p);
  }
  std::filesystem::remove(path);
  return answers;
}

// Every key of want is in got with the same value; numbers within 1e-3.
::testing::AssertionResult matches(const json& got, const json& want, const std::string& where = "") {
  // Both sides become doubles, so 10 and 10.0 match, and a want rounded to three decimals still
  // fits its unrounded answer.
  if (want.is_number()) {
    if (got.is_number() && std::abs(got.get<double>() - want.get<double>()) <= 1e-3)
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << where << ": got " << got.dump() << " want " << want.dump();
  }
  if (want.is_object()) {
    if (!got.is_object()) return ::testing::AssertionFailure() << where << ": got " << got.dump();
    // Walks only the keys of want: further keys in got are ignored, which lets a case name just
    // the fields it is about. where grows into a path, so a wrong second number in pos reports
    // itself as /pos/1.
    for (const auto& [k, v] : want.items()) {
      if (!got.contains(k)) return ::testing::AssertionFailure() << where << "/" << k << " missing in " << got.dump();
      auto r = matches(got.at(k), v, where + "/" + k);
      if (!r) return r;
    }
    return ::testing::AssertionSuccess();
  }
  // Arrays are stricter than objects: the lengths must agree, since an element has no name to
  // match by.
  if (want.is_array()) {
    if (!got.is_array() || got.size() != want.size())
      return ::testing::AssertionFailure() << where << ": got " << got.dump() << " want " << want.dump();
    for (std::size_t i = 0; i < want.size(); ++i) {
      auto r = matches(got[i], want[i], where + "/" + std::to_string(i));
      if (!r) return r;
    }
    return ::testing::AssertionSuccess();
  }
  // Strings, booleans and null must be equal outright. A want of null therefore needs the key
  // present with null in it, as for flag in kit_defaults; an absent key has already failed above.
  if (got == want) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << where << ": got " << got.dump() << " want " << want.dump();
}

// The ball goes to x 2.0 and the keeper to -1.5, so the hands stay on the keeper's side:
// hand_target expects -2.75, 0.5.
const char* GOAL_RESULT =
    R"({"outcome":"goal","ballX":2.0,"ballY":1.0,"speed":22,"curve":0.5,"flightTime":0.5,"keeperX":-1.5,"keeperY":0.5})";
// Here ball and keeper share a side, and hand_target expects the hands at the ball itself, -2.0,
// 0.8.
const char* PARRY =
    R"({"outcome":"save_parry","ballX":-2.0,"ballY":0.8,"speed":22,"curve":0,"flightTime":0.5,"keeperX":-1.5,"keeperY":0.5})";

// Plain joining of text: head has to end in "result": and tail has to close the request, so any
// other key goes into head.
std::string with_result(const char* head, const char* result, const char* tail) {
  return std::string(head) + result + tail;
}

// Sends all requests to a single run of the tool, so a refusal that ended it early would show up
// as missing answers.
TEST(RulesEvalPitch, AnswersTheNewOps) {
  struct Case {
    std::string request;
    const char* want;
  };
  // In the first case 0.25 s is half of the 0.5 s flight: halfway to ballX 2.0 is 1.0, and the
  // curve brings x to 1.3. In the tutorial case from "straight", an empty gesture and a high aim
  // are retries; the timeout is the third failure, so the verdict is advance and the next task
  // begins with 3 attempts again.
  const std::vector<Case> cases = {
      {with_result(R"({"op":"ball_position","t":0.25,"result":)", GOAL_RESULT, "}"), R"({"pos":[1.3,0.855,5.5]})"},
      {with_result(R"({"op":"ball_position","t":1.3,"result":)", GOAL_RESULT, "}"), R"({"pos":[1.9,0.11,-1.2]})"},
      {with_result(
           R"({"op":"ball_position","t":1.3,"result":)",
           R"({"outcome":"miss","ballX":2,"ballY":1,"speed":22,"curve":0.5,"flightTime":0.5,"keeperX":0,"keeperY":1})",
           "}"),
       R"({"pos":[2.2,1.0,-8.0]})"},
      {with_result(
           R"({"op":"ball_position","t":0.3,"result":)",
           R"({"outcome":"blocked","ballX":0.05,"ballY":0.8,"speed":22,"curve":0,"flightTime":0.3,"keeperX":0,"keeperY":1,"endZ":4.8})",
           "}"),
       R"({"pos":[0.05,0.8,4.8]})"},
      {with_result(R"({"op":"hand_target","result":)", GOAL_RESULT, "}"), R"({"x":-2.75,"y":0.5})"},
      {with_result(R"({"op":"hand_target","result":)", PARRY, "}"), R"({"x":-2.0,"y":0.8})"},
      {R"({"op":"keeper_pose","hand":[-2.75,0.5],"k":1})",
       R"({"feet":[-0.794,0.082,0.3],"rot_z":-1.36,"hands":[-2.75,0.5,0.3],"arms_up":1})"},
      {R"({"op":"keeper_pose","hand":[-2.75,0.5],"k":0.5})", R"({"arms_up":0.875})"},
      {R"({"op":"keeper_pose","hand":[0,2.4],"k":1})", R"({"feet":[0,0.4,0.3],"rot_z":0})"},
      {with_result(R"({"op":"shooter","t":0,"result":)", GOAL_RESULT, "}"),
       R"({"pos":[-0.45,0,13.2],"jog":0,"jog_time":0.3,"kick_phase":-0.45})"},
      {with_result(R"({"op":"shooter","t":2.0,"result":)", GOAL_RESULT, "}"),
       R"({"arms_v":1,"celeb":0,"celeb_t":0.9,"hop":0.0675,"head_down":0})"},
      {with_result(R"({"op":"shooter","t":2.0,"celebration":"knee_slide","result":)", GOAL_RESULT, "}"),
       R"({"pos":[0.066,0,9.307],"celeb":1,"arms_v":0})"},
      {with_result(R"({"op":"shooter","t":2.0,"celebration":"airplane","result":)", GOAL_RESULT, "}"),
       R"({"pos":[-0.619,0,9.553],"jog":1})"},
      {with_result(R"({"op":"keeper","t":0.525,"result":)", GOAL_RESULT, "}"), R"({"set":1,"ready":1,"reach":0})"},
      {with_result(R"({"op":"keeper","t":0.775,"result":)", GOAL_RESULT, "}"),
       R"({"lying":true,"rot_z":-1.19,"reach":0.875})"},
      {with_result(R"({"op":"keeper","t":2.0,"result":)", GOAL_RESULT, "}"),
       R"({"feet":[-0.794,0.15,0.3],"rot_z":-1.5,"reach":0,"head_down":1,"tuck":0,"arms_v":0,"spread":0})"},
      {with_result(R"({"op":"keeper","t":2.175,"result":)", PARRY, "}"), R"({"feet":[-1.119,0,0.3],"rot_z":0})"},
      {R"({"op":"kick_pose","t":-0.35})", R"({"weight":0.5,"hip_r":0.085,"knee_r":0.435})"},
      {R"({"op":"kick_pose","t":-0.13})", R"({"hip_r":0.55,"knee_r":1.75})"},
      {R"({"op":"kick_pose","t":0.5})", R"({"weight":0.417,"hip_r":-0.187})"},
      {R"({"op":"kick_pose","t":0.62})",
       R"({"weight":0,"hip_r":0,"knee_r":0,"ankle_r":0,"hip_l":0,"knee_l":0,"lean":0,"arm_l":0,"arm_r":0})"},
      {R"({"op":"celebration_pose","id":"knee_slide","t":0.9})", R"({"slide":1.6,"side":0,"hop":0,"jog":0,"kneel":1})"},
      {R"({"op":"celebration_pose","id":"airplane","t":2.4})", R"({"slide":2.07520,"side":0,"jog":1,"legs":0})"},
      {R"({"op":"celebration_pose","id":"fist_pump","t":2.0})", R"({"ua_r":[-0.37152,0.79611,0.47767],"legs":1})"},
      {R"({"op":"celebration_pose","id":"moonwalk","t":0.3125})", R"({"hop":0.07,"head":-0.25})"},
      {R"({"op":"kit_validate","input":{"flag":"ro","number":10.0},"base":null})",
       R"({"ok":true,"kit":{"shirt":"#C6FF3D","number":10,"flag":"RO","gloves":"#F5F5F5","celebration":"arms_up"}})"},
      {R"({"op":"kit_validate","input":{"shirt":"#c6ff3d"},"base":{"shirt":"#9B5DE5","number":7,"flag":"DE"}})",
       R"({"ok":true,"kit":{"shirt":"#C6FF3D","number":7,"flag":"DE"}})"},
      {R"({"op":"kit_validate","input":{"number":10.5},"base":null})", R"({"ok":false})"},
      {R"({"op":"kit_validate","input":"shirt"})", R"({"ok":false})"},
      {R"({"op":"kit_defaults","stored":{"flag":"ro","number":0,"name":"ANA"}})",
       R"({"shirt":"#C6FF3D","number":10,"flag":null,"gloves":"#F5F5F5","celebration":"arms_up"})"},
      {R"({"op":"kit_defaults","stored":null})", R"({"number":10,"flag":null})"},
      {R"({"op":"kit_resolve","a":"#C6FF3D","b":"#C6FF3D"})", R"({"shirt":"#FF5A4E"})"},
      {R"({"op":"kit_resolve","a":"#FF5A4E","b":"#E63946"})", R"({"shirt":"#C6FF3D"})"},
      {R"({"op":"kit_resolve","a":"#00C2A8","b":"#2EC4B6"})", R"({"shirt":"#C6FF3D"})"},
      {R"({"op":"kit_resolve","a":"#3DA5FF","b":"#c6ff3d"})", R"({"shirt":"#C6FF3D"})"},
      {R"({"op":"delta_e","a":"#3DA5FF","b":"#C6FF3D"})", R"({"value":142.5016})"},
      {R"({"op":"ink_for","shirt":"#FF5A4E"})", R"({"ink":"#FFFFFF"})"},
      {R"({"op":"ink_for","shirt":"#3DA5FF"})", R"({"ink":"#141826"})"},
      {R"({"op":"curve_demo","shot":{"aimX":0,"aimY":1,"power":0.5,"curve":0}})",
       R"({"outcome":"blocked","endZ":4.8,"curve":0,"ballX":0})"},
      {R"({"op":"curve_demo","shot":{"aimX":2.5,"aimY":1,"power":0.5,"curve":0}})",
       R"({"outcome":"goal","ballX":2.5})"},
      {R"({"op":"curve_demo","shot":{"aimX":-1.0,"curve":0.4}})", R"({"outcome":"goal","ballX":0,"curve":0.862})"},
      {R"({"op":"tutorial","start":"straight","gestures":[{},{"aimX":0,"aimY":3,"power":0.5,"curve":0},{"timeout":true}]})",
       R"({"verdicts":["retry","retry","advance"],"task":"power_slow","attempts_left":3})"},
      {R"({"op":"tutorial","start":"keeper_dive","gestures":[{"zone":"center_high","intensity":0},{"zone":"left_low","intensity":1}]})",
       R"({"verdicts":["retry","pass"],"task":"keeper_stay","attempts_left":3})"},
      {R"({"op":"tutorial","start":"gata","gestures":[{"gata":true},{"gata":true}]})",
       R"({"verdicts":["pass",""],"task":"match","attempts_left":3})"},
  };
  // Malformed requests: each gets an error line, and the tool keeps going.
  const std::vector<std::string> bad = {
      R"({"op":"ball_position","t":0.5})",
      R"({"op":"ball_position","t":"soon","result":)" + std::string(GOAL_RESULT) + "}",
      R"({"op":"ball_position","t":-1,"result":)" + std::string(GOAL_RESULT) + "}",
      R"({"op":"ball_position","t":0.5,"result":{"outcome":"goal"}})",
      R"({"op":"ball_position","t":0.5,"result":{"outcome":"goal","ballX":2,"ballY":1,"speed":22,"curve":0,"flightTime":0,"keeperX":0,"keeperY":1}})",
      R"({"op":"hand_target","result":{"outcome":"offside","ballX":2,"ballY":1,"speed":22,"curve":0,"flightTime":0.5,"keeperX":0,"keeperY":1}})",
      R"({"op":"keeper_pose","hand":[1],"k":0.5})",
      R"({"op":"keeper_pose","hand":[1,2]})",
      R"({"op":"shooter","t":1,"celebration":3,"result":)" + std::string(GOAL_RESULT) + "}",
      R"({"op":"kick_pose"})",
      R"({"op":"celebration_pose","t":1})",
      R"({"op":"kit_validate","base":null})",
      R"({"op":"kit_resolve","a":"#C6FF3D"})",
      R"({"op":"delta_e","a":"#C6FF3D","b":"green"})",
      R"({"op":"ink_for","shirt":42})",
      R"({"op":"curve_demo","shot":[0,1]})",
      R"({"op":"curve_demo","shot":{"aimX":"left"}})",
      R"({"op":"tutorial","gestures":{"aimX":0}})",
      R"({"op":"tutorial","gestures":[{"zone":5}]})",
  };
  // Good requests first, then bad, so answers[i] belongs to cases[i] and answers[cases.size() + i]
  // to bad[i].
  std::vector<std::string> lines;
  for (const auto& c : cases) lines.push_back(c.request);
  for (const auto& b : bad) lines.push_back(b);
  // Starts as a failure, so that a popen that fails cannot look like exit code 0.
  int status = -1;
  const auto answers = run_eval(lines, status);
  EXPECT_EQ(status, 0);
  // ASSERT, because the loops index answers by request: one line too few would read past the end,
  // one too many would shift the pairs.
  ASSERT_EQ(answers.size(), lines.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // With exceptions off, broken JSON comes back as a discarded value, so the check can print the
    // raw answer.
    const json got = json::parse(answers[i], nullptr, false);
    ASSERT_FALSE(got.is_discarded()) << answers[i];
    // Checked apart from matches(), which would let an extra error key pass.
    EXPECT_FALSE(got.contains("error")) << cases[i].request << " -> " << answers[i];
    EXPECT_TRUE(matches(got, json::parse(cases[i].want))) << cases[i].request;
  }
  for (std::size_t i = 0; i < bad.size(); ++i) {
    const json got = json::parse(answers[cases.size() + i], nullptr, false);
    // A discarded value is no object either, so this also catches an answer that is not JSON.
    ASSERT_TRUE(got.is_object()) << answers[cases.size() + i];
    // contains comes first since got is const, and [] on a const object needs the key to exist.
    EXPECT_TRUE(got.contains("error") && got["error"].is_string()) << bad[i] << " -> " << got.dump();
  }
}

// Covers what matches() ignores, extra keys: a kit of size 5 that holds the five names has exactly
// those keys. The curve_demo answer may have more, as only presence is checked there, and for
// keeper only the count of 10 is fixed.
TEST(RulesEvalPitch, KitKeysAndRecordKeysAreComplete) {
  int status = -1;
  // The first two requests leave out stored and the shot's fields, so the tool has to fill those
  // in by itself.
  const auto answers = run_eval({R"({"op":"kit_defaults"})", R"({"op":"curve_demo","shot":{}})",
                                 with_result(R"({"op":"keeper","t":1,"result":)", GOAL_RESULT, "}")},
                                status);
  // Stops here if an answer is missing, since the three are read by index.
  ASSERT_EQ(answers.size(), 3u);
  json kit = json::parse(answers[0]);
  EXPECT_EQ(kit.size(), 5u);
  for (const char* k : {"shirt", "number", "flag", "gloves", "celebration"}) EXPECT_TRUE(kit.contains(k)) << k;
  json demo = json::parse(answers[1]);
  for (const char* k : {"outcome", "ballX", "ballY", "speed", "curve", "flightTime", "keeperX", "keeperY", "endZ"})
    EXPECT_TRUE(demo.contains(k)) << k;
  json keeper = json::parse(answers[2]);
  EXPECT_EQ(keeper.size(), 10u);
}

}  // namespace
