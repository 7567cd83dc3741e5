// A match's state as JSON: what another node reads to carry the match on. Times are
// absolute server milliseconds, so a copy means the same on any node's clock.
#include "matches.hpp"

#include <stdexcept>

namespace zp::server {

using nlohmann::json;

namespace {

// Bumped when a field changes meaning; a node refuses a record it cannot read.
constexpr int kFormat = 1;

std::string_view phase_name(Phase p) {
  switch (p) {
    case Phase::Coin: return "coin";
    case Phase::Choose: return "choose";
    case Phase::Result: return "result";
    case Phase::Ended: return "ended";
  }
  return "coin";
}

Phase parse_phase(const std::string& s) {
  if (s == "coin") return Phase::Coin;
  if (s == "choose") return Phase::Choose;
  if (s == "result") return Phase::Result;
  if (s == "ended") return Phase::Ended;
  throw std::invalid_argument("unknown match phase \"" + s + "\"");
}

json tally_json(const MatchTally& t) {
  return json{{"user", t.user_id}, {"won", t.won},     {"quick", t.quick}, {"shots", t.shots}, {"goals", t.goals},
              {"keeps", t.keeps},  {"saves", t.saves}, {"zones", t.zones}, {"elo", t.elo_delta}};
}

MatchTally tally_from(const json& j) {
  MatchTally t;
  t.user_id = j.at("user").get<std::int64_t>();
  t.won = j.at("won").get<bool>();
  t.quick = j.at("quick").get<bool>();
  t.shots = j.at("shots").get<int>();
  t.goals = j.at("goals").get<int>();
  t.keeps = j.at("keeps").get<int>();
  t.saves = j.at("saves").get<int>();
  t.zones = j.at("zones").get<std::array<int, 6>>();
  t.elo_delta = j.at("elo").get<int>();
  return t;
}

json seat_json(const SeatState& s) {
  json choice;
  choice_to_json(choice, s.choice);
  return json{{"uid", s.uid},
              {"username", s.prof.username},
              {"elo", s.prof.elo},
              {"kit", s.prof.kit},
              {"level", s.level},
              {"robotSeed", s.robot_seed},
              {"connected", s.connected},
              {"awaySince", s.away_since},
              {"awayUntil", s.away_until},
              {"graceLeft", s.grace_left},
              {"choice", choice},
              {"locked", s.locked},
              {"rematch", s.rematch},
              {"left", s.left},
              {"lastChat", s.last_chat},
              {"history", s.history},
              {"tally", tally_json(s.tally)}};
}

SeatState seat_from(const json& j) {
  SeatState s;
  s.uid = j.at("uid").get<std::int64_t>();
  s.prof.username = j.at("username").get<std::string>();
  s.prof.elo = j.at("elo").get<int>();
  s.prof.kit = j.at("kit");
  s.level = j.at("level").get<std::string>();
  s.robot_seed = j.at("robotSeed").get<std::int64_t>();
  s.connected = j.at("connected").get<bool>();
  s.away_since = j.at("awaySince").get<std::int64_t>();
  s.away_until = j.at("awayUntil").get<std::int64_t>();
  s.grace_left = j.at("graceLeft").get<std::int64_t>();
  s.choice = choice_from_json(j.at("choice"));
  s.locked = j.at("locked").get<bool>();
  s.rematch = j.at("rematch").get<bool>();
  s.left = j.at("left").get<bool>();
  s.last_chat = j.at("lastChat").get<std::int64_t>();
  s.history = j.at("history").get<std::vector<HistoryEntry>>();
  s.tally = tally_from(j.at("tally"));
  return s;
}

}  // namespace

json match_state_to_json(const MatchState& m) {
  json kicks = json::array();
  for (const auto& k : m.so.kicks()) kicks.push_back(k.scored);
  json j{{"format", kFormat},
         {"id", m.id},
         {"kind", m.kind},
         {"seats", json::array({seat_json(m.seat[0]), seat_json(m.seat[1])})},
         {"first", to_string(m.so.first())},
         {"fixedKicks", m.so.fixed_kicks()},
         {"kicks", kicks},
         {"kick", m.kick},
         {"phase", phase_name(m.phase)},
         {"until", m.until},
         {"paused", m.paused},
         {"pausedLeft", m.paused_left},
         {"last", m.last ? json(*m.last) : json(nullptr)},
         {"seed", m.seed},
         {"salt", m.salt},
         {"transcript", m.transcript},
         {"winner", to_string(m.winner)},
         {"reason", m.reason},
         {"rematchUntil", m.rematch_until}};
  return j;
}

MatchState match_state_from_json(const json& j) {
  if (!j.is_object()) throw std::invalid_argument("a match record is an object");
  if (j.at("format").get<int>() != kFormat)
    throw std::invalid_argument("match record format " + j.at("format").dump() + " is not known here");
  MatchState m;
  m.id = j.at("id").get<std::string>();
  m.kind = j.at("kind").get<std::string>();
  const auto& seats = j.at("seats");
  if (!seats.is_array() || seats.size() != 2) throw std::invalid_argument("a match has two seats");
  m.seat = {seat_from(seats[0]), seat_from(seats[1])};
  const auto first = parse_side(j.at("first").get<std::string>());
  if (!first) throw std::invalid_argument("bad first kicker");
  // The shoot-out is replayed kick by kick: its rules give the sides and the score.
  m.so = Shootout(*first, j.at("fixedKicks").get<int>());
  for (const auto& k : j.at("kicks"))
    if (!m.so.record_kick(k.get<bool>())) throw std::invalid_argument("kicks after the shoot-out was decided");
  m.kick = j.at("kick").get<int>();
  if (m.kick != static_cast<int>(m.so.kicks().size())) throw std::invalid_argument("kick number and kicks disagree");
  m.phase = parse_phase(j.at("phase").get<std::string>());
  m.until = j.at("until").get<std::int64_t>();
  m.paused = j.at("paused").get<bool>();
  m.paused_left = j.at("pausedLeft").get<std::int64_t>();
  if (const auto& last = j.at("last"); !last.is_null()) m.last = last.get<ShotResult>();
  m.seed = j.at("seed").get<std::int64_t>();
  m.salt = j.at("salt").get<std::string>();
  m.transcript = j.at("transcript").get<std::vector<std::string>>();
  const auto winner = parse_winner(j.at("winner").get<std::string>());
  if (!winner) throw std::invalid_argument("bad winner");
  m.winner = *winner;
  m.reason = j.at("reason").get<std::string>();
  m.rematch_until = j.at("rematchUntil").get<std::int64_t>();
  return m;
}

}  // namespace zp::server
