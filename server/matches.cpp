/*
 * Runs one shoot-out between two seats, each a person or a robot, and turns its state into JSON
 * records and back. Requests such as choice, greet, drop and leave are posted to the match's
 * strand, change st_ there and end with a call to host_.changed. One timer drives the rest: rearm
 * works out the next deadline, step acts on it, and the match goes from Coin through alternating
 * Choose and Result to Ended. Code that changes the phase, a deadline or who is connected has to
 * be followed by rearm, or the timer keeps waiting for the old moment. The records keep deadlines
 * and choices but no timer, so a restored match needs resume.
 */
#include "matches.hpp"

#include "crypto.hpp"
#include "metrics.hpp"
#include "wire.hpp"

#include "ai/robot.hpp"
#include "core/balance.hpp"
#include "core/resolve.hpp"
#include "common/json_text.hpp"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace zp::server {

using nlohmann::json;

namespace {

// Shots aimed inside this half-width count as "center"; above this height as "high".
constexpr double CENTER_HALF_WIDTH = 1.22;
constexpr double HIGH_FROM = 1.22;

// Used when time runs out on a shooter who holds no choice. The fields are aimX, aimY, power and
// curve, so this is a low, weak shot at the center, which zone_index puts in zone 2.
const ShotChoice DEFAULT_SHOT{0.0, 0.6, 0.2, 0.0};
const KeeperChoice DEFAULT_KEEPER{"stay", 0.0};

// Two lowercase digits a byte, high half first, so the byte 15 gives "0f" and leading zeros are
// kept.
std::string to_hex(const unsigned char* b, std::size_t n) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out += HEX[b[i] >> 4];
    out += HEX[b[i] & 15];
  }
  return out;
}

// The column (0 left, 1 center, 2 right) times two, plus one for a high shot: aimX 2.0 with aimY
// 1.5 gives 2 * 2 + 1 = 5. The result stays within 0 to 5, which the six zone counters of a tally
// rely on. An aimX of exactly 1.22 is still center, an aimY of exactly 1.22 is already high.
int zone_index(const ShotChoice& s) {
  const int x = s.aimX < -CENTER_HALF_WIDTH ? 0 : (s.aimX > CENTER_HALF_WIDTH ? 2 : 1);
  return x * 2 + (s.aimY >= HIGH_FROM ? 1 : 0);
}

std::optional<int> kick_number(const json& msg) {
  auto it = msg.find("kick");
  if (it == msg.end()) return std::nullopt;
  if (it->is_number_integer()) {
    // An unsigned value too large for 64 signed bits turns negative here and falls to the range
    // check below.
    const auto v = it->get<std::int64_t>();
    if (v < 0 || v > 1000) return std::nullopt;
    return static_cast<int>(v);
  }
  if (it->is_number_float()) {
    const double d = it->get<double>();
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. 3.0
    // passes as kick 3, 3.5 does not.
    if (!(d >= 0 && d <= 1000) || d != std::floor(d)) return std::nullopt;
    return static_cast<int>(d);
  }
  return std::nullopt;
}

}  // namespace

// The Elo formula: the expected score comes from the rating gap, and k scales how far the real
// score moves the rating. With k = 32, a win between two players at 1500 has an expected score of
// 0.5 and gives 1516; a win at 1600 over 1200 was expected at about 0.91 and gives 1603.
int elo_after(int mine, int theirs, double score, int k) {
  const double expected = 1.0 / (1.0 + std::pow(10.0, (theirs - mine) / 400.0));
  return static_cast<int>(std::lround(mine + k * (score - expected)));
}

// The digest goes out in kick_start while the choices are open, and the seed and salt follow in
// kick_result, so a client can hash them and compare. Changing the text that is hashed breaks that
// comparison for clients.
std::string seed_commit(std::int64_t seed, const std::string& salt) {
  // "<seed>:<salt>" hashed in pieces: the same digest as of the joined text.
  char num[24];
  // The longest 64-bit number takes 20 characters with its sign, so the buffer of 24 is enough and
  // the error code need not be looked at.
  const auto end = std::to_chars(num, num + sizeof num, seed).ptr;
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  crypto_hash_sha256_update(&st, reinterpret_cast<const unsigned char*>(num), static_cast<std::size_t>(end - num));
  crypto_hash_sha256_update(&st, reinterpret_cast<const unsigned char*>(":"), 1);
  crypto_hash_sha256_update(&st, reinterpret_cast<const unsigned char*>(salt.data()), salt.size());
  unsigned char h[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&st, h);
  return to_hex(h, sizeof h);
}

// A match without a winner, such as an aborted one, gives JSON null, while a draw has a word of
// its own.
json winner_json(Winner w) {
  switch (w) {
    case Winner::A: return "A";
    case Winner::B: return "B";
    case Winner::Draw: return "draw";
    default: return nullptr;
  }
}

// ---------------------------------------------------------------- life

Match::Match(MatchState state, std::shared_ptr<Strand> strand, MatchHost& host)
    : id_(state.id),
      players_{state.seat[0].uid, state.seat[1].uid},
      st_(std::move(state)),
      strand_(std::move(strand)),
      timer_(strand_->make_timer()),
      host_(host) {
  // A match rebuilt from a record may already be over, so the flag is taken from the phase and
  // does not simply start as false.
  ended_.store(st_.phase == Phase::Ended, std::memory_order_release);
}

Match::~Match() = default;

// Posts a change to the match. The captured shared pointer keeps the match alive until the task
// has run, so the match must already be owned by a shared_ptr. An abandoned match skips the task,
// and host_.changed follows even when f returned early with an error.
template <class F>
void Match::on_strand(F&& f) {
  strand_->post([self = shared_from_this(), f = std::forward<F>(f)]() mutable {
    if (self->abandoned_) return;
    f(*self);
    self->host_.changed(*self);
  });
}

// Read access on the strand. Unlike on_strand it neither reports a change nor skips an abandoned
// match. The reference is to the live state, so fn should copy what it wants to keep.
void Match::inspect(std::function<void(const MatchState&)> fn) {
  strand_->post([self = shared_from_this(), fn = std::move(fn)] { fn(self->st_); });
}

// ---------------------------------------------------------------- sending

void Match::send(std::int64_t uid, json msg) {
  // Callers pass the uid of the other seat without first asking whether a person sits there; a uid
  // of 0 ends here.
  if (uid == 0) return;
  msg["serverNow"] = host_.now();
  // The message needs a string under "t": get_ref throws on any other type.
  metrics::message_out(msg["t"].get_ref<const std::string&>());
  // While the host holds messages, the finished text waits in held_ in the order of sending. Its
  // serverNow is the time of this call, not of the later delivery.
  if (host_.holds_messages()) {
    held_.emplace_back(uid, zp::dump_json(msg));
    return;
  }
  deliver(uid, zp::dump_json(msg));
}

void Match::deliver(std::int64_t uid, std::string text) {
  const int i = st_.seat_of(uid);
  // An error can go to someone without a seat here, for instance after a choice for the wrong
  // match. Such a uid has no entry in routes_, so the host gets the text without one.
  if (i < 0) return host_.deliver(uid, std::move(text));
  host_.deliver(uid, std::move(text), routes_[static_cast<std::size_t>(i)]);
}

// For text that is already complete: no serverNow is added here, so the caller must have put the
// time in, as the wire functions are given host_.now().
void Match::send_text(std::int64_t uid, std::string_view type, std::string text) {
  if (uid == 0) return;
  metrics::message_out(type);
  if (host_.holds_messages()) held_.emplace_back(uid, std::move(text));
  else deliver(uid, std::move(text));
}

// One message to both seats, the same to the byte (one clock reading); the last one
// takes the text itself, the other a copy.
void Match::send_both_text(std::string_view type, std::string text) {
  metrics::message_out(type);
  // With two people, seat 0 must get a copy, because moving the text there would leave nothing for
  // seat 1. With one person there is no second reader and the text is moved at once.
  const bool both = st_.seat[0].human() && st_.seat[1].human();
  for (const auto& s : st_.seat)
    if (s.human()) {
      std::string mine = both && &s == &st_.seat[0] ? text : std::move(text);
      if (host_.holds_messages()) held_.emplace_back(s.uid, std::move(mine));
      else deliver(s.uid, std::move(mine));
    }
}

void Match::send_error(std::int64_t uid, std::string_view code) {
  metrics::error_sent(code);
  send(uid, json{{"t", "error"}, {"code", code}});
}

// One message of a match, as seat A saw it, for the match's transcript.
bool Match::noting() const { return !host_.config().transcripts_dir.empty(); }

void Match::note(const json& msg) {
  if (!noting()) return;
  json line = msg;
  line["serverNow"] = host_.now();
  st_.transcript.push_back(zp::dump_json(line));
}

// ---------------------------------------------------------------- views

json Match::opponent_json(int i) const {
  const SeatState& o = st_.seat[static_cast<std::size_t>(1 - i)];
  if (!o.human()) return json{{"username", ""}, {"robot", true}, {"level", o.level}};
  // The kit is kept as JSON text, so it is parsed here to go out as a value and not as a quoted
  // string.
  return json{
      {"username", o.prof.username}, {"kit", zp::parse_json(o.prof.kit)}, {"elo", o.prof.elo}, {"robot", false}};
}

// The whole match as seat i may see it, for a player who reconnects. The other seat's choice is
// left out, and during Choose the seed shows up only as its digest, since either would give the
// kick away.
json Match::snapshot(int i, std::int64_t now) const {
  const auto& m = st_;
  const SeatState& me = m.seat[static_cast<std::size_t>(i)];
  const SeatState& other = m.seat[static_cast<std::size_t>(1 - i)];
  json kicks = json::array();
  for (const auto& k : m.so.kicks()) kicks.push_back(k);
  json s{{"serverNow", now},
         {"matchId", m.id},
         {"you", to_string(MatchState::side(i))},
         {"first", to_string(m.so.first())},
         {"opponent", opponent_json(i)},
         {"kind", m.kind},
         {"score", m.so.score()},
         {"kicks", kicks},
         {"kick", m.kick},
         {"opponentAway", other.human() && !other.connected},
         {"paused", m.paused}};
  if (m.last) s["lastResult"] = json{{"result", *m.last}};
  switch (m.phase) {
    case Phase::Coin: s["phase"] = "coin"; break;
    case Phase::Result: s["phase"] = "result"; break;
    case Phase::Ended:
      s["phase"] = "ended";
      s["winner"] = winner_json(m.winner);
      s["reason"] = m.reason;
      break;
    case Phase::Choose: {
      s["phase"] = "choose";
      // While paused, m.until is out of date, so the deadline is what was left counted from now:
      // with 4000 ms left it reads 104000 at time 100000 and 105000 a second later.
      s["deadline"] = m.paused ? now + m.paused_left : m.until;
      if (has_value(me.choice)) {
        json c;
        choice_to_json(c, me.choice);
        s["choice"] = c;
      }
      s["locked"] = me.locked;
      s["seedCommit"] = seed_commit(m.seed, m.salt);
      break;
    }
  }
  if (m.phase != Phase::Ended) s["role"] = to_string(m.role_of(i));
  return s;
}

// A robot seat has no connection to lose, so it does not count as away.
bool Match::anyone_away() const {
  for (auto& s : st_.seat)
    if (s.human() && !s.connected) return true;
  return false;
}

// ---------------------------------------------------------------- the clock

void Match::start() {
  on_strand([](Match& m) {
    auto& st = m.st_;
    for (int i = 0; i < 2; ++i) {
      const SeatState& s = st.seat[static_cast<std::size_t>(i)];
      if (!s.human()) continue;
      const json start{{"t", "match_start"},
                       {"matchId", st.id},
                       {"you", to_string(MatchState::side(i))},
                       {"first", to_string(st.so.first())},
                       {"opponent", m.opponent_json(i)},
                       {"kind", st.kind}};
      // The transcript follows seat A, so the message for seat B is not noted.
      if (i == 0) m.note(start);
      m.send(s.uid, start);
    }
    m.rearm();
  });
}

// Drops the match without playing it to an end. It posts directly instead of through on_strand,
// because that would report a change after match_lost. Tasks and timer calls that come later see
// abandoned_ and return.
void Match::abandon() {
  strand_->post([self = shared_from_this()] {
    if (self->abandoned_) return;
    self->abandoned_ = true;
    self->held_.clear();
    self->timer_->cancel();
    // exchange gives the flag's former value, so the host learns whether a running match was lost
    // or one that had already ended.
    const bool was_running = !self->ended_.exchange(true, std::memory_order_acq_rel);
    self->host_.match_lost(*self, was_running);
  });
}

// Arms the timer from the deadlines already in the state and sends nothing itself.
void Match::resume() {
  on_strand([](Match& m) { m.rearm(); });
}

// The next deadline of whatever phase the match is in, on the match's own timer.
void Match::rearm() {
  const auto& m = st_;
  // The largest value stands for "no deadline"; if nothing below lowers it, the timer is
  // cancelled.
  std::int64_t next = std::numeric_limits<std::int64_t>::max();
  if (m.phase != Phase::Ended)
    for (const auto& s : m.seat)
      if (s.human() && !s.connected) next = std::min(next, s.away_until);
  switch (m.phase) {
    case Phase::Coin:
    case Phase::Result: next = std::min(next, m.until); break;
    case Phase::Choose:
      // Late choices are taken for late_ms after the shown deadline: with until 10000 and late_ms
      // 500 the timer is set for 10500, the same sum that step checks. During a pause only the
      // absent player's grace counts.
      if (!m.paused) next = std::min<std::int64_t>(next, m.until + host_.config().late_ms);
      break;
    case Phase::Ended: {
      bool anyone = false;
      for (const auto& s : m.seat) anyone = anyone || (s.human() && !s.left);
      // A finished match waits for a rematch as long as one person has not left it.
      if (anyone) next = std::min(next, m.rematch_until);
      break;
    }
  }
  if (next == std::numeric_limits<std::int64_t>::max()) return timer_->cancel();
  // The timer holds a weak pointer, so a waiting deadline does not keep a released match alive.
  timer_->arm(next, [w = weak_from_this()] {
    auto self = w.lock();
    if (!self || self->abandoned_) return;
    self->step(self->host_.now());
    self->host_.changed(*self);
  });
}

// Acts on whatever is due at now. Each case compares the time again, so a call that comes early,
// or for another deadline, changes nothing and just arms the timer anew.
void Match::step(std::int64_t now) {
  auto& m = st_;
  const auto& cfg = host_.config();
  if (m.phase != Phase::Ended) {
    // Grace: a player away too long forfeits; with both away the match is called off.
    for (int i = 0; i < 2; ++i) {
      const SeatState& s = m.seat[static_cast<std::size_t>(i)];
      if (!s.human() || s.connected || now < s.away_until) continue;
      const SeatState& o = m.seat[static_cast<std::size_t>(1 - i)];
      // It is enough that the other is away at this moment, even with grace of their own left:
      // nobody is there to be given the win.
      if (o.human() && !o.connected) end_match(Winner::None, "aborted", now);
      else end_match(i == 0 ? Winner::B : Winner::A, "forfeit", now);
      return rearm();
    }
  }
  switch (m.phase) {
    case Phase::Coin:
    case Phase::Result:
      if (now >= m.until) open_kick(now);
      break;
    case Phase::Choose:
      if (!m.paused && now >= m.until + cfg.late_ms) {
        // Taken before resolve_kick, which may set m.until to the end of the result phase; the
        // delay would otherwise be measured from the wrong moment.
        const auto due = m.until + cfg.late_ms;
        resolve_kick(now);
        metrics::observe_kick_result(static_cast<double>(host_.now() - due) / 1000.0, true);
      }
      break;
    case Phase::Ended:
      // The rematch window has closed: whoever still waits for an answer is told so, and the host
      // lets the match go. The return skips rearm, which would arm the timer for a moment already
      // past.
      if (now >= m.rematch_until) {
        for (auto& s : m.seat)
          if (s.human() && s.rematch && !s.left) send_error(s.uid, "no_rematch");
        timer_->cancel();
        host_.match_gone(*this);
        return;
      }
      break;
  }
  rearm();
}

// Starts the choosing for kick m.kick: clears both seats, lets a robot choose, draws the seed and
// announces the kick.
void Match::open_kick(std::int64_t now) {
  auto& m = st_;
  const auto& cfg = host_.config();
  m.phase = Phase::Choose;
  m.until = now + cfg.choose_ms;
  // If someone is away as the kick opens, its clock does not start. The full choose_ms is kept in
  // paused_left and greet turns it into a deadline once everybody is back.
  m.paused = anyone_away();
  m.paused_left = cfg.choose_ms;
  for (int i = 0; i < 2; ++i) {
    SeatState& s = m.seat[static_cast<std::size_t>(i)];
    // Without this, the choice of the previous kick would still be held and could count again when
    // time runs out.
    s.choice = std::monostate{};
    s.locked = false;
    if (!s.human()) {
      // The robot's generator for this kick follows from its seed and the kick, so the
      // state above is all there is to a robot.
      Robot robot(parse_robot_level(s.level), s.robot_seed + 7919LL * m.kick, host_.table());
      // A robot is given the history of the seat it faces, not its own.
      const auto& facing = m.seat[static_cast<std::size_t>(1 - i)].history;
      if (m.role_of(i) == Role::Shooter) s.choice = robot.choose_shot(facing);
      else s.choice = robot.choose_keeper(facing);
      // A robot is locked from the start, so the kick resolves as soon as the person locks.
      s.locked = true;
    }
  }
  // A new seed for each kick, drawn after the robot has chosen. Until the kick is resolved it must
  // leave only as the digest, and the salt must stay back with it: 32 bits are few enough to find
  // a seed by trying them all.
  m.seed = static_cast<std::int64_t>(random_u32());
  m.salt = random_hex(32);
  const std::string commit = seed_commit(m.seed, m.salt);
  for (int i = 0; i < 2; ++i) {
    const auto role = to_string(m.role_of(i));
    // The check avoids building a message that note would throw away.
    if (i == 0 && noting())
      note(json{{"t", "kick_start"}, {"kick", m.kick}, {"role", role}, {"deadline", m.until}, {"seedCommit", commit}});
    send_text(m.seat[static_cast<std::size_t>(i)].uid, "kick_start",
              wire::kick_start(m.kick, role, m.until, commit, host_.now()));
  }
}

// Settles the kick from the two held choices and the seed. It is reached from choice when both
// seats are locked and from step when time is up. Both call rearm afterwards, since the timer is
// not touched here.
void Match::resolve_kick(std::int64_t now) {
  auto& m = st_;
  // Who shoots is read first, before the steps below move the match on to the next kick.
  const int si = MatchState::idx(m.shooter());
  const int ki = 1 - si;
  SeatState& sh = m.seat[static_cast<std::size_t>(si)];
  SeatState& kp = m.seat[static_cast<std::size_t>(ki)];
  // A held but unlocked choice still counts when time runs out: it is what the player meant.
  const ShotChoice shot = std::holds_alternative<ShotChoice>(sh.choice) ? std::get<ShotChoice>(sh.choice)
                                                                        : DEFAULT_SHOT;
  const KeeperChoice keep = std::holds_alternative<KeeperChoice>(kp.choice) ? std::get<KeeperChoice>(kp.choice)
                                                                            : DEFAULT_KEEPER;
  const ShotResult r = Resolve::resolve_shot(shot, keep, m.seed, host_.table());
  const bool goal = r.outcome == Outcome::Goal;
  // Has to come before the messages and the is_finished check, which read the score and the kicks
  // with this one included.
  m.so.record_kick(goal);
  m.last = r;
  sh.history.push_back(HistoryEntry{Role::Shooter, shot, std::nullopt});
  kp.history.push_back(HistoryEntry{Role::Keeper, std::nullopt, keep});
  sh.tally.shots += 1;
  sh.tally.goals += goal ? 1 : 0;
  // Counts where the shot was aimed, whatever came of it, so saved and missed shots are in the
  // zones too.
  sh.tally.zones[static_cast<std::size_t>(zone_index(shot))] += 1;
  kp.tally.keeps += 1;
  kp.tally.saves += is_save(r.outcome) ? 1 : 0;

  // The seed and salt behind the commitment, and both choices: anyone can re-resolve it.
  if (noting()) {
    json kicks = json::array();
    for (const auto& k : m.so.kicks()) kicks.push_back(k);
    json msg{{"t", "kick_result"}, {"kick", m.kick}, {"result", r},   {"score", m.so.score()},
             {"kicks", kicks},     {"seed", m.seed}, {"salt", m.salt}};
    msg["shot"] = shot;
    msg["keeper"] = keep;
    note(msg);
  }
  send_both_text("kick_result",
                 wire::kick_result(m.kick, r, m.so.score(), m.so.kicks(), m.seed, m.salt, shot, keep, host_.now()));
  // The messages above carry the number of the kick just played. From here m.kick names the next
  // one, so a choice that still arrives for the old number is answered with too_late.
  m.kick += 1;
  if (m.so.is_finished()) return end_match(m.so.winner(), "normal", now);
  m.phase = Phase::Result;
  m.until = now + host_.config().result_ms;
}

// Closes the match for each kind of ending and opens the rematch window. The closing message is
// not sent from here: the host gets it together with the uids it is for, the tallies and the
// transcript.
void Match::end_match(Winner w, std::string reason, std::int64_t now) {
  auto& m = st_;
  m.phase = Phase::Ended;
  m.winner = w;
  m.reason = std::move(reason);
  m.rematch_until = now + host_.config().rematch_ms;
  m.paused = false;
  ended_.store(true, std::memory_order_release);
  json msg{{"t", "match_end"}, {"winner", winner_json(w)}, {"score", m.so.score()}, {"reason", m.reason}};
  note(msg);
  std::vector<std::int64_t> to;
  for (auto& s : m.seat)
    if (s.human()) to.push_back(s.uid);
  std::vector<MatchTally> tallies;
  // A match that was called off yields no tallies and leaves the ratings alone.
  if (m.reason != "aborted") tallies = tally_end(w);
  host_.match_ended(*this, std::move(tallies), std::move(msg), std::move(to), std::move(m.transcript));
  // A vector that was moved from has no promised content; clearing it makes sure that a later step
  // record does not carry the transcript again.
  m.transcript.clear();
}

// Completes the tally of each person and, in a quick match between two people, moves their
// ratings.
std::vector<MatchTally> Match::tally_end(Winner w) {
  auto& m = st_;
  const bool rated = m.kind == "quick" && m.seat[0].human() && m.seat[1].human();
  std::vector<MatchTally> tallies;
  for (int i = 0; i < 2; ++i) {
    SeatState& s = m.seat[static_cast<std::size_t>(i)];
    if (!s.human()) continue;
    const Side me = MatchState::side(i);
    // Stays false for both after a draw, so the rating score below has to look at the winner for
    // its 0.5.
    s.tally.won = (w == Winner::A && me == Side::A) || (w == Winner::B && me == Side::B);
    if (rated) {
      const double score = w == Winner::Draw ? 0.5 : (s.tally.won ? 1.0 : 0.0);
      s.tally.elo_delta = elo_after(s.prof.elo, m.seat[static_cast<std::size_t>(1 - i)].prof.elo, score,
                                    host_.config().elo_k) -
                          s.prof.elo;
    }
    tallies.push_back(s.tally);
  }
  // The ratings change only once both deltas are known. With 1500 against 1500 and k = 32 the
  // winner gains 16 and the loser drops 16; had seat 0 been raised to 1516 first, the loser would
  // drop only 15.
  for (auto& s : m.seat)
    if (s.human()) s.prof.elo += s.tally.elo_delta;
  return tallies;
}

// ---------------------------------------------------------------- requests

namespace {

// A field present but unreadable or out of range is bad; an absent one stays absent.
template <class T>
void read_field(const json& msg, const char* key, ChoiceMsg::Field& field, T& value) {
  const auto v = msg.find(key);
  if (v == msg.end()) return;
  // Marked bad first and ok only at the end, so a failed conversion, which throws, and a value out
  // of range both leave it bad. The value itself then means nothing.
  field = ChoiceMsg::Field::bad;
  try {
    value = v->get<T>();
    if (in_range(value)) field = ChoiceMsg::Field::ok;
  } catch (const std::exception&) {
  }
}

}  // namespace

// Keeps what it found wrong in the fields and leaves the answer to choice, as the player's role
// and the phase are known there.
ChoiceMsg ChoiceMsg::read(const json& msg) {
  ChoiceMsg c;
  c.kick = kick_number(msg);
  read_field(msg, "shot", c.shot, c.shot_value);
  read_field(msg, "keeper", c.keeper, c.keeper_value);
  return c;
}

namespace {

// The same limits as for parsed JSON, so a kick number is judged alike whichever reader the
// message comes through.
std::optional<int> kick_number(const inbound::Value* v) {
  if (!v) return std::nullopt;
  if (v->kind == inbound::Value::Kind::integer) {
    if (v->integer < 0 || v->integer > 1000) return std::nullopt;
    return static_cast<int>(v->integer);
  }
  if (v->kind == inbound::Value::Kind::real) {
    const double d = v->real;
    if (!(d >= 0 && d <= 1000) || d != std::floor(d)) return std::nullopt;
    return static_cast<int>(d);
  }
  return std::nullopt;
}

}  // namespace

// As the parsed-object reading above: a field present but unreadable is bad.
ChoiceMsg ChoiceMsg::read(const inbound::Message& msg) {
  using Kind = inbound::Value::Kind;
  ChoiceMsg c;
  c.kick = kick_number(msg.find("kick"));
  if (const auto* v = msg.find("shot")) {
    c.shot = Field::bad;
    const auto* x = msg.find(*v, "aimX");
    const auto* y = msg.find(*v, "aimY");
    const auto* p = msg.find(*v, "power");
    const auto* k = msg.find(*v, "curve");
    // All four numbers are required; a shot that lacks one is bad and is not filled up with
    // defaults.
    if (x && y && p && k && x->is_number() && y->is_number() && p->is_number() && k->is_number()) {
      c.shot_value = ShotChoice{x->number(), y->number(), p->number(), k->number()};
      if (in_range(c.shot_value)) c.shot = Field::ok;
    }
  }
  if (const auto* v = msg.find("keeper")) {
    c.keeper = Field::bad;
    const auto* z = msg.find(*v, "zone");
    const auto* i = msg.find(*v, "intensity");
    if (z && i && z->kind == Kind::string && i->is_number()) {
      c.keeper_value = KeeperChoice{std::string(z->string), i->number()};
      if (in_range(c.keeper_value)) c.keeper = Field::ok;
    }
  }
  return c;
}

// Has two uses: with lock_it false it stores the choice in the message, with lock_it true it locks
// the one stored before and ignores the message's shot and keeper. A stored choice can be replaced
// until it is locked.
void Match::choice(std::int64_t uid, ChoiceMsg msg, bool lock_it, std::int64_t now, double t0) {
  on_strand([uid, msg = std::move(msg), lock_it, now, t0](Match& self) mutable {
    auto& m = self.st_;
    const int i = m.seat_of(uid);
    if (i < 0 || m.phase == Phase::Ended) return self.send_error(uid, "invalid");
    const auto kick = msg.kick;
    if (!kick) return self.send_error(uid, "invalid");
    if (*kick < m.kick || (*kick == m.kick && m.phase == Phase::Result)) return self.send_error(uid, "too_late");
    if (*kick > m.kick || m.phase != Phase::Choose) return self.send_error(uid, "invalid");
    SeatState& me = m.seat[static_cast<std::size_t>(i)];
    if (me.locked) return self.send_error(uid, "locked");
    // now is the caller's time, not the time this task runs, so waiting in the queue does not make
    // a choice late. With until 10000 and late_ms 500, 10500 still passes and 10501 does not.
    if (!m.paused && now > m.until + self.host_.config().late_ms) return self.send_error(uid, "too_late");
    if (!lock_it) {
      // Only the field of the player's role, readable and in range.
      const bool shooter = m.role_of(i) == Role::Shooter;
      const auto mine = shooter ? msg.shot : msg.keeper;
      const auto wrong = shooter ? msg.keeper : msg.shot;
      // A shooter who sends a keeper field as well is refused, even when the shot itself is fine,
      // and likewise the other way round.
      if (mine != ChoiceMsg::Field::ok || wrong != ChoiceMsg::Field::absent) return self.send_error(uid, "invalid");
      if (shooter) me.choice = msg.shot_value;
      else me.choice = std::move(msg.keeper_value);
      self.quiet_ = true;
      return;
    }
    // A lock needs something to hold; the defaults are for time running out.
    if (!has_value(me.choice)) return self.send_error(uid, "invalid");
    me.locked = true;
    // The second lock settles the kick at once instead of waiting for the deadline. This also
    // works during a pause, when the absent player had locked before dropping.
    if (m.seat[0].locked && m.seat[1].locked) {
      self.resolve_kick(self.host_.now());
      metrics::observe_kick_result(metrics::steady_seconds() - t0);
      self.rearm();
    }
  });
}

// Starts a new match once both sides want it. The first person to ask waits while the other gets
// an offer; a robot needs no asking, so against one the new match starts directly.
void Match::rematch(std::int64_t uid) {
  on_strand([uid](Match& self) {
    auto& m = self.st_;
    const int i = m.seat_of(uid);
    const auto now = self.host_.now();
    // These refusals share one code, so the client learns that there is no rematch but not why.
    if (i < 0 || m.phase != Phase::Ended || now >= m.rematch_until || m.reason == "aborted")
      return self.send_error(uid, "no_rematch");
    SeatState& me = m.seat[static_cast<std::size_t>(i)];
    SeatState& other = m.seat[static_cast<std::size_t>(1 - i)];
    if (me.left || other.left || (other.human() && !self.host_.online(other.uid)))
      return self.send_error(uid, "no_rematch");
    me.rematch = true;
    if (other.human() && !other.rematch) {
      self.send(uid, json{{"t", "rematch_waiting"}});
      self.send(other.uid, json{{"t", "rematch_offer"}, {"expiresAt", m.rematch_until}});
      return;
    }
    std::array<SeatState, 2> seats;
    for (int s = 0; s < 2; ++s) {
      const SeatState& old = m.seat[static_cast<std::size_t>(s)];
      SeatState& fresh = seats[static_cast<std::size_t>(s)];
      // Only the player, profile and level are carried over. Connection, grace, history and tally
      // begin afresh, and the old robot seed is not taken along.
      fresh.uid = old.uid;
      fresh.prof = old.prof;
      fresh.level = old.level;
    }
    // Nobody is left to rematch with this one: it goes, and the new match takes its players.
    for (auto& s : m.seat) s.left = true;
    self.timer_->cancel();
    self.host_.rematch(self, m.kind, std::move(seats));
  });
}

void Match::leave(std::int64_t uid) {
  on_strand([uid](Match& self) {
    const int i = self.st_.seat_of(uid);
    if (i < 0) return;
    // Has to come before leave_ended, which does nothing unless the phase is Ended. The win goes
    // to the other seat.
    if (self.st_.phase != Phase::Ended) self.end_match(i == 0 ? Winner::B : Winner::A, "forfeit", self.host_.now());
    self.leave_ended(uid);
    self.rearm();
  });
}

void Match::forfeit(std::int64_t uid) { leave(uid); }

// A match still running is left as it is, unlike with leave, which forfeits it.
void Match::moved_on(std::int64_t uid) {
  on_strand([uid](Match& self) {
    if (self.st_.phase == Phase::Ended) self.leave_ended(uid);
  });
}

// A player who moves on from a finished match: the rematch is off for the other.
void Match::leave_ended(std::int64_t uid) {
  auto& m = st_;
  const int i = m.seat_of(uid);
  if (i < 0 || m.phase != Phase::Ended) return;
  SeatState& me = m.seat[static_cast<std::size_t>(i)];
  // A second call stops here, so the host hears of each player's leaving once.
  if (me.left) return;
  me.left = true;
  me.rematch = false;
  for (auto& s : m.seat)
    if (s.uid != uid && s.human() && s.rematch) {
      s.rematch = false;
      send_error(s.uid, "no_rematch");
    }
  bool anyone = false;
  for (auto& s : m.seat) anyone = anyone || (s.human() && !s.left);
  // With no person left there is nobody to wait for until rematch_until, and the host is told the
  // same in the last argument.
  if (!anyone) timer_->cancel();
  host_.player_left(*this, uid, !anyone);
}

void Match::chat(std::int64_t uid, std::string phrase) {
  on_strand([uid, phrase = std::move(phrase)](Match& self) {
    auto& m = self.st_;
    const int i = m.seat_of(uid);
    if (i < 0) return;
    SeatState& me = m.seat[static_cast<std::size_t>(i)];
    const SeatState& other = m.seat[static_cast<std::size_t>(1 - i)];
    const auto now = self.host_.now();
    // A phrase sent too soon is dropped without an error. The gap runs from the last phrase passed
    // on: with a gap of 2000 and the last at 10000, one at 11999 is dropped and one at 12000 goes
    // out. Dropped ones do not extend the wait.
    if (!other.human() || other.left || now - me.last_chat < self.host_.config().chat_gap_ms) return;
    me.last_chat = now;
    self.send(other.uid, json{{"t", "chat"}, {"id", phrase}});
  });
}

// Takes a player's new connection into the match. For a running match, the hello gets a snapshot
// under "resume"; without a seat, or after the end, it goes back to done unchanged.
void Match::greet(std::int64_t uid, std::uint64_t gen, json hello, std::function<void(json)> done) {
  on_strand([uid, gen, hello = std::move(hello), done = std::move(done)](Match& self) mutable {
    auto& m = self.st_;
    const int i = m.seat_of(uid);
    if (i < 0) return done(std::move(hello));
    SeatState& me = m.seat[static_cast<std::size_t>(i)];
    // Keeps the newest connection number, by which drop recognizes a disconnect that belongs to an
    // older connection.
    me.greeted_gen = std::max(me.greeted_gen, gen);
    if (m.phase == Phase::Ended) {
      // The end went to the old connection; a greeting without resume says it is over.
      self.leave_ended(uid);
      return done(std::move(hello));
    }
    const auto now = self.host_.now();
    const bool was_away = !me.connected;
    // Grace is one budget for the whole match and is not refilled: of 30000 ms, an absence of
    // 12000 leaves 18000 for the next one.
    if (was_away) me.grace_left = std::max<std::int64_t>(0, me.grace_left - (now - me.away_since));
    me.connected = true;
    // The clock goes on only when nobody is away any more; the first of two to come back still
    // finds the match paused.
    if (was_away && m.paused && !self.anyone_away()) {
      m.paused = false;
      if (m.phase == Phase::Choose)
        m.until = now + std::max<std::int64_t>(m.paused_left, self.host_.config().resume_min_ms);
    }
    hello["resume"] = self.snapshot(i, now);
    // The greeting goes out before anything the match sends after this point.
    done(std::move(hello));
    // A player who greets again without having been away changes nothing for the other, so no
    // message goes out.
    if (was_away) {
      json back{{"t", "opponent_back"}};
      if (m.phase == Phase::Choose && !m.paused) back["deadline"] = m.until;
      self.send(m.seat[static_cast<std::size_t>(1 - i)].uid, back);
    }
    self.rearm();
  });
}

// Marks a player as away and pauses the match. If they do not greet again before away_until, step
// ends the match.
void Match::drop(std::int64_t uid, std::uint64_t gen) {
  on_strand([uid, gen](Match& self) {
    auto& m = self.st_;
    const int i = m.seat_of(uid);
    if (i < 0) return;
    SeatState& me = m.seat[static_cast<std::size_t>(i)];
    // If the player has already greeted as number 5, the late drop of connection 4 must not mark
    // them as away.
    if (me.greeted_gen > gen) return;  // a drop handled after the player's next greeting
    if (m.phase == Phase::Ended) return self.leave_ended(uid);
    // A repeated drop would otherwise set away_since anew and lengthen the grace.
    if (!me.connected) return;
    const auto now = self.host_.now();
    me.connected = false;
    me.away_since = now;
    me.away_until = now + me.grace_left;
    // Only the drop that begins the pause saves the time left. When the second player drops too,
    // m.until is already out of date and would overwrite the right value.
    if (m.phase == Phase::Choose && !m.paused) m.paused_left = std::max<std::int64_t>(0, m.until - now);
    m.paused = true;
    self.send(m.seat[static_cast<std::size_t>(1 - i)].uid, json{{"t", "opponent_away"}, {"graceMs", me.grace_left}});
    self.rearm();
  });
}

}  // namespace zp::server

// ---------------------------------------------------------------- the record

namespace zp::server {

namespace {

// These words are stored in the records and read back by phase_from, so changing one makes older
// records unreadable.
const char* phase_name(Phase p) {
  switch (p) {
    case Phase::Coin: return "coin";
    case Phase::Choose: return "choose";
    case Phase::Result: return "result";
    case Phase::Ended: return "ended";
  }
  return "coin";
}

// An unknown word throws, so a damaged record is refused instead of starting again from the coin.
Phase phase_from(const std::string& s) {
  if (s == "choose") return Phase::Choose;
  if (s == "result") return Phase::Result;
  if (s == "ended") return Phase::Ended;
  if (s == "coin") return Phase::Coin;
  throw std::invalid_argument("unknown match phase " + s);
}

json tally_json(const MatchTally& t) {
  return json{{"user", t.user_id}, {"won", t.won},     {"quick", t.quick}, {"shots", t.shots},       {"goals", t.goals},
              {"keeps", t.keeps},  {"saves", t.saves}, {"zones", t.zones}, {"eloDelta", t.elo_delta}};
}

// at() throws on a missing key, so a field added here makes records written without it fail to
// load.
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
  t.elo_delta = j.at("eloDelta").get<int>();
  return t;
}

// What a seat is from the match's start on: written once.
json seat_fixed_json(const SeatState& s) {
  return json{{"uid", s.uid},
              {"profile", {{"username", s.prof.username}, {"elo", s.prof.elo}, {"kit", zp::parse_json(s.prof.kit)}}},
              {"level", s.level},
              {"robotSeed", s.robot_seed}};
}

// What a step may change. The history only feeds a robot's choices: without a robot
// nobody reads it, so it does not ride along.
json seat_step_json(const SeatState& s, bool with_history) {
  json choice;
  choice_to_json(choice, s.choice);
  json j{{"connected", s.connected},  {"greetedGen", s.greeted_gen}, {"awaySince", s.away_since},
         {"awayUntil", s.away_until}, {"graceLeft", s.grace_left},   {"choice", choice},
         {"locked", s.locked},        {"rematch", s.rematch},        {"left", s.left},
         {"lastChat", s.last_chat},   {"tally", tally_json(s.tally)}};
  if (with_history) j["history"] = s.history;
  return j;
}

// A robot in either seat is enough to store both histories, since the robot reads that of the seat
// it faces.
bool has_robot(const MatchState& m) { return !m.seat[0].human() || !m.seat[1].human(); }

// Expects the fixed and the changing fields already merged into one object. The history may be
// missing, as the step record leaves it out in matches without a robot.
SeatState seat_from(const json& j) {
  SeatState s;
  s.uid = j.at("uid").get<std::int64_t>();
  const auto& p = j.at("profile");
  s.prof.username = p.at("username").get<std::string>();
  s.prof.elo = p.at("elo").get<int>();
  s.prof.kit = zp::dump_json(p.at("kit"));
  s.level = j.at("level").get<std::string>();
  s.robot_seed = j.at("robotSeed").get<std::int64_t>();
  s.connected = j.at("connected").get<bool>();
  s.greeted_gen = j.at("greetedGen").get<std::uint64_t>();
  s.away_since = j.at("awaySince").get<std::int64_t>();
  s.away_until = j.at("awayUntil").get<std::int64_t>();
  s.grace_left = j.at("graceLeft").get<std::int64_t>();
  s.choice = choice_from_json(j.at("choice"));
  s.locked = j.at("locked").get<bool>();
  s.rematch = j.at("rematch").get<bool>();
  s.left = j.at("left").get<bool>();
  s.last_chat = j.at("lastChat").get<std::int64_t>();
  if (auto h = j.find("history"); h != j.end()) s.history = h->get<std::vector<HistoryEntry>>();
  s.tally = tally_from(j.at("tally"));
  return s;
}

}  // namespace

// The half of the record that is written once. It needs a step record beside it, and
// match_state_from_json joins the two.
json match_fixed_to_json(const MatchState& m) {
  return json{{"v", 1},
              {"id", m.id},
              {"kind", m.kind},
              {"seats", json::array({seat_fixed_json(m.seat[0]), seat_fixed_json(m.seat[1])})},
              {"first", to_string(m.so.first())},
              {"fixedKicks", m.so.fixed_kicks()}};
}

json match_step_to_json(const MatchState& m) {
  json kicks = json::array();
  // Whether each kick scored is enough to rebuild the shoot-out; the score is not stored.
  for (const auto& k : m.so.kicks()) kicks.push_back(k.scored);
  const bool history = has_robot(m);
  json j{{"v", 1},
         {"seats", json::array({seat_step_json(m.seat[0], history), seat_step_json(m.seat[1], history)})},
         {"goals", kicks},
         {"kick", m.kick},
         {"phase", phase_name(m.phase)},
         {"until", m.until},
         {"paused", m.paused},
         {"pausedLeft", m.paused_left},
         {"seed", m.seed},
         {"salt", m.salt},
         {"winner", to_string(m.winner)},
         {"reason", m.reason},
         {"rematchUntil", m.rematch_until}};
  if (!m.transcript.empty()) j["transcript"] = m.transcript;
  if (m.last) j["last"] = *m.last;
  return j;
}

// The whole match in one object, in the form the single-argument reader takes. Unlike the step
// record, it includes the histories and the transcript even when they are not needed or empty.
json match_state_to_json(const MatchState& m) {
  json j = match_step_to_json(m);
  json fixed = match_fixed_to_json(m);
  for (std::size_t i = 0; i < 2; ++i) {
    j["seats"][i].update(fixed["seats"][i]);
    j["seats"][i]["history"] = m.seat[i].history;
  }
  // The seats were merged one by one above. Left in, this key would make update replace them with
  // the fixed halves alone.
  fixed.erase("seats");
  j.update(fixed);
  j["transcript"] = m.transcript;
  return j;
}

MatchState match_state_from_json(const json& fixed, const json& step) {
  if (!fixed.is_object() || !step.is_object()) throw std::invalid_argument("a match record is an object");
  json j = step;
  const auto& fs = fixed.at("seats");
  auto& ss = j.at("seats");
  if (!fs.is_array() || fs.size() != 2 || !ss.is_array() || ss.size() != 2)
    throw std::invalid_argument("a match has two seats");
  // The same merge as in match_state_to_json, seat by seat, so that each seat again holds both
  // halves before seat_from reads it.
  for (std::size_t i = 0; i < 2; ++i) ss[i].update(fs[i]);
  for (const char* k : {"v", "id", "kind", "first", "fixedKicks"}) j[k] = fixed.at(k);
  return match_state_from_json(j);
}

// Builds the state or throws: the keys are read with at(), and only the transcript, the last
// result and a seat's history may be absent. The result has no timer running.
MatchState match_state_from_json(const json& j) {
  if (j.at("v").get<int>() != 1) throw std::invalid_argument("unknown match record version");
  MatchState m;
  m.id = j.at("id").get<std::string>();
  m.kind = j.at("kind").get<std::string>();
  const auto& seats = j.at("seats");
  if (!seats.is_array() || seats.size() != 2) throw std::invalid_argument("a match has two seats");
  m.seat = {seat_from(seats[0]), seat_from(seats[1])};
  const auto first = parse_side(j.at("first").get<std::string>());
  if (!first) throw std::invalid_argument("bad first side");
  m.so = Shootout(*first, j.at("fixedKicks").get<int>());
  // The shoot-out is its kicks: replayed, it reaches the same score and winner.
  for (const auto& g : j.at("goals")) m.so.record_kick(g.get<bool>());
  m.kick = j.at("kick").get<int>();
  m.phase = phase_from(j.at("phase").get<std::string>());
  m.until = j.at("until").get<std::int64_t>();
  m.paused = j.at("paused").get<bool>();
  m.paused_left = j.at("pausedLeft").get<std::int64_t>();
  m.seed = j.at("seed").get<std::int64_t>();
  m.salt = j.at("salt").get<std::string>();
  if (auto t = j.find("transcript"); t != j.end()) m.transcript = t->get<std::vector<std::string>>();
  const auto w = j.at("winner").get<std::string>();
  // Both an empty and an unknown word come out as None instead of throwing.
  m.winner = w.empty() ? Winner::None : parse_winner(w).value_or(Winner::None);
  m.reason = j.at("reason").get<std::string>();
  m.rematch_until = j.at("rematchUntil").get<std::int64_t>();
  if (auto l = j.find("last"); l != j.end()) m.last = l->get<ShotResult>();
  return m;
}

}  // namespace zp::server
