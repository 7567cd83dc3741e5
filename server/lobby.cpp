// The lobby wires the parts together: the queue and rooms (each behind its own small
// lock), the players' cached profiles (sharded), and the matches, each on its own strand.
#include "lobby.hpp"

#include "crypto.hpp"
#include "exec.hpp"
#include "handover.hpp"
#include "hub.hpp"
#include "log.hpp"
#include "matches.hpp"
#include "metrics.hpp"
#include "rate_limiter.hpp"
#include "sharded.hpp"
#include "store.hpp"

#include "core/balance.hpp"
#include "common/json_text.hpp"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

namespace zp::server {

using nlohmann::json;

// The copy of a match kept in Redis, and what its steps sent, held until their copy is
// written. Messages go out in the order of the steps that sent them.
struct MatchKept {
  // The match's strand only.
  std::int64_t version = 0;
  std::string last_state;
  std::shared_ptr<const std::string> fixed;  // encoded once, stored with the first step
  bool ended_kept = false;                   // the end is written: the rest (the rematch window) stays here
  std::function<void()> on_ended;            // the record, once the end is kept
  // Between the strand and the Redis client's thread.
  std::mutex mu;
  std::deque<std::vector<std::pair<std::int64_t, std::string>>> waiting;  // one batch per write in flight
  bool lost = false;                                                      // another node owns the match now

  // Messages of a step that changed nothing kept: after those still waiting.
  void send_after(std::vector<std::pair<std::int64_t, std::string>> batch, Router& router) {
    std::lock_guard lock(mu);
    if (lost) return;
    if (waiting.empty()) {
      for (auto& [uid, text] : batch) router.deliver(uid, std::move(text));
      return;
    }
    auto& last = waiting.back();
    last.insert(last.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
  }
  // The oldest write in flight came back.
  void written(WriteResult r, Router& router) {
    std::lock_guard lock(mu);
    if (waiting.empty()) return;
    auto batch = std::move(waiting.front());
    waiting.pop_front();
    if (r == WriteResult::not_owner) lost = true;
    if (lost) return;
    // A Redis that does not answer must not stop the match: it plays on, unkept.
    for (auto& [uid, text] : batch) router.deliver(uid, std::move(text));
  }
};

namespace {

constexpr std::array<std::string_view, 8> PHRASES = {"nice_save", "lucky", "gg",    "see_corner",
                                                     "wow",       "oops",  "again", "hi"};

// Room codes are read in any letter case; nullopt when it cannot be one.
std::optional<std::string> normalise_code(const json& v) {
  if (!v.is_string()) return std::nullopt;
  std::string c = v.get<std::string>();
  if (c.size() != ROOM_CODE_LENGTH) return std::nullopt;
  for (char& ch : c) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (ROOM_ALPHABET.find(ch) == std::string_view::npos) return std::nullopt;
  }
  return c;
}

// The phrase a chat message names, as one of PHRASES; empty when it names none.
std::string_view known_phrase(std::string_view id) {
  auto it = std::find(PHRASES.begin(), PHRASES.end(), id);
  return it == PHRASES.end() ? std::string_view() : *it;
}
std::string_view chat_phrase(const json& msg) {
  auto id = msg.find("id");
  if (id == msg.end() || !id->is_string()) return {};
  return known_phrase(id->get_ref<const std::string&>());
}
std::string_view chat_phrase(const inbound::Message& msg) {
  const auto* id = msg.find("id");
  if (!id || id->kind != inbound::Value::Kind::string) return {};
  return known_phrase(id->string);
}

void write_transcript(const std::string& path, const std::vector<std::string>& lines) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::ofstream f(path, std::ios::trunc);
  for (const auto& l : lines) f << l << '\n';
  if (!f) log::write(log::Level::error, "transcript_failed", {}, "cannot write transcript " + path);
}

class LocalRouter final : public Router {
 public:
  explicit LocalRouter(Hub& hub) : hub_(hub) {}
  bool deliver(std::int64_t uid, std::string text) override {
    auto conn = hub_.find(uid);
    if (!conn) return false;
    conn->send_text(std::move(text));
    return true;
  }
  bool deliver(std::int64_t uid, std::string text, RouteCache& cache) override {
    auto conn = hub_.find(uid, cache);
    if (!conn) return false;
    conn->send_text(std::move(text));
    return true;
  }
  bool online(std::int64_t uid) const override { return hub_.find(uid) != nullptr; }

 private:
  Hub& hub_;
};

}  // namespace

std::unique_ptr<Router> make_local_router(Hub& hub) { return std::make_unique<LocalRouter>(hub); }

struct Lobby::Impl final : MatchHost {
  Hub& hub;
  Store& store;
  BalanceTable balance;
  Scheduler& sched;
  LobbyConfig cfg;
  std::unique_ptr<QuickQueue> queue;
  std::unique_ptr<Rooms> rooms;
  std::unique_ptr<Router> router;
  Handover* handover = nullptr;

  // Players as the greeting and later account changes left them.
  ShardedMap<std::int64_t, Profile> profiles;
  ShardedMap<std::int64_t, std::uint64_t> greeted;  // connection each player was greeted on
  ShardedMap<std::int64_t, int> unwritten;          // match records of the player not yet committed
  // The match each player is in (or just finished); the message path's only lookup.
  ShardedMap<std::int64_t, std::shared_ptr<Match>> of_player;
  // Every match by id: touched when one starts or is forgotten, never per message.
  mutable std::mutex matches_mu;
  std::unordered_map<std::string, std::shared_ptr<Match>> matches;
  std::atomic<std::size_t> running{0};
  std::atomic<std::size_t> finished{0};
  // Match ends waiting for their record (the database executor writes them).
  struct PendingEnd {
    MatchRecord record;
    std::function<void(std::optional<RecordResult>)> finish;
  };
  std::mutex ends_mu;
  std::vector<PendingEnd> ends;
  bool ends_posted = false;

  RateLimiter join_fail_account;
  RateLimiter join_fail_ip;

  // The queue's robot offers and the rooms' expiry are looked at on a strand of their own.
  std::shared_ptr<Strand> chores;
  std::unique_ptr<Timer> chores_timer;
  std::function<void(const MatchState&)> match_changed;

  Impl(Hub& h, Store& s, const BalanceTable& b, Scheduler& sc, LobbyConfig c, LobbyParts parts)
      : hub(h),
        store(s),
        balance(b),
        sched(sc),
        cfg(std::move(c)),
        queue(parts.queue ? std::move(parts.queue) : make_local_queue()),
        rooms(parts.rooms ? std::move(parts.rooms) : make_local_rooms(cfg.room_ttl_ms)),
        router(parts.router ? std::move(parts.router) : make_local_router(h)),
        handover(parts.handover),
        join_fail_account(cfg.room_join_fails_per_account_per_min),
        join_fail_ip(cfg.room_join_fails_per_ip_per_min),
        chores(sc.make_strand()),
        chores_timer(chores->make_timer()),
        match_changed(std::move(parts.match_changed)) {}

  // ---- MatchHost -----------------------------------------------------------

  std::int64_t now() const override { return sched.now_ms(); }
  const LobbyConfig& config() const override { return cfg; }
  const BalanceTable& table() const override { return balance; }
  void deliver(std::int64_t uid, std::string text) override { router->deliver(uid, std::move(text)); }
  void deliver(std::int64_t uid, std::string text, RouteCache& cache) override {
    router->deliver(uid, std::move(text), cache);
  }
  bool online(std::int64_t uid) const override { return router->online(uid); }
  bool holds_messages() const override { return handover != nullptr; }

  static std::vector<std::int64_t> humans(const Match& m) {
    std::vector<std::int64_t> out;
    for (auto uid : m.players())
      if (uid) out.push_back(uid);
    return out;
  }

  // After each step: the step is written (only a new state), then what it sent goes out.
  void changed(Match& m) override {
    if (match_changed) match_changed(m.state());
    if (!handover || !m.kept) return;
    const bool quiet = m.take_quiet();
    auto held = m.take_held();
    auto& k = *m.kept;
    // A choice before its lock is kept with the next step that announces something.
    if (quiet && held.empty()) return;
    if (k.ended_kept) return k.send_after(std::move(held), *router);
    std::string state = zp::dump_json(match_step_to_json(m.state()));
    if (state == k.last_state) return k.send_after(std::move(held), *router);
    k.last_state = state;
    k.version += 1;
    std::function<void()> after;
    if (m.state().phase == Phase::Ended) {
      k.ended_kept = true;
      after = std::move(k.on_ended);
    }
    {
      std::lock_guard lock(k.mu);
      if (k.lost) return;
      k.waiting.push_back(std::move(held));
    }
    if (!k.fixed) k.fixed = std::make_shared<const std::string>(zp::dump_json(match_fixed_to_json(m.state())));
    handover->write(HandoverStep{m.id(), k.version, std::move(state), humans(m), k.fixed},
                    [this, kept = m.kept, w = m.weak_from_this(), after = std::move(after)](WriteResult r) {
                      kept->written(r, *router);
                      // Only the node that kept the end records it: one that lost the
                      // match without knowing yet must not.
                      if (after && r != WriteResult::not_owner) hub.run_blocking(after);
                      if (r != WriteResult::not_owner) return;
                      log::write(log::Level::warn, "match_lost", {{"match", w.lock() ? w.lock()->id() : ""}},
                                 "a match of this node is run by another node now");
                      if (auto m = w.lock()) m->abandon();
                    });
  }

  void match_lost(Match& m, bool was_running) override {
    if (was_running) running.fetch_sub(1);
    match_gone(m);
  }

  void match_ended(Match& m, std::vector<MatchTally> tallies, json end, std::vector<std::int64_t> to,
                   std::vector<std::string> transcript) override {
    running.fetch_sub(1);
    finished.fetch_add(1);
    for (const auto& t : tallies) {
      if (t.elo_delta)
        profiles.with(t.user_id, [&](auto& map) {
          if (auto p = map.find(t.user_id); p != map.end()) p->second.elo += t.elo_delta;
        });
      unwritten.with(t.user_id, [&](auto& map) { ++map[t.user_id]; });
    }
    std::string transcript_path;
    if (!cfg.transcripts_dir.empty())
      transcript_path = (std::filesystem::path(cfg.transcripts_dir) / (m.id() + ".jsonl")).string();
    // The figures are committed before the end is announced, so the Elo a player sees
    // next is the Elo stored. The transcript goes in the same job.
    auto kept = handover ? m.kept : nullptr;
    // `done`: the record, when it was written with others; without, it is written here.
    auto job = [this, tallies, end = std::move(end), to = std::move(to), transcript = std::move(transcript),
                transcript_path, kept, id = m.id(),
                players = humans(m)](std::optional<RecordResult> done = std::nullopt) mutable {
      if (!tallies.empty()) {
        try {
          // A match taken over from another node may have been recorded there already.
          if ((done ? *done : store.record_match(id, tallies)) == RecordResult::already_recorded)
            log::write(log::Level::info, "match_already_recorded", {{"match", id}},
                       "match " + id + " was recorded before: not counted again");
        } catch (const std::exception& e) {
          log::write(log::Level::error, "match_record_failed", {{"error", e.what()}},
                     std::string("match record failed: ") + e.what());
        }
        for (const auto& t : tallies) {
          const bool last = unwritten.with(t.user_id, [&](auto& map) {
            auto u = map.find(t.user_id);
            if (u == map.end() || --u->second > 0) return false;
            map.erase(u);
            return true;
          });
          if (last && !router->online(t.user_id) && !of_player.contains(t.user_id) && !rooms->hosts(t.user_id))
            profiles.erase(t.user_id);
        }
      }
      if (!transcript_path.empty()) write_transcript(transcript_path, transcript);
      end["serverNow"] = now();
      const std::string text = zp::dump_json(end);
      if (!kept) {
        for (auto uid : to) router->deliver(uid, text);
        return;
      }
      // After the last kick's result, which went out when the end was kept; the kept
      // copy goes (the rematch window is this node's alone).
      std::vector<std::pair<std::int64_t, std::string>> batch;
      for (auto uid : to) batch.emplace_back(uid, text);
      kept->send_after(std::move(batch), *router);
      handover->finish(id, players);
    };
    // Kept: recorded once the end is written (the write follows this step).
    if (kept) {
      kept->on_ended = [job = std::move(job)]() mutable { job(); };
      return;
    }
    bool post = false;
    {
      std::lock_guard lock(ends_mu);
      ends.push_back(PendingEnd{{m.id(), std::move(tallies)}, std::move(job)});
      post = !std::exchange(ends_posted, true);
    }
    if (post) hub.run_blocking([this] { write_ends(); });
  }

  // The match ends waiting for the database, written in one transaction (in the order they
  // ended) and then announced each. A flush already queued takes the ends that came
  // after it, so a record is never later than it would be alone.
  void write_ends() {
    std::vector<PendingEnd> now;
    {
      std::lock_guard lock(ends_mu);
      now.swap(ends);
      ends_posted = false;  // the next end queues a write of its own
    }
    std::vector<MatchRecord> batch;
    for (const auto& e : now)
      if (!e.record.players.empty()) batch.push_back(e.record);
    std::vector<RecordResult> results;
    bool together = false;
    if (batch.size() > 1) {
      try {
        together = store.record_matches(batch, results) && results.size() == batch.size();
      } catch (const std::exception&) {
        together = false;  // nothing written: each is recorded (and its failure logged) on its own
      }
    }
    std::size_t k = 0;
    for (auto& e : now) {
      std::optional<RecordResult> done;
      if (together && !e.record.players.empty()) done = results[k++];
      e.finish(done);
    }
  }

  void player_left(Match& m, std::int64_t uid, bool last) override {
    unbind(uid, m);
    if (last) forget(m);
  }

  void match_gone(Match& m) override {
    for (auto uid : m.players()) unbind(uid, m);
    forget(m);
  }

  void rematch(Match& old, std::string kind, std::array<SeatState, 2> seats) override {
    auto keep = old.shared_from_this();
    for (auto uid : old.players()) unbind(uid, old);
    forget(old);
    start_match(std::move(kind), std::move(seats));
  }

  void unbind(std::int64_t uid, const Match& m) {
    if (uid == 0) return;
    of_player.with(uid, [&](auto& map) {
      if (auto it = map.find(uid); it != map.end() && it->second.get() == &m) map.erase(it);
    });
  }
  void forget(const Match& m) {
    std::lock_guard lock(matches_mu);
    if (auto it = matches.find(m.id()); it != matches.end() && it->second.get() == &m) matches.erase(it);
  }

  // ---- sending -------------------------------------------------------------

  void send(std::int64_t uid, json msg) {
    if (uid == 0) return;
    msg["serverNow"] = now();
    metrics::message_out(msg["t"].get_ref<const std::string&>());
    router->deliver(uid, zp::dump_json(msg));
  }
  void send_error(std::int64_t uid, std::string_view code) {
    metrics::error_sent(code);
    send(uid, json{{"t", "error"}, {"code", code}});
  }
  void send_room_error(std::int64_t uid, std::string_view code) {
    metrics::error_sent(code);
    send(uid, json{{"t", "room_error"}, {"code", code}});
  }
  void send_notices(const RoomNotices& notices) {
    for (const auto& [uid, code] : notices) send_room_error(uid, code);
  }

  // ---- state queries -------------------------------------------------------

  std::shared_ptr<Match> match_of(std::int64_t uid) const { return of_player.get(uid).value_or(nullptr); }
  bool in_running_match(std::int64_t uid) const {
    auto m = match_of(uid);
    return m && m->running();
  }
  bool busy_for_challenge(std::int64_t uid) const {
    return in_running_match(uid) || queue->contains(uid) || rooms->involved(uid);
  }

  void leave_rooms(std::int64_t uid) {
    RoomNotices notices;
    rooms->leave(uid, notices);
    send_notices(notices);
  }

  // A player who moves on from a finished match: the rematch is off for the other.
  void detach_from_ended(std::int64_t uid) {
    auto m = match_of(uid);
    if (!m || m->running()) return;
    unbind(uid, *m);
    m->moved_on(uid);
  }

  // ---- matches -------------------------------------------------------------

  SeatState human_seat(std::int64_t uid, const Profile& p) {
    SeatState s;
    s.uid = uid;
    s.prof = p;
    return s;
  }
  SeatState robot_seat(std::string_view level) {
    SeatState s;
    s.level = std::string(level);
    return s;
  }

  std::shared_ptr<Match> install(MatchState st) {
    auto strand = sched.make_strand();
    // Both players' sockets go to the loop the match's timer waits on: its messages,
    // deadlines and answers then stay on one thread.
    for (const auto& seat : st.seat)
      if (seat.human())
        if (auto conn = hub.find(seat.uid)) conn->move_to_loop(strand->loop());
    auto m = std::make_shared<Match>(std::move(st), std::move(strand), *this);
    if (handover) m->kept = std::make_shared<MatchKept>();
    {
      std::lock_guard lock(matches_mu);
      matches[m->id()] = m;
    }
    if (m->running()) running.fetch_add(1);
    for (auto uid : m->players())
      if (uid) of_player.set(uid, m);
    return m;
  }

  void start_match(std::string kind, std::array<SeatState, 2> seats) {
    const auto t = now();
    const Side first = randombytes_uniform(2) == 0 ? Side::A : Side::B;
    MatchState st;
    st.so = Shootout(first);
    st.id = random_hex(12);
    st.kind = std::move(kind);
    st.seat = std::move(seats);
    st.phase = Phase::Coin;
    st.until = t + cfg.coin_ms;
    for (auto& s : st.seat) {
      s.tally = MatchTally{};
      s.tally.user_id = s.uid;
      s.tally.quick = st.kind == "quick";
      s.grace_left = cfg.grace_ms;
      if (!s.human()) s.robot_seed = static_cast<std::int64_t>(randombytes_random());
    }
    for (auto& s : st.seat) {
      if (!s.human()) continue;
      queue->leave(s.uid);
      leave_rooms(s.uid);
      detach_from_ended(s.uid);
    }
    install(std::move(st))->start();
  }

  // ---- taking matches over -------------------------------------------------

  bool have_match(const std::string& id) const {
    std::lock_guard lock(matches_mu);
    return matches.count(id) > 0;
  }

  // A match claimed from a dead node goes on here from its last kept step. Nobody is
  // connected to it yet: every player still there counts as dropped from now, with the
  // grace they had left; choosing waits for them. Blocking threads only.
  // `greeting`: the player whose greeting waits for this (0: the sweep found it).
  // `fixed`: the part stored once (empty: `text` is the whole match, as older nodes kept it).
  void take_over(const std::string& text, const std::string& fixed, std::int64_t version, std::int64_t greeting = 0) {
    MatchState st;
    try {
      st = fixed.empty() ? match_state_from_json(zp::parse_json_or_throw(text))
                         : match_state_from_json(zp::parse_json_or_throw(fixed), zp::parse_json_or_throw(text));
    } catch (const std::exception& e) {
      log::write(log::Level::error, "takeover_unreadable", {{"error", e.what()}},
                 std::string("a match to take over cannot be read: ") + e.what());
      return;
    }
    if (have_match(st.id)) return;
    const auto t = now();
    if (st.phase == Phase::Ended) return adopt_ended(std::move(st), version);
    for (auto& s : st.seat) {
      s.greeted_gen = 0;  // connections are counted per node
      if (!s.human() || !s.connected) continue;
      s.connected = false;
      s.away_since = t;
      s.away_until = t + s.grace_left;
    }
    if (st.phase == Phase::Choose && !st.paused) st.paused_left = std::max<std::int64_t>(0, st.until - t);
    if (st.phase == Phase::Choose) st.paused = true;
    const std::string id = st.id;
    std::shared_ptr<Match> m;
    {
      // Two claims of one node (a greeting and the sweep) install it once.
      std::lock_guard lock(adopt_mu);
      if (have_match(id)) return;
      for (const auto& s : st.seat)
        if (s.human())
          profiles.with(s.uid, [&](auto& map) {
            if (!map.count(s.uid)) map[s.uid] = s.prof;
          });
      m = install(std::move(st));
      m->kept->version = version;
      if (!fixed.empty()) m->kept->fixed = std::make_shared<const std::string>(fixed);
    }
    log::write(log::Level::info, "match_taken_over", {{"match", id}, {"version", version}},
               "took match " + id + " over at step " + std::to_string(version));
    m->resume();
    // A player greeted elsewhere before the takeover (without the match) is sent back
    // (1012): they come again and are served from here.
    for (auto uid : m->players())
      if (uid && uid != greeting) hub.close_user(uid, CLOSE_RESTART);
  }
  std::mutex adopt_mu;

  // The node died between the end and its record: record it (the match id makes a
  // second record a no-op) and let the copy go.
  void adopt_ended(MatchState st, std::int64_t version) {
    std::vector<MatchTally> tallies;
    if (st.reason != "aborted")
      for (const auto& s : st.seat)
        if (s.human()) tallies.push_back(s.tally);
    std::vector<std::int64_t> players;
    for (const auto& s : st.seat)
      if (s.human()) players.push_back(s.uid);
    log::write(log::Level::info, "match_taken_over", {{"match", st.id}, {"version", version}, {"ended", true}},
               "took ended match " + st.id + " over to record it");
    try {
      if (!tallies.empty()) store.record_match(st.id, tallies);
    } catch (const std::exception& e) {
      log::write(log::Level::error, "match_record_failed", {{"error", e.what()}},
                 std::string("match record failed: ") + e.what());
      return;  // the copy stays for the next sweep
    }
    handover->finish(st.id, players);
  }

  // Before a player's greeting (blocking): a match of theirs kept in Redis but run
  // nowhere alive is claimed and goes on here, so the greeting resumes it.
  void prepare(std::int64_t uid) {
    try {
      if (match_of(uid)) return;
      auto id = handover->match_of(uid);
      if (!id || have_match(*id)) return;
      Claim c = handover->claim(*id);
      if (c.kind == Claim::Kind::held && !handover->owner_alive(c.owner)) c = handover->claim(*id);
      if (c.kind == Claim::Kind::taken || c.kind == Claim::Kind::mine) take_over(c.state, c.fixed, c.version, uid);
    } catch (const std::exception& e) {
      log::write(log::Level::error, "takeover_failed", {{"error", e.what()}},
                 std::string("taking a match over failed: ") + e.what());
    }
  }

  // Matches of dead nodes whose players come back nowhere (or through another node)
  // still end: once a lease, matches seen orphaned the time before are claimed.
  std::thread sweeper;
  std::mutex sweep_mu;
  std::condition_variable sweep_cv;
  bool sweep_stop = false;

  void sweep_loop() {
    std::set<std::string> seen;
    std::unique_lock lock(sweep_mu);
    while (!sweep_cv.wait_for(lock, std::chrono::milliseconds(handover->lease_ms()), [&] { return sweep_stop; })) {
      lock.unlock();
      std::set<std::string> now_seen;
      try {
        for (const auto& id : handover->orphans(64)) {
          if (!seen.count(id)) {
            now_seen.insert(id);
            continue;
          }
          if (have_match(id)) continue;
          Claim c = handover->claim(id);
          if (c.kind == Claim::Kind::taken || c.kind == Claim::Kind::mine) take_over(c.state, c.fixed, c.version);
        }
      } catch (const std::exception& e) {
        log::write(log::Level::error, "takeover_sweep_failed", {{"error", e.what()}},
                   std::string("the sweep for orphaned matches failed: ") + e.what());
      }
      seen = std::move(now_seen);
      lock.lock();
    }
  }

  void start_room_match(const std::string& code, std::int64_t joiner) {
    auto room = rooms->take_for_match(code, joiner, now());
    if (!room) return;
    auto hp = profiles.get(room->host);
    auto jp = profiles.get(joiner);
    if (!hp || !jp) return;
    start_match(room->reserved_for ? "friend" : "room", {human_seat(room->host, *hp), human_seat(joiner, *jp)});
  }

  void create_room(std::int64_t host, std::int64_t reserved_for) {
    const std::string code = rooms->create(host, reserved_for, now());
    send(host, json{{"t", "room_created"}, {"code", code}, {"link", cfg.room_link_base + "?cod=" + code}});
  }

  // ---- chores --------------------------------------------------------------

  void arm_chores() {
    chores_timer->arm(now() + std::max(1, cfg.housekeeping_ms), [this] {
      chores_now();
      arm_chores();
    });
  }

  void chores_now() {
    const auto t = now();
    for (const auto& [uid, level] : queue->due_offers(t, cfg.robot_offer_ms))
      send(uid, json{{"t", "robot_offer"}, {"level", level}});
    RoomNotices notices;
    auto waiting = rooms->sweep(t, cfg.room_ttl_ms, notices);
    send_notices(notices);
    // A host who came back meets the joiner who waited.
    for (const auto& room : waiting)
      if (room.host_connected && router->online(room.host) && !in_running_match(room.host))
        start_room_match(room.code, room.joiner);
  }

  // ---- connection life -----------------------------------------------------

  void on_greeting(std::int64_t uid, json hello, Hub::GreetingDone done) {
    Profile p;
    if (auto u = hello.find("user"); u != hello.end() && u->is_object()) {
      if (auto n = u->find("username"); n != u->end() && n->is_string()) p.username = n->get<std::string>();
      if (auto e = u->find("elo"); e != u->end() && e->is_number_integer()) p.elo = e->get<int>();
      if (auto k = u->find("kit"); k != u->end()) p.kit = zp::dump_json(*k);
    }
    std::uint64_t gen = 0;
    if (auto c = hub.find(uid)) gen = c->generation();
    greeted.set(uid, gen);
    // The lobby is the only writer of ratings: while a match record of the player is
    // still on its way to the disk, the greeting's copy from the database may be older.
    if (unwritten.contains(uid))
      if (auto old = profiles.get(uid)) {
        p.elo = old->elo;
        if (auto u = hello.find("user"); u != hello.end() && u->is_object()) (*u)["elo"] = p.elo;
      }
    profiles.set(uid, p);
    rooms->host_back(uid);
    auto m = match_of(uid);
    if (!m) return done(std::move(hello));
    if (!m->running()) {
      // The end was sent to the old connection; a greeting without resume says it is over.
      detach_from_ended(uid);
      return done(std::move(hello));
    }
    // A player back in a running match joins its loop, like the players at its start.
    if (auto c = hub.find(uid)) c->move_to_loop(m->loop());
    m->greet(uid, gen, std::move(hello), std::move(done));
  }

  void on_drop(const Connection& c) {
    const auto uid = c.user_id();
    // A drop handled after the player's next greeting is old news.
    if (auto cur = hub.find(uid); cur && cur->generation() > c.generation()) return;
    if (greeted.get(uid).value_or(0) > c.generation()) return;
    queue->leave(uid);
    rooms->dropped(uid, now());
    auto m = match_of(uid);
    if (m && !m->running()) {
      detach_from_ended(uid);
      m = nullptr;
    }
    if (!m) {
      // Nothing holds the player any more: forget the cached profile too.
      if (!rooms->hosts(uid)) {
        if (!unwritten.contains(uid)) profiles.erase(uid);
        greeted.erase(uid);
      }
      return;
    }
    m->drop(uid, c.generation());
  }

  // An account changed over REST (name, kit) or is gone: the cached copy follows.
  void on_account(std::int64_t uid, const json* user) {
    if (!user) return forget_account(uid);
    profiles.with(uid, [&](auto& map) {
      auto it = map.find(uid);
      if (it == map.end()) return;
      if (auto n = user->find("username"); n != user->end())
        it->second.username = n->is_string() ? n->get<std::string>() : "";
      if (auto k = user->find("kit"); k != user->end()) it->second.kit = zp::dump_json(*k);
    });
  }

  // Nothing of a deleted (or banned) account may linger: its queue place, rooms, seat.
  void forget_account(std::int64_t uid) {
    queue->leave(uid);
    leave_rooms(uid);
    if (auto m = match_of(uid)) {
      unbind(uid, *m);
      m->forfeit(uid);
    }
    profiles.erase(uid);
    greeted.erase(uid);
  }

  // ---- lobby requests ------------------------------------------------------

  void on_queue(std::int64_t uid) {
    auto p = profiles.get(uid);
    if (!p) return;
    if (p->username.empty()) return send_error(uid, "no_username");
    if (in_running_match(uid)) return send_error(uid, "busy");
    leave_rooms(uid);
    detach_from_ended(uid);
    send(uid, json{{"t", "queued"}});
    // The waiting player nearest in rating, or a place in the queue.
    if (auto other = queue->join(uid, p->elo, now())) {
      const Profile theirs = profiles.get(*other).value_or(Profile{});
      start_match("quick", {human_seat(*other, theirs), human_seat(uid, *p)});
    }
  }

  // Only the robot that was offered, to a player still waiting for it.
  void on_robot_accept(std::int64_t uid) {
    auto p = profiles.get(uid);
    if (!p) return;
    if (in_running_match(uid)) return send_error(uid, "busy");
    if (p->username.empty()) return send_error(uid, "invalid");
    auto level = queue->take_offer(uid);
    if (!level) return send_error(uid, "invalid");
    start_match("robot", {human_seat(uid, *p), robot_seat(*level)});
  }

  void on_room_create(std::int64_t uid) {
    auto p = profiles.get(uid);
    if (!p) return;
    if (p->username.empty()) return send_error(uid, "no_username");
    if (in_running_match(uid)) return send_room_error(uid, "busy");
    queue->leave(uid);
    leave_rooms(uid);
    detach_from_ended(uid);
    create_room(uid, 0);
  }

  void on_room_join(const Connection& c, const json& msg) {
    const auto uid = c.user_id();
    auto code = normalise_code(msg.contains("code") ? msg["code"] : json(nullptr));
    auto p = profiles.get(uid);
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
    RoomInfo room;
    switch (rooms->find(*code, &room)) {
      case RoomLookup::filled: return send_room_error(uid, "full");  // a real code, its match begun
      case RoomLookup::expired: return failed("expired");
      case RoomLookup::unknown: return failed("not_found");
      case RoomLookup::open: break;
    }
    if (room.host == uid) return send_room_error(uid, "busy");
    if ((room.reserved_for && room.reserved_for != uid) || (room.joiner && room.joiner != uid))
      return send_room_error(uid, "full");
    if (in_running_match(uid)) return send_room_error(uid, "busy");
    const bool host_here = room.host_connected && router->online(room.host);
    if (in_running_match(room.host)) return send_room_error(uid, "host_away");
    if (!host_here) {
      if (now() - room.host_away_since > cfg.grace_ms) return send_room_error(uid, "host_away");
      queue->leave(uid);
      RoomNotices notices;
      rooms->wait_for_host(*code, uid, notices);
      send_notices(notices);
      return send(uid, json{{"t", "room_waiting_host"}});
    }
    start_room_match(*code, uid);
  }

  void on_challenge(std::int64_t uid, const json& msg) {
    auto name = msg.find("username");
    auto p = profiles.get(uid);
    if (!p) return;
    if (name == msg.end() || !name->is_string() || name->get<std::string>().empty() ||
        name->get<std::string>().size() > 64)
      return send_error(uid, "not_found");
    if (p->username.empty()) return send_error(uid, "no_username");
    // Who the name belongs to and whether they are friends: asked of the database executor,
    // and the answer finishes the request, so no network thread waits on it.
    hub.run_blocking([this, uid, target_name = name->get<std::string>()] {
      std::optional<std::int64_t> target;
      bool friends = false;
      try {
        target = store.user_by_username(target_name);
        friends = target && *target != uid && store.are_friends(uid, *target);
      } catch (const std::exception& e) {
        log::write(log::Level::error, "challenge_lookup_failed", {{"error", e.what()}},
                   std::string("challenge lookup failed: ") + e.what());
        return send_error(uid, "not_found");
      }
      finish_challenge(uid, target, friends);
    });
  }

  void finish_challenge(std::int64_t uid, std::optional<std::int64_t> target, bool friends) {
    auto p = profiles.get(uid);
    if (!p || !router->online(uid)) return;
    if (!target) return send_error(uid, "not_found");
    if (*target == uid) return send_error(uid, "self");
    if (!friends) return send_error(uid, "not_friend");
    if (!router->online(*target)) return send_error(uid, "offline");
    if (in_running_match(uid) || busy_for_challenge(*target)) return send_error(uid, "busy");
    queue->leave(uid);
    leave_rooms(uid);
    detach_from_ended(uid);
    create_room(uid, *target);
    send(*target, json{{"t", "challenge"}, {"from", p->username}, {"code", rooms->code_of_host(uid).value_or("")}});
  }

  // ---- match requests ------------------------------------------------------

  void on_choice(std::int64_t uid, ChoiceMsg msg, bool lock_it) {
    const double t0 = metrics::steady_seconds();
    auto m = match_of(uid);
    if (!m) return send_error(uid, "invalid");
    m->choice(uid, std::move(msg), lock_it, now(), t0);
  }

  void on_rematch(std::int64_t uid) {
    auto m = match_of(uid);
    if (!m) return send_error(uid, "no_rematch");
    m->rematch(uid);
  }

  void on_leave_match(std::int64_t uid) {
    if (auto m = match_of(uid)) m->leave(uid);
  }

  // `phrase`: one of PHRASES, or empty for anything else.
  void on_chat(std::int64_t uid, std::string_view phrase) {
    if (phrase.empty()) return send_error(uid, "invalid");
    if (auto m = match_of(uid)) m->chat(uid, std::string(phrase));
  }
};

Lobby::Lobby(Hub& hub, Store& store, const BalanceTable& balance, Scheduler& scheduler, LobbyConfig config,
             LobbyParts parts)
    : impl_(std::make_unique<Impl>(hub, store, balance, scheduler, std::move(config), std::move(parts))) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
  Impl* I = impl_.get();
  auto by_user = [](auto f) {
    return [f = std::move(f)](const Hub::ConnPtr& c, const json& msg) {
      if (c) f(c->user_id(), msg);
    };
  };
  auto fast_by_user = [](auto f) {
    return [f = std::move(f)](const Hub::ConnPtr& c, const inbound::Message& msg) {
      if (c) f(c->user_id(), msg);
    };
  };
  // Requests that read nothing but their type, read the same way whatever the path.
  auto bare = [&](std::string type, auto f) {
    hub.on(std::move(type), by_user([f](std::int64_t u, const json&) { f(u); }),
           fast_by_user([f](std::int64_t u, const inbound::Message&) { f(u); }));
  };
  bare("queue", [I](std::int64_t u) { I->on_queue(u); });
  bare("cancel_queue", [I](std::int64_t u) { I->queue->leave(u); });
  bare("robot_accept", [I](std::int64_t u) { I->on_robot_accept(u); });
  bare("room_create", [I](std::int64_t u) { I->on_room_create(u); });
  hub.on("room_join", [I](const Hub::ConnPtr& c, const json& m) {
    if (c) I->on_room_join(*c, m);
  });
  bare("room_leave", [I](std::int64_t u) { I->leave_rooms(u); });
  hub.on("challenge", by_user([I](std::int64_t u, const json& m) { I->on_challenge(u, m); }));
  hub.on("choice", by_user([I](std::int64_t u, const json& m) { I->on_choice(u, ChoiceMsg::read(m), false); }),
         fast_by_user([I](std::int64_t u, const inbound::Message& m) { I->on_choice(u, ChoiceMsg::read(m), false); }));
  hub.on("lock", by_user([I](std::int64_t u, const json& m) { I->on_choice(u, ChoiceMsg::read(m), true); }),
         fast_by_user([I](std::int64_t u, const inbound::Message& m) { I->on_choice(u, ChoiceMsg::read(m), true); }));
  bare("rematch", [I](std::int64_t u) { I->on_rematch(u); });
  bare("leave_match", [I](std::int64_t u) { I->on_leave_match(u); });
  hub.on("chat", by_user([I](std::int64_t u, const json& m) { I->on_chat(u, chat_phrase(m)); }),
         fast_by_user([I](std::int64_t u, const inbound::Message& m) { I->on_chat(u, chat_phrase(m)); }));
  hub.set_greeting_hook([I](std::int64_t u, json hello, Hub::GreetingDone done) {
    I->on_greeting(u, std::move(hello), std::move(done));
  });
  hub.set_drop_hook([I](const Connection& c) { I->on_drop(c); });
  hub.set_account_hook([I](std::int64_t u, const json* user) { I->on_account(u, user); });
  if (I->handover) {
    hub.set_prepare_hook([I](std::int64_t u) { I->prepare(u); });
    I->sweeper = std::thread([I] { I->sweep_loop(); });
  }
  I->chores->post([I] { I->arm_chores(); });
}

Lobby::~Lobby() {
  if (impl_->sweeper.joinable()) {
    {
      std::lock_guard lock(impl_->sweep_mu);
      impl_->sweep_stop = true;
    }
    impl_->sweep_cv.notify_all();
    impl_->sweeper.join();
  }
  impl_->hub.set_prepare_hook(nullptr);
  // Steps still on their way to Redis call back into the lobby.
  if (impl_->handover) impl_->handover->flush();
  impl_->hub.set_greeting_hook(nullptr);
  impl_->hub.set_drop_hook(nullptr);
  impl_->hub.set_account_hook(nullptr);
  impl_->chores_timer->cancel();
}

void Lobby::adopt(const MatchState& state) { impl_->install(state)->resume(); }

std::size_t Lobby::running_matches() const { return impl_->running.load(); }
std::size_t Lobby::queue_length() const { return impl_->queue->size(); }
std::size_t Lobby::finished_matches() const { return impl_->finished.load(); }

}  // namespace zp::server
