/*
 * Translates between the server's JSON messages and typed values. decode reads the clock and the
 * type, then read_body picks the reader for that type; the helpers below it throw Bad when a
 * needed field is missing or malformed, and decode turns that into an `ignored` text instead of a
 * body. decode_state runs the same state reader on a single object. The functions at the end go
 * the other way and only build outgoing messages; sending them is the caller's job.
 */
#include "net/protocol.hpp"
#include "common/json_text.hpp"

#include <cmath>
#include <limits>

namespace zp::proto {

namespace {

using nlohmann::json;

// Thrown inside this file only, caught by decode.
struct Bad {
  // Names the offending key; decode puts the message type in front, as in "kick_start: missing
  // deadline".
  std::string why;
};

// The pointer leads into j and is valid only while j lives unchanged. A j that is no object gives
// null as well.
const json* find(const json& j, const char* key) {
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

// Absent and null both mean no value, but a value of another type is an error, so a malformed
// field is not mistaken for a missing one.
std::optional<double> opt_number(const json& j, const char* key) {
  const json* v = find(j, key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_number()) throw Bad{std::string(key) + " is not a number"};
  const double d = v->get<double>();
  if (!std::isfinite(d)) throw Bad{std::string(key) + " is not finite"};
  return d;
}

double req_number(const json& j, const char* key) {
  auto v = opt_number(j, key);
  if (!v) throw Bad{std::string("missing ") + key};
  return *v;
}

// Rounds halves away from zero, so 2.5 gives 3. The range is checked before the cast because
// converting an out-of-range double to int is undefined; NaN would slip past both comparisons, but
// opt_number has already refused it.
int to_whole(double d, const char* key) {
  const double r = std::round(d);
  if (r < std::numeric_limits<int>::min() || r > std::numeric_limits<int>::max())
    throw Bad{std::string(key) + " out of range"};
  return static_cast<int>(r);
}

// Texts are read leniently: anything that is not a string reads as "".
std::string text(const json& j, const char* key) {
  const json* v = find(j, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

// Only a JSON true counts; 1 or "true" reads as false.
bool flag(const json& j, const char* key) {
  const json* v = find(j, key);
  return v && v->is_boolean() && v->get<bool>();
}

// A missing seat is fine, an unrecognised one is not: callers may apply a default only to the
// former.
std::optional<Side> opt_side(const json& j, const char* key) {
  const json* v = find(j, key);
  if (!v || v->is_null()) return std::nullopt;
  auto s = v->is_string() ? parse_side(v->get<std::string>()) : std::nullopt;
  if (!s) throw Bad{std::string(key) + " is not a seat"};
  return s;
}

Role req_role(const json& j) {
  auto r = parse_role(text(j, "role"));
  if (!r) throw Bad{"role is not shooter or keeper"};
  return *r;
}

// The map itself is required, its entries are not: a seat without a number keeps Score's initial
// value.
Score req_score(const json& j) {
  const json* v = find(j, "score");
  if (!v || !v->is_object()) throw Bad{"score is not a map"};
  Score s;
  if (auto a = opt_number(*v, "A")) s.A = to_whole(*a, "score");
  if (auto b = opt_number(*v, "B")) s.B = to_whole(*b, "score");
  return s;
}

// One unreadable kick rejects the whole list, so a caller never gets a history with gaps.
std::vector<KickRecord> req_kicks(const json& j) {
  const json* v = find(j, "kicks");
  if (!v || !v->is_array()) throw Bad{"kicks is not a list"};
  std::vector<KickRecord> out;
  out.reserve(v->size());
  for (const auto& k : *v) {
    if (!k.is_object()) throw Bad{"a kick is not a map"};
    try {
      out.push_back(k.get<KickRecord>());
    } catch (const std::exception& e) {
      throw Bad{std::string("bad kick: ") + e.what()};
    }
  }
  return out;
}

ShotResult read_result(const json& v) {
  if (!v.is_object()) throw Bad{"result is not a map"};
  try {
    return v.get<ShotResult>();
  } catch (const std::exception& e) {
    throw Bad{std::string("bad result: ") + e.what()};
  }
}

// winner: a seat, "draw", or null/absent for none.
Winner read_winner(const json& j) {
  const json* v = find(j, "winner");
  if (!v || v->is_null()) return Winner::None;
  if (v->is_string()) {
    const auto s = v->get<std::string>();
    if (s.empty()) return Winner::None;
    if (auto w = parse_winner(s)) return *w;
  }
  throw Bad{"winner is not a seat, draw or null"};
}

// A reason that is missing, empty or not a string becomes "normal".
std::string read_reason(const json& j) {
  std::string r = text(j, "reason");
  return r.empty() ? "normal" : r;
}

json opponent_of(const json& j) {
  const json* v = find(j, "opponent");
  return v && v->is_object() ? *v : json::object();
}

// Score and kicks are required in every phase. An unknown phase is accepted with its text kept,
// and then neither the choosing nor the ending fields are read.
StateObject read_state(const json& j) {
  if (!j.is_object()) throw Bad{"state is not a map"};
  StateObject s;
  s.server_now = opt_number(j, "serverNow");
  if (const json* v = find(j, "matchId"); v && v->is_string()) s.match_id = v->get<std::string>();
  s.you = opt_side(j, "you");
  s.first = opt_side(j, "first");
  s.opponent = opponent_of(j);
  if (const json* v = find(j, "kind"); v && v->is_string()) s.kind = v->get<std::string>();
  s.score = req_score(j);
  s.kicks = req_kicks(j);
  // Checked for null first because req_role has no notion of an absent role and would reject the
  // state.
  if (const json* v = find(j, "role"); v && !v->is_null()) s.role = req_role(j);
  if (auto k = opt_number(j, "kick")) s.kick = to_whole(*k, "kick");
  // Without a lastResult object the field stays unset, but a `result` inside it that cannot be
  // read fails the whole state.
  if (const json* v = find(j, "lastResult"); v && v->is_object()) {
    if (const json* r = find(*v, "result")) s.last_result = read_result(*r);
  }
  s.opponent_away = flag(j, "opponentAway");
  s.paused = flag(j, "paused");
  s.phase = text(j, "phase");
  // Choosing needs both serverNow and deadline; neither gets a default. An opt_number result is
  // tested here because serverNow may be absent in other phases.
  if (s.phase == "choose") {
    if (!s.server_now) throw Bad{"phase choose without serverNow"};
    s.deadline = req_number(j, "deadline");
    s.locked = flag(j, "locked");
    // An empty object counts as no choice yet and leaves the field unset; a filled one must
    // convert.
    if (const json* c = find(j, "choice"); c && c->is_object() && !c->empty()) {
      try {
        s.choice = choice_from_json(*c);
      } catch (const std::exception& e) {
        throw Bad{std::string("bad choice: ") + e.what()};
      }
    }
  } else if (s.phase == "ended") {
    s.winner = read_winner(j);
    s.reason = read_reason(j);
  }
  return s;
}

// Returns the body for a known type or throws Bad. Keys that a branch does not read are ignored,
// so extra fields do no harm.
Body read_body(const std::string& t, const json& j) {
  if (t == "hello") {
    Hello h;
    if (const json* u = find(j, "user"); u && u->is_object()) h.user = *u;
    if (const json* r = find(j, "resume"); r && r->is_object()) {
      // Caught here rather than in decode so that a broken resume does not cost the whole hello:
      // the user still arrives, `resume` stays unset and the flag tells the caller why.
      try {
        h.resume = read_state(*r);
      } catch (const Bad&) {
        h.resume_unreadable = true;
      }
    }
    return h;
  }
  if (t == "queued") return Queued{};
  if (t == "robot_offer") return RobotOffer{text(j, "level")};
  if (t == "room_created") return RoomCreated{text(j, "code"), text(j, "link")};
  if (t == "room_error") return RoomError{text(j, "code")};
  if (t == "room_waiting_host") return RoomWaitingHost{};
  if (t == "challenge") return ChallengeIn{text(j, "from"), text(j, "code")};
  if (t == "error") return Error{text(j, "code")};
  if (t == "match_start") {
    MatchStart m;
    m.match_id = text(j, "matchId");
    // The default covers a missing or null seat only; a seat that cannot be parsed still rejects
    // the message.
    m.you = opt_side(j, "you").value_or(Side::A);
    m.first = opt_side(j, "first").value_or(Side::A);
    m.opponent = opponent_of(j);
    m.kind = text(j, "kind");
    return m;
  }
  if (t == "kick_start") {
    KickStart k;
    k.kick = to_whole(req_number(j, "kick"), "kick");
    k.role = req_role(j);
    k.deadline = req_number(j, "deadline");
    return k;
  }
  if (t == "kick_result") {
    KickResult k;
    k.kick = to_whole(req_number(j, "kick"), "kick");
    const json* r = find(j, "result");
    if (!r) throw Bad{"missing result"};
    k.result = read_result(*r);
    k.score = req_score(j);
    k.kicks = req_kicks(j);
    return k;
  }
  if (t == "match_end") {
    MatchEnd e;
    e.winner = read_winner(j);
    e.score = req_score(j);
    e.reason = read_reason(j);
    return e;
  }
  // A snapshot carries the state's fields at its own top level, whereas hello nests them under
  // "resume".
  if (t == "snapshot") return Snapshot{read_state(j)};
  // Without graceMs the grace time is 0, while a graceMs that is no number rejects the message.
  if (t == "opponent_away") return OpponentAway{opt_number(j, "graceMs").value_or(0.0)};
  if (t == "opponent_back") return OpponentBack{opt_number(j, "deadline")};
  if (t == "rematch_waiting") return RematchWaiting{};
  if (t == "rematch_offer") return RematchOffer{opt_number(j, "expiresAt")};
  if (t == "chat") {
    std::string id = text(j, "id");
    if (id.empty()) throw Bad{"chat without id"};
    return Chat{std::move(id)};
  }
  throw Bad{"unknown type"};
}

}  // namespace

// The outcome is told by `ignored`: empty when a body was read, otherwise the reason it was not.
Inbound decode(const json& msg) {
  Inbound in;
  if (!msg.is_object()) {
    in.ignored = "not an object";
    return in;
  }
  in.t = text(msg, "t");
  try {
    // Read before the type is looked at, so the clock survives an ignored message: {"t": "x",
    // "serverNow": 5} gives server_now 5 and "x: unknown type".
    in.server_now = opt_number(msg, "serverNow");
  } catch (const Bad&) {
    // an unreadable clock is as good as none
  }
  if (in.t.empty()) {
    in.ignored = "no type";
    return in;
  }
  try {
    in.body = read_body(in.t, msg);
  } catch (const Bad& b) {
    in.body = std::monostate{};
    in.ignored = in.t + ": " + b.why;
  }
  return in;
}

Inbound decode_text(std::string_view text) {
  json j = zp::parse_json(text);
  if (j.is_discarded()) {
    Inbound in;
    in.ignored = "not JSON";
    return in;
  }
  return decode(j);
}

// `why` is written only on failure, so clear it beforehand if it is reused.
std::optional<StateObject> decode_state(const json& obj, std::string& why) {
  try {
    return read_state(obj);
  } catch (const Bad& b) {
    why = b.why;
    return std::nullopt;
  }
}

// The double braces make an object: nlohmann reads a list of string-keyed pairs as keys and
// values, even with a single pair.
json queue() { return {{"t", "queue"}}; }
json cancel_queue() { return {{"t", "cancel_queue"}}; }
json robot_accept() { return {{"t", "robot_accept"}}; }
json room_create() { return {{"t", "room_create"}}; }
json room_join(std::string_view code) { return {{"t", "room_join"}, {"code", code}}; }
json room_leave() { return {{"t", "room_leave"}}; }
json challenge(std::string_view username) { return {{"t", "challenge"}, {"username", username}}; }
// The argument's type selects the overload and with it the key, "shot" here and "keeper" below;
// the kick number says which kick the choice belongs to.
json choice(int kick, const ShotChoice& shot) { return {{"t", "choice"}, {"kick", kick}, {"shot", shot}}; }
json choice(int kick, const KeeperChoice& keeper) { return {{"t", "choice"}, {"kick", kick}, {"keeper", keeper}}; }
json lock(int kick) { return {{"t", "lock"}, {"kick", kick}}; }
json rematch() { return {{"t", "rematch"}}; }
json leave_match() { return {{"t", "leave_match"}}; }
json chat(std::string_view id) { return {{"t", "chat"}, {"id", id}}; }

}  // namespace zp::proto
