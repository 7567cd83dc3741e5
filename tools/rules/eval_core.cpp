// The rules' own ops: generator, resolution, shoot-out, robot, swipes.
#include <stdexcept>
#include <vector>

#include "ai/robot.hpp"
#include "core/resolve.hpp"
#include "core/rng.hpp"
#include "core/shootout.hpp"
#include "eval_ops.hpp"
#include "input/swipe_interpreter.hpp"
#include "match/model/match_controller.hpp"

namespace zp::eval {

namespace {

using nlohmann::json;

// These caps bound the work and the length of the answer that a single request can ask for.
constexpr std::int64_t MAX_VALUES = 1000000;
constexpr std::int64_t MAX_CALLS = 100000;

// The values come in order from one generator, so a longer run with the same seed begins with the
// values of a shorter one.
json op_rng(const json& req, const Context&) {
  Rng rng(seed_of(req, "seed"));
  const auto n = whole(req, "n", 0, MAX_VALUES);
  json values = json::array();
  for (std::int64_t i = 0; i < n; ++i) values.push_back(rng.next());
  return {{"values", std::move(values)}};
}

// obj() checks the shape first, so a missing or non-object choice is reported by its key before
// the conversion to a record is tried.
json op_resolve(const json& req, const Context& ctx) {
  const auto shot = obj(req, "shot").get<ShotChoice>();
  const auto keeper = obj(req, "keeper").get<KeeperChoice>();
  const BalanceTable bal = balance_for(req, ctx);
  return Resolve::resolve_shot(shot, keeper, seed_of(req, "seed"), bal);
}

json op_keeper_target(const json& req, const Context& ctx) {
  const auto keeper = obj(req, "keeper").get<KeeperChoice>();
  const Point2 p = Resolve::keeper_target(keeper, balance_for(req, ctx));
  return {{"x", p.x}, {"y", p.y}};
}

// Answers the table after the request's overrides, which lets a caller see the values the other
// ops would work with.
json op_balance(const json& req, const Context& ctx) { return balance_for(req, ctx); }

json op_shootout(const json& req, const Context&) {
  Side first = Side::A;
  if (auto it = req.find("first"); it != req.end()) {
    // A value that is not a text and a text that names no side both end as nullopt, so they share
    // one error.
    auto side = it->is_string() ? parse_side(it->get<std::string>()) : std::nullopt;
    if (!side) throw std::invalid_argument("first must be \"A\" or \"B\"");
    first = *side;
  }
  // The range is that of a 32-bit int, so the cast below loses nothing.
  const auto fixed = whole_or(req, "fixed", INT32_MIN, INT32_MAX, 0);
  const auto it = req.find("kicks");
  if (it == req.end() || !it->is_array()) throw std::invalid_argument("kicks must be a list of booleans");
  // The whole list is checked before the first kick is recorded, so a bad entry fails the request
  // instead of giving a half-played score.
  for (const auto& k : *it)
    if (!k.is_boolean()) throw std::invalid_argument("kicks must be a list of booleans");
  Shootout so(first, static_cast<int>(fixed));
  // Counts the kicks that record_kick turned down. The loop carries on after a refusal, so every
  // entry is offered once.
  int refused = 0;
  for (const auto& k : *it)
    if (!so.record_kick(k.get<bool>())) ++refused;
  const auto next = so.next_shooter();
  // With no next shooter, "next" is an empty text, so the key is present in every answer.
  return {{"score", so.score()},
          {"winner", to_string(so.winner())},
          {"phase", to_string(so.phase())},
          {"next", next ? to_string(*next) : std::string_view{}},
          {"kicks", so.kicks()},
          {"refused", refused}};
}

// A missing history means an empty one. Entries keep the order of the request.
std::vector<HistoryEntry> history_of(const json& req) {
  std::vector<HistoryEntry> h;
  auto it = req.find("history");
  if (it == req.end()) return h;
  if (!it->is_array()) throw std::invalid_argument("history must be a list");
  for (const auto& e : *it) h.push_back(e.get<HistoryEntry>());
  return h;
}

// One body serves both robot ops, since they read the same fields; if constexpr leaves only the
// matching call in each instance.
template <bool Shooting>
json op_robot(const json& req, const Context& ctx) {
  const auto& level = req.find("level");
  if (level == req.end() || !level->is_string()) throw std::invalid_argument("level must be a text");
  Robot robot(parse_robot_level(level->get<std::string>()), seed_of(req, "seed"), balance_for(req, ctx));
  const auto history = history_of(req);
  const auto calls = whole_or(req, "calls", 0, MAX_CALLS, 1);
  // One robot makes all the choices, so they continue from a single seed. The history stays as
  // given: a choice made here is not added to it. With calls 0 the list is empty.
  json choices = json::array();
  for (std::int64_t i = 0; i < calls; ++i) {
    if constexpr (Shooting) choices.push_back(robot.choose_shot(history));
    else choices.push_back(robot.choose_keeper(history));
  }
  return {{"choices", std::move(choices)}};
}

struct Swipe {
  std::vector<Point2> points;
  std::vector<double> times;
  double height = 0.0;
};

// Reads the fields both swipe ops share. With need_times the times must be there, one for each
// point; without it they may be missing, but if given they must still be finite numbers.
Swipe swipe_of(const json& req, bool need_times) {
  Swipe s;
  const auto pts = req.find("points");
  if (pts == req.end() || !pts->is_array()) throw std::invalid_argument("points must be a list of [x, y]");
  for (const auto& p : *pts) s.points.push_back(point(p, "each point"));
  const auto ts = req.find("times");
  if (ts != req.end() || need_times) {
    if (ts == req.end() || !ts->is_array()) throw std::invalid_argument("times must be a list of milliseconds");
    for (const auto& t : *ts) {
      if (!t.is_number() || !std::isfinite(t.get<double>()))
        throw std::invalid_argument("times must be a list of milliseconds");
      s.times.push_back(t.get<double>());
    }
    // Lengths are compared only where times are required, so the keeper op passes on lists of
    // different lengths.
    if (need_times && s.times.size() != s.points.size())
      throw std::invalid_argument("points and times must have the same length");
  }
  s.height = num(req, "height");
  if (!(s.height > 0.0)) throw std::invalid_argument("height must be above 0");
  return s;
}

json op_shot_from_swipe(const json& req, const Context&) {
  const Swipe s = swipe_of(req, true);
  // A missing ball is passed as null, which point() refuses with its usual message. The contains
  // check must come first, because operator[] on a const object needs the key to exist.
  const Point2 ball = point(req.contains("ball") ? req["ball"] : json(), "ball");
  const auto g = req.find("goal");
  if (g == req.end() || !g->is_array() || g->size() != 4) throw std::invalid_argument("goal must be [x, y, w, h]");
  ScreenRect goal;
  // Ties list positions to fields: [10, 20, 300, 200] gives x 10, y 20, w 300 and h 200.
  double* dst[4] = {&goal.x, &goal.y, &goal.w, &goal.h};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& v = (*g)[i];
    if (!v.is_number() || !std::isfinite(v.get<double>())) throw std::invalid_argument("goal must be [x, y, w, h]");
    *dst[i] = v.get<double>();
  }
  const auto shot = SwipeInterpreter::shot_from_swipe(s.points, s.times, ball, goal, s.height);
  // A swipe that makes no shot is a valid outcome, answered as {} and not as an error.
  return shot ? json(*shot) : json::object();
}

json op_keeper_from_swipe(const json& req, const Context&) {
  const Swipe s = swipe_of(req, false);
  return SwipeInterpreter::keeper_from_swipe(s.points, s.times, s.height);
}

// A whole offline match: the human plays the given choices kick by kick ({} or a
// missing entry lets the time run out), ticked at 60 frames a second.
json op_match(const json& req, const Context& ctx) {
  const auto& level = req.find("level");
  if (level == req.end() || !level->is_string()) throw std::invalid_argument("level must be a text");
  bool human_first = true;
  if (auto it = req.find("human_first"); it != req.end()) {
    if (!it->is_boolean()) throw std::invalid_argument("human_first must be a boolean");
    human_first = it->get<bool>();
  }
  // The upper limit of 1000 belongs to the frame bound of the loop below, which allows for 1001
  // kicks; raise one and the other must follow.
  const auto total = whole_or(req, "total", INT32_MIN, 1000, 0);
  std::vector<Choice> choices;
  if (auto it = req.find("choices"); it != req.end()) {
    if (!it->is_array()) throw std::invalid_argument("choices must be a list");
    // All choices are converted before the match is built, so a malformed one fails the request
    // before any frame is played.
    for (const auto& c : *it) choices.push_back(choice_from_json(c));
  }
  MatchController mc(level->get<std::string>(), seed_of(req, "seed"), human_first, static_cast<int>(total),
                     balance_for(req, ctx));
  json robot = json::array(), results = json::array(), played = json::array(), refused = json::array();
  MatchState s;
  // Bounded: every kick ends within its choose time, and a match has at most 1000 kicks.
  for (long frame = 0; frame < 60L * 12 * 1001 && mc.phase() != MatchPhase::Finished; ++frame) {
    // The tick comes before the snapshot, so the decisions below see the state this frame has just
    // reached.
    mc.tick(1.0 / 60.0);
    mc.state_into(s);
    const auto kick = static_cast<std::size_t>(s.kick_index);
    // A choice goes in only while the kick's clock is exactly full and nothing is chosen or
    // locked, which ties it to the opening of the kick. The size test must stand before
    // choices[kick], since the list may be shorter than the match.
    if (s.phase == MatchPhase::Choose && !s.has_choice && !s.locked && s.time_left == MatchController::CHOOSE_TIME &&
        kick < choices.size() && has_value(choices[kick])) {
      const Choice& c = choices[kick];
      bool ok = false;
      // Whatever is not a shot is taken as a keeper choice; std::get throws if the variant holds
      // something else, and that becomes the error answer.
      if (auto* shot = std::get_if<ShotChoice>(&c)) ok = mc.submit_human_shot(*shot);
      else ok = mc.submit_human_keeper(std::get<KeeperChoice>(c));
      // Only an accepted choice is locked. A refused one leaves its kick index, counted as in
      // kick_index, in the refused list.
      if (ok) mc.lock_human();
      else refused.push_back(kick);
    } else if (s.phase == MatchPhase::Anim) {
      // Robot choice, result and human choice are added together, so one index means the same kick
      // in all three lists. Nothing is drawn here, so the animation is reported as done in the
      // same frame.
      json r;
      choice_to_json(r, mc.robot_choice());
      robot.push_back(std::move(r));
      results.push_back(*s.last_result);
      json h;
      choice_to_json(h, s.last_human_choice);
      played.push_back(std::move(h));
      mc.anim_done();
    }
  }
  // Read again because s was copied before the last anim_done and would miss what that call
  // changed.
  mc.state_into(s);
  return {{"state", s}, {"robot", robot}, {"results", results}, {"human", played}, {"refused", refused}};
}

}  // namespace

// The keys are the words a request gives as "op"; renaming one breaks the callers that send it.
void register_core_ops(Table& t) {
  t["rng"] = op_rng;
  t["resolve"] = op_resolve;
  t["keeper_target"] = op_keeper_target;
  t["balance"] = op_balance;
  t["shootout"] = op_shootout;
  t["robot_shot"] = op_robot<true>;
  t["robot_keeper"] = op_robot<false>;
  t["shot_from_swipe"] = op_shot_from_swipe;
  t["keeper_from_swipe"] = op_keeper_from_swipe;
  t["match"] = op_match;
}

}  // namespace zp::eval
