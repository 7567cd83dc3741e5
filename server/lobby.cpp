#include "lobby.hpp"

#include "hub.hpp"
#include "log.hpp"
#include "metrics.hpp"
#include "rules.hpp"
#include "rate_limiter.hpp"
#include "store.hpp"

#include "ai/robot.hpp"
#include "core/balance.hpp"
#include "core/resolve.hpp"
#include "core/shootout.hpp"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zp::server {

using nlohmann::json;

int elo_after(int mine, int theirs, double score, int k) {
  const double expected = 1.0 / (1.0 + std::pow(10.0, (theirs - mine) / 400.0));
  return static_cast<int>(std::lround(mine + k * (score - expected)));
}

namespace {

constexpr std::string_view kRoomAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
constexpr std::size_t kRoomCodeLength = 6;
constexpr std::array<std::string_view, 8> kPhrases = {"nice_save", "lucky", "gg", "see_corner",
                                                      "wow", "oops", "again", "hi"};
// Shots aimed inside this half-width count as "center"; above this height as "high".
constexpr double kCenterHalfWidth = 1.22;
constexpr double kHighFrom = 1.22;

const ShotChoice kDefaultShot{0.0, 0.6, 0.2, 0.0};
const KeeperChoice kDefaultKeeper{"stay", 0.0};

std::string random_hex(std::size_t bytes) {
  std::vector<unsigned char> b(bytes);
  randombytes_buf(b.data(), b.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : b) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string to_hex(const unsigned char* b, std::size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 15];
  }
  return out;
}

// What kick_start commits to: SHA-256 of "<seed>:<salt>", revealed in kick_result.
std::string seed_commit(std::int64_t seed, const std::string& salt) {
  const std::string text = std::to_string(seed) + ":" + salt;
  unsigned char h[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(h, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return to_hex(h, sizeof h);
}

std::string random_code() {
  std::string code;
  for (std::size_t i = 0; i < kRoomCodeLength; ++i)
    code += kRoomAlphabet[randombytes_uniform(static_cast<std::uint32_t>(kRoomAlphabet.size()))];
  return code;
}

// Room codes are read in any letter case; nullopt when it cannot be one.
std::optional<std::string> normalise_code(const json& v) {
  if (!v.is_string()) return std::nullopt;
  std::string c = v.get<std::string>();
  if (c.size() != kRoomCodeLength) return std::nullopt;
  for (char& ch : c) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (kRoomAlphabet.find(ch) == std::string_view::npos) return std::nullopt;
  }
  return c;
}

std::string_view level_for(int elo) {
  if (elo < 1000) return "easy";
  if (elo < 1300) return "medium";
  return "hard";
}

int zone_index(const ShotChoice& s) {
  const int x = s.aimX < -kCenterHalfWidth ? 0 : (s.aimX > kCenterHalfWidth ? 2 : 1);
  return x * 2 + (s.aimY >= kHighFrom ? 1 : 0);
}

std::optional<int> kick_number(const json& msg) {
  auto it = msg.find("kick");
  if (it == msg.end()) return std::nullopt;
  if (it->is_number_integer()) {
    const auto v = it->get<std::int64_t>();
    if (v < 0 || v > 1000) return std::nullopt;
    return static_cast<int>(v);
  }
  if (it->is_number_float()) {
    const double d = it->get<double>();
    if (!(d >= 0 && d <= 1000) || d != std::floor(d)) return std::nullopt;
    return static_cast<int>(d);
  }
  return std::nullopt;
}

struct Profile {
  std::string username;
  int elo = 1000;
  json kit = nullptr;
};

enum class Phase { Coin, Choose, Result, Ended };

struct Seat {
  std::int64_t uid = 0;  // 0: the server's robot
  Profile prof;
  std::optional<Robot> robot;
  std::string level;
  bool connected = true;
  std::int64_t away_since = 0;
  std::int64_t away_until = 0;
  std::int64_t grace_left = 0;  // spent across the drops of one match, never refilled
  Choice choice;
  bool locked = false;
  bool rematch = false;
  bool left = false;  // gone after the end: no rematch with this seat
  std::int64_t last_chat = 0;
  std::vector<HistoryEntry> history;  // this seat's own choices, for the robot facing it
  MatchTally tally;
  bool human() const { return uid != 0; }
};

struct Match {
  std::string id;
  std::string kind;
  std::array<Seat, 2> seat;
  Shootout so;
  int kick = 0;
  Phase phase = Phase::Coin;
  std::int64_t until = 0;  // end of the coin, of choosing (the deadline) or of the playback
  bool paused = false;
  std::int64_t paused_left = 0;
  std::optional<ShotResult> last;
  // The kick's seed, drawn when the kick opens and committed to in kick_start.
  std::int64_t seed = 0;
  std::string salt;
  std::vector<std::string> transcript;  // kept when the server keeps transcripts
  Winner winner = Winner::None;
  std::string reason;
  std::int64_t rematch_until = 0;

  explicit Match(Side first) : so(first) {}
  static int idx(Side s) { return s == Side::A ? 0 : 1; }
  static Side side(int i) { return i == 0 ? Side::A : Side::B; }
  Side shooter() const { return so.next_shooter().value_or(Side::A); }
  Role role_of(int i) const { return side(i) == shooter() ? Role::Shooter : Role::Keeper; }
};

struct Room {
  std::string code;
  std::int64_t host = 0;
  bool host_connected = true;
  std::int64_t host_away_since = 0;
  std::int64_t expires = 0;
  std::int64_t reserved_for = 0;  // a friend challenge: only this player may join
  std::int64_t joiner = 0;        // waiting for an away host
};

struct QueueEntry {
  std::int64_t uid = 0;
  std::int64_t since = 0;
  std::string offered;  // the robot level offered, once offered
};

json winner_json(Winner w) {
  switch (w) {
    case Winner::A: return "A";
    case Winner::B: return "B";
    case Winner::Draw: return "draw";
    default: return nullptr;
  }
}

}  // namespace

struct Lobby::Impl {
  Hub& hub;
  Store& store;
  BalanceTable table;
  LobbyConfig cfg;

  mutable std::mutex mu;
  std::unordered_map<std::int64_t, Profile> profiles;
  std::unordered_map<std::int64_t, std::uint64_t> greeted_gen;  // connection each player was greeted on
  std::unordered_map<std::int64_t, int> unwritten;  // match records of the player not yet committed
  std::unordered_map<std::int64_t, std::shared_ptr<Match>> match_of;
  std::unordered_map<std::string, std::shared_ptr<Match>> matches;
  std::vector<QueueEntry> queue;
  std::map<std::string, Room> rooms;
  std::unordered_map<std::int64_t, std::string> room_of_host;
  std::unordered_map<std::int64_t, std::string> room_of_joiner;
  std::unordered_map<std::string, std::int64_t> expired;  // code -> when to forget it
  std::unordered_map<std::string, std::int64_t> filled;   // the same for rooms whose match began
  std::size_t finished = 0;
  // Database work gathered under the lock and handed to the database executor after it.
  std::vector<std::function<void()>> pending_jobs;
  RateLimiter join_fail_account;
  RateLimiter join_fail_ip;

  std::mutex tick_mu;
  std::condition_variable tick_cv;
  bool stopping = false;
  std::thread ticker;

  Impl(Hub& h, Store& s, const BalanceTable& b, LobbyConfig c)
      : hub(h),
        store(s),
        table(b),
        cfg(std::move(c)),
        join_fail_account(cfg.room_join_fails_per_account_per_min),
        join_fail_ip(cfg.room_join_fails_per_ip_per_min) {}

  // ---- sending -------------------------------------------------------------

  void send(std::int64_t uid, json msg) {
    if (uid == 0) return;
    auto conn = hub.find(uid);
    if (!conn) return;
    msg["serverNow"] = now_ms();
    metrics::message_out(msg["t"].get_ref<const std::string&>());
    conn->send_text(msg.dump());
  }
  // One message to both seats, the same to the byte (one clock reading).
  void send_both(const Match& m, json msg) {
    msg["serverNow"] = now_ms();
    metrics::message_out(msg["t"].get_ref<const std::string&>());
    const std::string text = msg.dump();
    for (const auto& s : m.seat)
      if (s.human())
        if (auto conn = hub.find(s.uid)) conn->send_text(text);
  }
  void send_error(std::int64_t uid, std::string_view code) {
    metrics::error_sent(code);
    send(uid, json{{"t", "error"}, {"code", code}});
  }
  void send_room_error(std::int64_t uid, std::string_view code) {
    metrics::error_sent(code);
    send(uid, json{{"t", "room_error"}, {"code", code}});
  }

  // Hands gathered database work to the executor; call without holding `mu`.
  void flush() {
    std::vector<std::function<void()>> work;
    {
      std::lock_guard lock(mu);
      work.swap(pending_jobs);
    }
    for (auto& job : work) hub.run_blocking(std::move(job));
  }

  // One message of a match, as seat A saw it, for the match's transcript.
  void note(Match& m, const json& msg) {
    if (cfg.transcripts_dir.empty()) return;
    json line = msg;
    line["serverNow"] = now_ms();
    m.transcript.push_back(line.dump());
  }

  // ---- profiles ------------------------------------------------------------

  // The sender's profile, as the greeting and later account changes left it.
  const Profile* profile_of(std::int64_t uid) const {
    auto it = profiles.find(uid);
    return it == profiles.end() ? nullptr : &it->second;
  }

  // ---- state queries (under the lock) ---------------------------------------

  bool in_running_match(std::int64_t uid) const {
    auto it = match_of.find(uid);
    return it != match_of.end() && it->second->phase != Phase::Ended;
  }
  bool queued(std::int64_t uid) const {
    return std::any_of(queue.begin(), queue.end(), [&](const QueueEntry& e) { return e.uid == uid; });
  }
  bool busy_for_challenge(std::int64_t uid) const {
    return in_running_match(uid) || queued(uid) || room_of_host.count(uid) || room_of_joiner.count(uid);
  }

  void leave_queue(std::int64_t uid) {
    std::erase_if(queue, [&](const QueueEntry& e) { return e.uid == uid; });
  }

  void close_room(const std::string& code, std::string_view joiner_code) {
    auto it = rooms.find(code);
    if (it == rooms.end()) return;
    if (it->second.joiner) {
      room_of_joiner.erase(it->second.joiner);
      if (!joiner_code.empty()) send_room_error(it->second.joiner, joiner_code);
    }
    room_of_host.erase(it->second.host);
    rooms.erase(it);
  }

  void leave_rooms(std::int64_t uid) {
    if (auto it = room_of_host.find(uid); it != room_of_host.end()) close_room(std::string(it->second), "not_found");
    if (auto it = room_of_joiner.find(uid); it != room_of_joiner.end()) {
      if (auto r = rooms.find(it->second); r != rooms.end()) r->second.joiner = 0;
      room_of_joiner.erase(it);
    }
  }

  // A player who moves on from a finished match: the rematch is off for the other.
  void detach_from_ended(std::int64_t uid) {
    auto it = match_of.find(uid);
    if (it == match_of.end() || it->second->phase != Phase::Ended) return;
    auto m = it->second;
    match_of.erase(it);
    for (int i = 0; i < 2; ++i) {
      Seat& s = m->seat[static_cast<std::size_t>(i)];
      if (s.uid == uid) {
        s.left = true;
        s.rematch = false;
      }
    }
    for (auto& s : m->seat)
      if (s.uid != uid && s.human() && s.rematch) {
        s.rematch = false;
        send_error(s.uid, "no_rematch");
      }
    bool anyone = false;
    for (auto& s : m->seat) anyone = anyone || (s.human() && !s.left);
    if (!anyone) matches.erase(m->id);
  }

  // ---- matches -------------------------------------------------------------

  json opponent_json(const Match& m, int i) const {
    const Seat& o = m.seat[static_cast<std::size_t>(1 - i)];
    if (!o.human()) return json{{"username", ""}, {"robot", true}, {"level", o.level}};
    return json{{"username", o.prof.username}, {"kit", o.prof.kit}, {"elo", o.prof.elo}, {"robot", false}};
  }

  json snapshot(const Match& m, int i, std::int64_t now) const {
    const Seat& me = m.seat[static_cast<std::size_t>(i)];
    const Seat& other = m.seat[static_cast<std::size_t>(1 - i)];
    json kicks = json::array();
    for (const auto& k : m.so.kicks()) kicks.push_back(k);
    json s{{"serverNow", now},
           {"matchId", m.id},
           {"you", to_string(Match::side(i))},
           {"first", to_string(m.so.first())},
           {"opponent", opponent_json(m, i)},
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

  std::shared_ptr<Match> start_match(std::string kind, std::array<Seat, 2> seats, std::int64_t now) {
    const Side first = randombytes_uniform(2) == 0 ? Side::A : Side::B;
    auto m = std::make_shared<Match>(first);
    m->id = random_hex(12);
    m->kind = std::move(kind);
    m->seat = std::move(seats);
    m->phase = Phase::Coin;
    m->until = now + cfg.coin_ms;
    matches[m->id] = m;
    for (int i = 0; i < 2; ++i) {
      Seat& s = m->seat[static_cast<std::size_t>(i)];
      s.tally = MatchTally{};
      s.tally.user_id = s.uid;
      s.tally.quick = m->kind == "quick";
      s.grace_left = cfg.grace_ms;
      if (!s.human()) continue;
      leave_queue(s.uid);
      leave_rooms(s.uid);
      detach_from_ended(s.uid);
      match_of[s.uid] = m;
      const json start{{"t", "match_start"},
                       {"matchId", m->id},
                       {"you", to_string(Match::side(i))},
                       {"first", to_string(first)},
                       {"opponent", opponent_json(*m, i)},
                       {"kind", m->kind}};
      if (i == 0) note(*m, start);
      send(s.uid, start);
    }
    return m;
  }

  Seat human_seat(std::int64_t uid, const Profile& p) {
    Seat s;
    s.uid = uid;
    s.prof = p;
    return s;
  }

  Seat robot_seat(std::string_view level) {
    Seat s;
    s.level = std::string(level);
    s.robot.emplace(parse_robot_level(level), static_cast<std::int64_t>(randombytes_random()), table);
    return s;
  }

  bool anyone_away(const Match& m) const {
    for (auto& s : m.seat)
      if (s.human() && !s.connected) return true;
    return false;
  }

  void open_kick(Match& m, std::int64_t now) {
    m.phase = Phase::Choose;
    m.until = now + cfg.choose_ms;
    m.paused = anyone_away(m);
    m.paused_left = cfg.choose_ms;
    for (int i = 0; i < 2; ++i) {
      Seat& s = m.seat[static_cast<std::size_t>(i)];
      s.choice = std::monostate{};
      s.locked = false;
      if (s.robot) {
        const auto& facing = m.seat[static_cast<std::size_t>(1 - i)].history;
        if (m.role_of(i) == Role::Shooter) s.choice = s.robot->choose_shot(facing);
        else s.choice = s.robot->choose_keeper(facing);
        s.locked = true;
      }
    }
    m.seed = static_cast<std::int64_t>(randombytes_random());
    m.salt = random_hex(32);
    const std::string commit = seed_commit(m.seed, m.salt);
    for (int i = 0; i < 2; ++i) {
      const json start{{"t", "kick_start"},
                       {"kick", m.kick},
                       {"role", to_string(m.role_of(i))},
                       {"deadline", m.until},
                       {"seedCommit", commit}};
      if (i == 0) note(m, start);
      send(m.seat[static_cast<std::size_t>(i)].uid, start);
    }
  }

  void resolve_kick(Match& m, std::int64_t now) {
    const int si = Match::idx(m.shooter());
    const int ki = 1 - si;
    Seat& sh = m.seat[static_cast<std::size_t>(si)];
    Seat& kp = m.seat[static_cast<std::size_t>(ki)];
    // A held but unlocked choice still counts when time runs out: it is what the player meant.
    const ShotChoice shot = std::holds_alternative<ShotChoice>(sh.choice) ? std::get<ShotChoice>(sh.choice) : kDefaultShot;
    const KeeperChoice keep =
        std::holds_alternative<KeeperChoice>(kp.choice) ? std::get<KeeperChoice>(kp.choice) : kDefaultKeeper;
    const ShotResult r = Resolve::resolve_shot(shot, keep, m.seed, table);
    const bool goal = r.outcome == Outcome::Goal;
    m.so.record_kick(goal);
    m.last = r;
    sh.history.push_back(HistoryEntry{Role::Shooter, shot, std::nullopt});
    kp.history.push_back(HistoryEntry{Role::Keeper, std::nullopt, keep});
    sh.tally.shots += 1;
    sh.tally.goals += goal ? 1 : 0;
    sh.tally.zones[static_cast<std::size_t>(zone_index(shot))] += 1;
    kp.tally.keeps += 1;
    kp.tally.saves += is_save(r.outcome) ? 1 : 0;

    json kicks = json::array();
    for (const auto& k : m.so.kicks()) kicks.push_back(k);
    // The seed and salt behind the commitment, and both choices: anyone can re-resolve it.
    json msg{{"t", "kick_result"}, {"kick", m.kick},  {"result", r},     {"score", m.so.score()},
             {"kicks", kicks},     {"seed", m.seed},  {"salt", m.salt}};
    msg["shot"] = shot;
    msg["keeper"] = keep;
    note(m, msg);
    send_both(m, msg);
    m.kick += 1;
    if (m.so.is_finished()) {
      end_match(m, m.so.winner(), "normal", now);
      return;
    }
    m.phase = Phase::Result;
    m.until = now + cfg.result_ms;
  }

  void end_match(Match& m, Winner w, std::string reason, std::int64_t now) {
    m.phase = Phase::Ended;
    m.winner = w;
    m.reason = std::move(reason);
    m.rematch_until = now + cfg.rematch_ms;
    m.paused = false;
    finished += 1;
    const json msg{{"t", "match_end"}, {"winner", winner_json(w)}, {"score", m.so.score()}, {"reason", m.reason}};
    note(m, msg);
    std::vector<std::int64_t> to;
    for (auto& s : m.seat)
      if (s.human()) to.push_back(s.uid);
    std::vector<MatchTally> tallies;
    if (m.reason != "aborted") tallies = tally_end(m, w);
    // The figures are committed before the end is announced, so the Elo a player sees
    // next is the Elo stored. The transcript goes in the same job.
    std::string transcript_path;
    if (!cfg.transcripts_dir.empty()) transcript_path = (std::filesystem::path(cfg.transcripts_dir) / (m.id + ".jsonl")).string();
    for (const auto& t : tallies) ++unwritten[t.user_id];
    pending_jobs.push_back([this, tallies = std::move(tallies), msg, to = std::move(to),
                            lines = std::move(m.transcript), transcript_path, match_id = m.id] {
      if (!tallies.empty()) {
        try {
          // A match taken over from another node may have been recorded there already.
          if (store.record_match(match_id, tallies) == RecordResult::already_recorded)
            log::write(log::Level::info, "match_already_recorded", {{"match", match_id}},
                       "match " + match_id + " was recorded before: not counted again");
        } catch (const std::exception& e) {
          std::cerr << "match record failed: " << e.what() << "\n";
        }
        std::lock_guard lock(mu);
        for (const auto& t : tallies)
          if (auto u = unwritten.find(t.user_id); u != unwritten.end() && --u->second <= 0) {
            unwritten.erase(u);
            if (!hub.find(t.user_id) && !match_of.count(t.user_id) && !room_of_host.count(t.user_id))
              profiles.erase(t.user_id);
          }
      }
      if (!transcript_path.empty()) write_transcript(transcript_path, lines);
      json stamped = msg;
      stamped["serverNow"] = now_ms();
      const std::string text = stamped.dump();
      for (auto uid : to)
        if (auto conn = hub.find(uid)) conn->send_text(text);
    });
  }

  static void write_transcript(const std::string& path, const std::vector<std::string>& lines) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream f(path, std::ios::trunc);
    for (const auto& l : lines) f << l << '\n';
    if (!f) std::cerr << "cannot write transcript " << path << "\n";
  }

  std::vector<MatchTally> tally_end(Match& m, Winner w) {

    const bool rated = m.kind == "quick" && m.seat[0].human() && m.seat[1].human();
    std::vector<MatchTally> tallies;
    for (int i = 0; i < 2; ++i) {
      Seat& s = m.seat[static_cast<std::size_t>(i)];
      if (!s.human()) continue;
      const Side me = Match::side(i);
      s.tally.won = (w == Winner::A && me == Side::A) || (w == Winner::B && me == Side::B);
      if (rated) {
        const double score = w == Winner::Draw ? 0.5 : (s.tally.won ? 1.0 : 0.0);
        s.tally.elo_delta = elo_after(s.prof.elo, m.seat[static_cast<std::size_t>(1 - i)].prof.elo, score, cfg.elo_k) -
                            s.prof.elo;
      }
      tallies.push_back(s.tally);
    }
    for (auto& s : m.seat)
      if (s.human() && s.tally.elo_delta) {
        s.prof.elo += s.tally.elo_delta;
        if (auto p = profiles.find(s.uid); p != profiles.end()) p->second.elo += s.tally.elo_delta;
      }
    return tallies;
  }

  void tick_match(const std::shared_ptr<Match>& mp, std::int64_t now) {
    Match& m = *mp;
    if (m.phase != Phase::Ended) {
      // Grace: a player away too long forfeits; with both away the match is called off.
      for (int i = 0; i < 2; ++i) {
        const Seat& s = m.seat[static_cast<std::size_t>(i)];
        if (!s.human() || s.connected || now < s.away_until) continue;
        const Seat& o = m.seat[static_cast<std::size_t>(1 - i)];
        if (o.human() && !o.connected) end_match(m, Winner::None, "aborted", now);
        else end_match(m, i == 0 ? Winner::B : Winner::A, "forfeit", now);
        return;
      }
    }
    switch (m.phase) {
      case Phase::Coin:
      case Phase::Result:
        if (now >= m.until) open_kick(m, now);
        break;
      case Phase::Choose:
        if (!m.paused && now >= m.until + cfg.late_ms) {
          resolve_kick(m, now);
          metrics::observe_kick_result(static_cast<double>(now_ms() - (m.until + cfg.late_ms)) / 1000.0, true);
        }
        break;
      case Phase::Ended:
        if (now >= m.rematch_until) {
          for (auto& s : m.seat)
            if (s.human() && s.rematch && !s.left) send_error(s.uid, "no_rematch");
          for (auto& s : m.seat) {
            auto it = match_of.find(s.uid);
            if (it != match_of.end() && it->second == mp) match_of.erase(it);
          }
          matches.erase(m.id);
        }
        break;
    }
  }

  void tick(std::int64_t now) {
    {
      std::lock_guard lock(mu);
      std::vector<std::shared_ptr<Match>> all;
      all.reserve(matches.size());
      for (auto& [id, m] : matches) all.push_back(m);
      for (auto& m : all) tick_match(m, now);

      for (auto& e : queue)
        if (e.offered.empty() && now - e.since >= cfg.robot_offer_ms) {
          auto p = profiles.find(e.uid);
          e.offered = std::string(level_for(p == profiles.end() ? 1000 : p->second.elo));
          send(e.uid, json{{"t", "robot_offer"}, {"level", e.offered}});
        }

      std::vector<std::string> gone;
      std::vector<std::pair<std::string, std::int64_t>> meet;
      for (auto& [code, room] : rooms) {
        if (now >= room.expires) gone.push_back(code);
        // A host who came back meets the joiner who waited.
        else if (room.joiner && room.host_connected && hub.find(room.host) && !in_running_match(room.host))
          meet.emplace_back(code, room.joiner);
      }
      for (auto& [code, joiner] : meet) start_room_match(code, joiner, now);
      for (auto& code : gone) {
        const auto host = rooms[code].host;
        close_room(code, "expired");
        send_room_error(host, "expired");
        expired[code] = now + cfg.room_ttl_ms;
      }
      std::erase_if(expired, [&](const auto& kv) { return now >= kv.second; });
      std::erase_if(filled, [&](const auto& kv) { return now >= kv.second; });
    }
    flush();
  }
  void start_room_match(const std::string& code, std::int64_t joiner, std::int64_t now) {
    Room room = rooms[code];
    close_room(code, "");
    filled[code] = now + cfg.room_ttl_ms;  // a third player hears "full", not "not_found"
    room_of_joiner.erase(joiner);
    auto hp = profiles.find(room.host);
    auto jp = profiles.find(joiner);
    if (hp == profiles.end() || jp == profiles.end()) return;
    start_match(room.reserved_for ? "friend" : "room",
                {human_seat(room.host, hp->second), human_seat(joiner, jp->second)}, now);
  }

  // ---- connection life -----------------------------------------------------

  void on_greeting(std::int64_t uid, json& hello) {
    Profile p;
    if (auto u = hello.find("user"); u != hello.end() && u->is_object()) {
      if (auto n = u->find("username"); n != u->end() && n->is_string()) p.username = n->get<std::string>();
      if (auto e = u->find("elo"); e != u->end() && e->is_number_integer()) p.elo = e->get<int>();
      if (auto k = u->find("kit"); k != u->end()) p.kit = *k;
    }
    const auto now = now_ms();
    std::lock_guard lock(mu);
    if (auto c = hub.find(uid)) greeted_gen[uid] = c->generation();
    // The lobby is the only writer of ratings: while a match record of the player is
    // still on its way to the disk, the greeting's copy from the database may be older.
    if (auto old = profiles.find(uid); old != profiles.end() && unwritten.count(uid)) {
      p.elo = old->second.elo;
      if (auto u = hello.find("user"); u != hello.end() && u->is_object()) (*u)["elo"] = p.elo;
    }
    profiles[uid] = p;
    if (auto r = room_of_host.find(uid); r != room_of_host.end()) rooms[r->second].host_connected = true;
    auto it = match_of.find(uid);
    if (it == match_of.end()) return;
    auto m = it->second;
    if (m->phase == Phase::Ended) {
      // The end was sent to the old connection; a greeting without resume says it is over.
      detach_from_ended(uid);
      return;
    }
    const int i = m->seat[0].uid == uid ? 0 : 1;
    Seat& me = m->seat[static_cast<std::size_t>(i)];
    const bool was_away = !me.connected;
    if (was_away) me.grace_left = std::max<std::int64_t>(0, me.grace_left - (now - me.away_since));
    me.connected = true;
    if (was_away && m->paused && !anyone_away(*m)) {
      m->paused = false;
      if (m->phase == Phase::Choose) m->until = now + std::max<std::int64_t>(m->paused_left, cfg.resume_min_ms);
    }
    hello["resume"] = snapshot(*m, i, now);
    if (was_away) {
      json back{{"t", "opponent_back"}};
      if (m->phase == Phase::Choose && !m->paused) back["deadline"] = m->until;
      send(m->seat[static_cast<std::size_t>(1 - i)].uid, back);
    }
  }

  void on_drop(const Connection& c) {
    const auto uid = c.user_id();
    const auto now = now_ms();
    std::lock_guard lock(mu);
    // A drop handled after the player's next greeting is old news.
    if (auto cur = hub.find(uid); cur && cur->generation() > c.generation()) return;
    if (greeted_gen.count(uid) && greeted_gen[uid] > c.generation()) return;
    leave_queue(uid);
    if (auto r = room_of_host.find(uid); r != room_of_host.end()) {
      Room& room = rooms[r->second];
      room.host_connected = false;
      room.host_away_since = now;
    }
    if (auto j = room_of_joiner.find(uid); j != room_of_joiner.end()) {
      if (auto r = rooms.find(j->second); r != rooms.end()) r->second.joiner = 0;
      room_of_joiner.erase(j);
    }
    auto it = match_of.find(uid);
    if (it != match_of.end() && it->second->phase == Phase::Ended) detach_from_ended(uid);
    it = match_of.find(uid);
    if (it == match_of.end()) {
      // Nothing holds the player any more: forget the cached profile too.
      if (!room_of_host.count(uid)) {
        if (!unwritten.count(uid)) profiles.erase(uid);
        greeted_gen.erase(uid);
      }
      return;
    }
    auto m = it->second;
    const int i = m->seat[0].uid == uid ? 0 : 1;
    Seat& me = m->seat[static_cast<std::size_t>(i)];
    if (!me.connected) return;
    me.connected = false;
    me.away_since = now;
    me.away_until = now + me.grace_left;
    if (m->phase == Phase::Choose && !m->paused) m->paused_left = std::max<std::int64_t>(0, m->until - now);
    m->paused = true;
    send(m->seat[static_cast<std::size_t>(1 - i)].uid, json{{"t", "opponent_away"}, {"graceMs", me.grace_left}});
  }

  // ---- lobby requests ------------------------------------------------------

  // An account changed over REST (name, kit) or is gone: the cached copy follows.
  void on_account(std::int64_t uid, const json* user) {
    std::lock_guard lock(mu);
    if (!user) return forget_account(uid);
    auto it = profiles.find(uid);
    if (it == profiles.end()) return;
    if (auto n = user->find("username"); n != user->end()) it->second.username = n->is_string() ? n->get<std::string>() : "";
    if (auto k = user->find("kit"); k != user->end()) it->second.kit = *k;
  }

  // Nothing of a deleted (or banned) account may linger: its queue place, rooms, seat.
  void forget_account(std::int64_t uid) {
    const auto now = now_ms();
    leave_queue(uid);
    leave_rooms(uid);
    if (auto [m, i] = seat_of(uid); m) {
      if (m->phase != Phase::Ended) end_match(*m, i == 0 ? Winner::B : Winner::A, "forfeit", now);
      detach_from_ended(uid);
      match_of.erase(uid);
    }
    profiles.erase(uid);
    greeted_gen.erase(uid);
  }

  void on_queue(std::int64_t uid) {
    std::lock_guard lock(mu);
    const Profile* p = profile_of(uid);
    if (!p) return;
    if (p->username.empty()) return send_error(uid, "no_username");
    if (in_running_match(uid)) return send_error(uid, "busy");
    leave_rooms(uid);
    detach_from_ended(uid);
    const auto now = now_ms();
    if (queued(uid)) return send(uid, json{{"t", "queued"}});
    // The waiting player nearest in rating.
    auto best = queue.end();
    auto elo_of = [&](std::int64_t id) {
      auto op = profiles.find(id);
      return op == profiles.end() ? 1000 : op->second.elo;
    };
    for (auto it = queue.begin(); it != queue.end(); ++it)
      if (best == queue.end() || std::abs(elo_of(it->uid) - p->elo) < std::abs(elo_of(best->uid) - p->elo)) best = it;
    send(uid, json{{"t", "queued"}});
    if (best != queue.end()) {
      const auto other = best->uid;
      queue.erase(best);
      const Profile mine = *p;
      start_match("quick", {human_seat(other, profiles[other]), human_seat(uid, mine)}, now);
      return;
    }
    queue.push_back(QueueEntry{uid, now, {}});
  }

  // Only the robot that was offered, to a player still waiting for it.
  void on_robot_accept(std::int64_t uid) {
    std::lock_guard lock(mu);
    const Profile* p = profile_of(uid);
    if (!p) return;
    if (in_running_match(uid)) return send_error(uid, "busy");
    auto e = std::find_if(queue.begin(), queue.end(), [&](const QueueEntry& q) { return q.uid == uid; });
    if (e == queue.end() || e->offered.empty() || p->username.empty()) return send_error(uid, "invalid");
    const std::string level = e->offered;
    const Profile mine = *p;
    start_match("robot", {human_seat(uid, mine), robot_seat(level)}, now_ms());
  }

  void on_room_create(std::int64_t uid) {
    std::lock_guard lock(mu);
    const Profile* p = profile_of(uid);
    if (!p) return;
    if (p->username.empty()) return send_error(uid, "no_username");
    if (in_running_match(uid)) return send_room_error(uid, "busy");
    leave_queue(uid);
    leave_rooms(uid);
    detach_from_ended(uid);
    create_room(uid, 0);
  }

  void create_room(std::int64_t host, std::int64_t reserved_for) {
    std::string code;
    do code = random_code();
    while (rooms.count(code) || expired.count(code) || filled.count(code));
    Room r;
    r.code = code;
    r.host = host;
    r.expires = now_ms() + cfg.room_ttl_ms;
    r.reserved_for = reserved_for;
    rooms[code] = r;
    room_of_host[host] = code;
    send(host, json{{"t", "room_created"}, {"code", code}, {"link", cfg.room_link_base + "?cod=" + code}});
  }

  void on_room_join(const Connection& c, const json& msg) {
    const auto uid = c.user_id();
    auto code = normalise_code(msg.contains("code") ? msg["code"] : json(nullptr));
    std::lock_guard lock(mu);
    const Profile* p = profile_of(uid);
    if (!p) return;
    // Codes are guessed by failing many joins: failures are limited per account and address.
    const std::string acct_key = std::to_string(uid), ip_key = c.remote_ip();
    if (!join_fail_account.has(acct_key) || (!ip_key.empty() && !join_fail_ip.has(ip_key)))
      return send_room_error(uid, "rate_limited");
    auto failed = [&](std::string_view why) {
      join_fail_account.take(acct_key);
      if (!ip_key.empty()) join_fail_ip.take(ip_key);
      send_room_error(uid, why);
    };
    if (!code) return failed("not_found");
    if (p->username.empty()) return send_error(uid, "no_username");
    auto it = rooms.find(*code);
    if (it == rooms.end()) {
      if (filled.count(*code)) return send_room_error(uid, "full");  // a real code, its match begun
      return failed(expired.count(*code) ? "expired" : "not_found");
    }
    Room& room = it->second;
    if (room.host == uid) return send_room_error(uid, "busy");
    if ((room.reserved_for && room.reserved_for != uid) || (room.joiner && room.joiner != uid))
      return send_room_error(uid, "full");
    if (in_running_match(uid)) return send_room_error(uid, "busy");
    const auto now = now_ms();
    const bool host_here = room.host_connected && hub.find(room.host);
    if (!host_here || in_running_match(room.host)) {
      if (!host_here && now - room.host_away_since > cfg.grace_ms) return send_room_error(uid, "host_away");
      if (in_running_match(room.host)) return send_room_error(uid, "host_away");
      leave_queue(uid);
      if (auto own = room_of_host.find(uid); own != room_of_host.end()) close_room(std::string(own->second), "not_found");
      room.joiner = uid;
      room_of_joiner[uid] = *code;
      return send(uid, json{{"t", "room_waiting_host"}});
    }
    start_room_match(*code, uid, now);
  }

  void on_room_leave(std::int64_t uid) {
    std::lock_guard lock(mu);
    leave_rooms(uid);
  }

  void on_challenge(std::int64_t uid, const json& msg) {
    auto name = msg.find("username");
    std::lock_guard lock(mu);
    const Profile* p = profile_of(uid);
    if (!p) return;
    if (name == msg.end() || !name->is_string() || name->get<std::string>().empty() ||
        name->get<std::string>().size() > 64)
      return send_error(uid, "not_found");
    if (p->username.empty()) return send_error(uid, "no_username");
    // Who the name belongs to and whether they are friends: asked of the database executor,
    // and the answer finishes the request, so no network thread waits on it.
    pending_jobs.push_back([this, uid, target_name = name->get<std::string>()] {
      std::optional<std::int64_t> target;
      bool friends = false;
      try {
        target = store.user_by_username(target_name);
        friends = target && *target != uid && store.are_friends(uid, *target);
      } catch (const std::exception& e) {
        std::cerr << "challenge lookup failed: " << e.what() << "\n";
        return send_error(uid, "not_found");
      }
      {
        std::lock_guard lock(mu);
        finish_challenge(uid, target, friends);
      }
      flush();
    });
  }

  void finish_challenge(std::int64_t uid, std::optional<std::int64_t> target, bool friends) {
    const Profile* p = profile_of(uid);
    if (!p || !hub.find(uid)) return;
    if (!target) return send_error(uid, "not_found");
    if (*target == uid) return send_error(uid, "self");
    if (!friends) return send_error(uid, "not_friend");
    if (!hub.find(*target)) return send_error(uid, "offline");
    if (in_running_match(uid) || busy_for_challenge(*target)) return send_error(uid, "busy");
    const std::string from = p->username;
    leave_queue(uid);
    leave_rooms(uid);
    detach_from_ended(uid);
    create_room(uid, *target);
    send(*target, json{{"t", "challenge"}, {"from", from}, {"code", room_of_host[uid]}});
  }

  // ---- match requests ------------------------------------------------------

  std::pair<std::shared_ptr<Match>, int> seat_of(std::int64_t uid) {
    auto it = match_of.find(uid);
    if (it == match_of.end()) return {nullptr, -1};
    return {it->second, it->second->seat[0].uid == uid ? 0 : 1};
  }

  void on_choice(std::int64_t uid, const json& msg, bool lock_it) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto now = now_ms();
    std::lock_guard lock(mu);
    auto [m, i] = seat_of(uid);
    if (!m || m->phase == Phase::Ended) return send_error(uid, "invalid");
    auto kick = kick_number(msg);
    if (!kick) return send_error(uid, "invalid");
    if (*kick < m->kick || (*kick == m->kick && m->phase == Phase::Result)) return send_error(uid, "too_late");
    if (*kick > m->kick || m->phase != Phase::Choose) return send_error(uid, "invalid");
    Seat& me = m->seat[static_cast<std::size_t>(i)];
    if (me.locked) return send_error(uid, "locked");
    if (!m->paused && now > m->until + cfg.late_ms) return send_error(uid, "too_late");
    if (!lock_it) {
      const Role role = m->role_of(i);
      const char* key = role == Role::Shooter ? "shot" : "keeper";
      const char* wrong = role == Role::Shooter ? "keeper" : "shot";
      auto v = msg.find(key);
      if (v == msg.end() || msg.contains(wrong)) return send_error(uid, "invalid");
      try {
        if (role == Role::Shooter) {
          auto s = v->get<ShotChoice>();
          if (!in_range(s)) return send_error(uid, "invalid");
          me.choice = s;
        } else {
          auto k = v->get<KeeperChoice>();
          if (!in_range(k)) return send_error(uid, "invalid");
          me.choice = k;
        }
      } catch (const std::exception&) {
        return send_error(uid, "invalid");
      }
      return;
    }
    if (!has_value(me.choice)) return send_error(uid, "invalid");
    me.locked = true;
    if (m->seat[0].locked && m->seat[1].locked) {
      resolve_kick(*m, now);
      metrics::observe_kick_result(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
  }

  void on_rematch(std::int64_t uid) {
    const auto now = now_ms();
    std::lock_guard lock(mu);
    auto [m, i] = seat_of(uid);
    if (!m || m->phase != Phase::Ended || now >= m->rematch_until || m->reason == "aborted")
      return send_error(uid, "no_rematch");
    Seat& me = m->seat[static_cast<std::size_t>(i)];
    Seat& other = m->seat[static_cast<std::size_t>(1 - i)];
    if (other.left || (other.human() && !hub.find(other.uid))) return send_error(uid, "no_rematch");
    me.rematch = true;
    if (other.human() && !other.rematch) {
      send(uid, json{{"t", "rematch_waiting"}});
      send(other.uid, json{{"t", "rematch_offer"}, {"expiresAt", m->rematch_until}});
      return;
    }
    std::array<Seat, 2> seats;
    for (int s = 0; s < 2; ++s) {
      const Seat& old = m->seat[static_cast<std::size_t>(s)];
      seats[static_cast<std::size_t>(s)] = old.human() ? human_seat(old.uid, old.prof) : robot_seat(old.level);
    }
    const std::string kind = m->kind;
    for (auto& s : m->seat) match_of.erase(s.uid);
    matches.erase(m->id);
    start_match(kind, std::move(seats), now);
  }

  void on_leave_match(std::int64_t uid) {
    const auto now = now_ms();
    std::lock_guard lock(mu);
    auto [m, i] = seat_of(uid);
    if (!m) return;
    if (m->phase != Phase::Ended) end_match(*m, i == 0 ? Winner::B : Winner::A, "forfeit", now);
    detach_from_ended(uid);
  }

  void on_chat(std::int64_t uid, const json& msg) {
    const auto now = now_ms();
    std::lock_guard lock(mu);
    auto id = msg.find("id");
    if (id == msg.end() || !id->is_string() ||
        std::find(kPhrases.begin(), kPhrases.end(), id->get<std::string>()) == kPhrases.end())
      return send_error(uid, "invalid");
    auto [m, i] = seat_of(uid);
    if (!m) return;
    Seat& me = m->seat[static_cast<std::size_t>(i)];
    const Seat& other = m->seat[static_cast<std::size_t>(1 - i)];
    if (!other.human() || other.left || now - me.last_chat < cfg.chat_gap_ms) return;
    me.last_chat = now;
    send(other.uid, json{{"t", "chat"}, {"id", *id}});
  }
};

Lobby::Lobby(Hub& hub, Store& store, const BalanceTable& balance, LobbyConfig config)
    : impl_(std::make_unique<Impl>(hub, store, balance, std::move(config))) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
  Impl* I = impl_.get();
  // Every handler flushes the database writes it caused once the lock is free.
  auto wrap = [I](std::function<void(std::int64_t, const json&)> f) {
    return [I, f = std::move(f)](const Hub::ConnPtr& c, const json& msg) {
      if (!c) return;
      f(c->user_id(), msg);
      I->flush();
    };
  };
  hub.on("queue", wrap([I](std::int64_t u, const json&) { I->on_queue(u); }));
  hub.on("cancel_queue", wrap([I](std::int64_t u, const json&) {
    std::lock_guard lock(I->mu);
    I->leave_queue(u);
  }));
  hub.on("robot_accept", wrap([I](std::int64_t u, const json&) { I->on_robot_accept(u); }));
  hub.on("room_create", wrap([I](std::int64_t u, const json&) { I->on_room_create(u); }));
  hub.on("room_join", [I](const Hub::ConnPtr& c, const json& m) {
    if (!c) return;
    I->on_room_join(*c, m);
    I->flush();
  });
  hub.on("room_leave", wrap([I](std::int64_t u, const json&) { I->on_room_leave(u); }));
  hub.on("challenge", wrap([I](std::int64_t u, const json& m) { I->on_challenge(u, m); }));
  hub.on("choice", wrap([I](std::int64_t u, const json& m) { I->on_choice(u, m, false); }));
  hub.on("lock", wrap([I](std::int64_t u, const json& m) { I->on_choice(u, m, true); }));
  hub.on("rematch", wrap([I](std::int64_t u, const json&) { I->on_rematch(u); }));
  hub.on("leave_match", wrap([I](std::int64_t u, const json&) { I->on_leave_match(u); }));
  hub.on("chat", wrap([I](std::int64_t u, const json& m) { I->on_chat(u, m); }));
  hub.set_greeting_hook([I](std::int64_t u, json& hello) { I->on_greeting(u, hello); });
  hub.set_drop_hook([I](const Connection& c) {
    I->on_drop(c);
    I->flush();
  });
  hub.set_account_hook([I](std::int64_t u, const json* user) {
    I->on_account(u, user);
    I->flush();
  });

  if (I->cfg.tick_ms > 0) {
    I->ticker = std::thread([I] {
      std::unique_lock lock(I->tick_mu);
      while (!I->stopping) {
        I->tick_cv.wait_for(lock, std::chrono::milliseconds(I->cfg.tick_ms));
        if (I->stopping) break;
        lock.unlock();
        I->tick(now_ms());
        lock.lock();
      }
    });
  }
}

Lobby::~Lobby() {
  {
    std::lock_guard lock(impl_->tick_mu);
    impl_->stopping = true;
  }
  impl_->tick_cv.notify_all();
  if (impl_->ticker.joinable()) impl_->ticker.join();
  impl_->hub.set_greeting_hook(nullptr);
  impl_->hub.set_drop_hook(nullptr);
  impl_->hub.set_account_hook(nullptr);
}

void Lobby::tick(std::int64_t now) { impl_->tick(now); }

std::size_t Lobby::running_matches() const {
  std::lock_guard lock(impl_->mu);
  std::size_t n = 0;
  for (auto& [id, m] : impl_->matches) n += m->phase != Phase::Ended;
  return n;
}

std::size_t Lobby::queue_length() const {
  std::lock_guard lock(impl_->mu);
  return impl_->queue.size();
}

std::size_t Lobby::finished_matches() const {
  std::lock_guard lock(impl_->mu);
  return impl_->finished;
}

}  // namespace zp::server
