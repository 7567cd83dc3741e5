// Ops of the pitch math, kits and tutorial rules, so the server and outside
// checks get the same numbers as the game without linking C++.
#include <cmath>
#include <stdexcept>

#include "eval_ops.hpp"
#include "pitch/math/celebration_pose.hpp"
#include "pitch/math/kick_pose.hpp"
#include "pitch/math/player_kit.hpp"
#include "pitch/math/player_motion.hpp"
#include "pitch/math/shot_player.hpp"
#include "tutorial/tutorial_steps.hpp"

namespace zp::eval {

namespace {

using nlohmann::json;

// More gestures than any tutorial visit could hold.
constexpr std::size_t MAX_GESTURES = 1000;

json vec(const Vec3& v) { return json::array({v.x, v.y, v.z}); }

// Written as a negated comparison so that NaN is refused along with 0 and negative times.
ShotResult result_of(const json& req) {
  ShotResult r = obj(req, "result").get<ShotResult>();
  // Every resolved kick has a positive flight time; the timelines divide by it.
  if (!(r.flightTime > 0.0)) throw std::invalid_argument("result.flightTime must be greater than 0");
  return r;
}

// The fallback covers an absent key only; a present null or number throws.
std::string text_or(const json& req, const char* key, std::string fallback) {
  auto it = req.find(key);
  if (it == req.end()) return fallback;
  if (!it->is_string()) throw std::invalid_argument(std::string(key) + " must be a text");
  return it->get<std::string>();
}

// Checks for the key first, so the empty fallback passed on is not used and a missing field gets
// its own error. An empty text that was sent does pass.
std::string text(const json& req, const char* key) {
  if (!req.contains(key)) throw std::invalid_argument(std::string("missing ") + key);
  return text_or(req, key, {});
}

// Turns the text into a Color or throws, so callers hold a parsed value.
Color colour(const json& req, const char* key) {
  const std::string s = text(req, key);
  auto c = Color::parse(s);
  if (!c) throw std::invalid_argument(std::string(key) + " must be a colour \"#RRGGBB\"");
  return *c;
}

// Returns a reference, so the null must be static: a local one would be gone by the time the
// caller read it. The other branch refers into req, which has to outlive the result.
const json& any_or_null(const json& req, const char* key) {
  static const json null_value;
  auto it = req.find(key);
  return it == req.end() ? null_value : *it;
}

// Negative times are refused only here; the shooter, keeper and pose ops pass on any finite t.
json op_ball_position(const json& req, const Context&) {
  const ShotResult r = result_of(req);
  const double t = num(req, "t");
  if (t < 0.0) throw std::invalid_argument("t must not be negative (the ball waits on the spot)");
  return {{"pos", vec(ShotPlayer::ball_position(r, t))}};
}

json op_hand_target(const json& req, const Context&) {
  const Point2 h = ShotPlayer::keeper_hand_target(result_of(req));
  return {{"x", h.x}, {"y", h.y}};
}

json pose_json(const KeeperPose& p) {
  return {
      {"feet", vec(p.feet)}, {"rot_z", p.rot_z}, {"head", vec(p.head)}, {"hands", vec(p.hands)}, {"arms_up", p.arms_up}};
}

// The key is tested first because at() would throw the JSON library's own message instead of the
// "missing" wording used elsewhere. k is only checked to be finite; its range is left to
// keeper_pose.
json op_keeper_pose(const json& req, const Context&) {
  if (!req.contains("hand")) throw std::invalid_argument("missing hand");
  const Point2 hand = point(req.at("hand"), "hand");
  return pose_json(ShotPlayer::keeper_pose(hand, num(req, "k")));
}

// Without a celebration the frame is worked out for arms_up. The name is passed on as text and not
// compared with a list here.
json op_shooter(const json& req, const Context&) {
  const ShotResult r = result_of(req);
  const std::string celebration = text_or(req, "celebration", "arms_up");
  const ShooterFrame f = PlayerMotion::shooter(r, num(req, "t"), celebration);
  return {{"pos", vec(f.pos)},  {"jog", f.jog},     {"jog_time", f.jog_time}, {"kick_phase", f.kick_phase},
          {"arms_v", f.arms_v}, {"celeb", f.celeb}, {"celeb_t", f.celeb_t},   {"head_down", f.head_down},
          {"hop", f.hop}};
}

// Takes the whole result and a time, where the keeper_pose op takes a hand point and k directly.
json op_keeper(const json& req, const Context&) {
  const KeeperFrame f = PlayerMotion::keeper(result_of(req), num(req, "t"));
  return {{"feet", vec(f.feet)}, {"rot_z", f.rot_z},  {"ready", f.ready},   {"set", f.set},
          {"reach", f.reach},    {"tuck", f.tuck},    {"arms_v", f.arms_v}, {"head_down", f.head_down},
          {"lying", f.lying},    {"spread", f.spread}};
}

// Needs no result: the pose depends on t alone.
json op_kick_pose(const json& req, const Context&) {
  const KickFrame f = KickPose::at(num(req, "t"));
  return {{"weight", f.weight}, {"hip_r", f.hip_r}, {"knee_r", f.knee_r}, {"ankle_r", f.ankle_r}, {"hip_l", f.hip_l},
          {"knee_l", f.knee_l}, {"lean", f.lean},   {"arm_l", f.arm_l},   {"arm_r", f.arm_r}};
}

// The frame and the four body movements at the end come from separate calls. They get the same id
// and t, so the answer describes a single moment.
json op_celebration_pose(const json& req, const Context&) {
  const std::string id = text(req, "id");
  const double t = num(req, "t");
  const CelebrationFrame f = CelebrationPose::at(id, t);
  return {{"ua_l", vec(f.ua_l)},
          {"la_l", vec(f.la_l)},
          {"ua_r", vec(f.ua_r)},
          {"la_r", vec(f.la_r)},
          {"hip", f.hip},
          {"knee", f.knee},
          {"ankle", f.ankle},
          {"legs", f.legs},
          {"kneel", f.kneel},
          {"lean", f.lean},
          {"roll", f.roll},
          {"head", f.head},
          {"slide", CelebrationPose::slide(id, t)},
          {"side", CelebrationPose::side(id, t)},
          {"hop", CelebrationPose::hop(id, t)},
          {"jog", CelebrationPose::jog(id, t)}};
}

// Two kinds of failure are kept apart: a request without "input" is an error, while an input that
// validate turns down is a normal answer with ok false. A missing base is passed as null.
json op_kit_validate(const json& req, const Context&) {
  if (!req.contains("input")) throw std::invalid_argument("missing input");
  auto kit = PlayerKit::validate(req.at("input"), any_or_null(req, "base"));
  if (!kit) return {{"ok", false}};
  return {{"ok", true}, {"kit", *kit}};
}

// With nothing stored, null goes in, so this op can be called without any field.
json op_kit_defaults(const json& req, const Context&) { return PlayerKit::with_defaults(any_or_null(req, "stored")); }

// The two colour() calls are there for their exceptions and their results are dropped. resolve
// takes the texts themselves, so without these lines a malformed colour would reach it unchecked.
json op_kit_resolve(const json& req, const Context&) {
  colour(req, "a");
  colour(req, "b");
  return {{"shirt", KitClash::resolve(text(req, "a"), text(req, "b"))}};
}

// Both colours are parsed before they are compared, so a bad one is reported under its own key.
json op_delta_e(const json& req, const Context&) {
  return {{"value", KitClash::delta_e(colour(req, "a"), colour(req, "b"))}};
}

json op_ink_for(const json& req, const Context&) {
  return {{"ink", PlayerKit::ink_for(colour(req, "shirt")).to_hex()}};
}

// The one op in this group that uses the context: the demo depends on the balance table, so a
// request's overrides change its answer.
json op_curve_demo(const json& req, const Context& ctx) {
  const Gesture shot = obj(req, "shot").get<Gesture>();
  return TutorialSteps::curve_demo(shot, balance_for(req, ctx));
}

json op_tutorial(const json& req, const Context&) {
  const std::string start = text_or(req, "start", "straight");
  auto it = req.find("gestures");
  if (it == req.end() || !it->is_array()) throw std::invalid_argument("gestures must be a list");
  // Tested before the conversion, so an overlong list is refused without building its gestures.
  if (it->size() > MAX_GESTURES) throw std::invalid_argument("too many gestures");
  std::vector<Gesture> gestures;
  gestures.reserve(it->size());
  for (const auto& g : *it) gestures.push_back(g.get<Gesture>());
  // A single object takes all the gestures in turn, so a verdict can depend on those before it.
  TutorialSteps steps(nullptr, start);
  json verdicts = json::array();
  for (const auto& g : gestures) verdicts.push_back(to_string(steps.submit(g)));
  // Task and attempts are read after the last gesture. With an empty list the verdicts are empty
  // and both describe the starting point.
  return {{"verdicts", std::move(verdicts)}, {"task", steps.task()}, {"attempts_left", steps.attempts_left()}};
}

}  // namespace

// These keys share one table with the core ops, so a new name must differ from those as well.
void register_pitch_ops(Table& table) {
  table["ball_position"] = op_ball_position;
  table["hand_target"] = op_hand_target;
  table["keeper_pose"] = op_keeper_pose;
  table["shooter"] = op_shooter;
  table["keeper"] = op_keeper;
  table["kick_pose"] = op_kick_pose;
  table["celebration_pose"] = op_celebration_pose;
  table["kit_validate"] = op_kit_validate;
  table["kit_defaults"] = op_kit_defaults;
  table["kit_resolve"] = op_kit_resolve;
  table["delta_e"] = op_delta_e;
  table["ink_for"] = op_ink_for;
  table["curve_demo"] = op_curve_demo;
  table["tutorial"] = op_tutorial;
}

}  // namespace zp::eval
