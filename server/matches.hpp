#pragma once
// One running match: its state in one plain struct, owned by one strand with one timer
// for whichever deadline comes next. Nothing here is shared by two matches.
#include "exec.hpp"
#include "inbound.hpp"
#include "lobby_config.hpp"
#include "router.hpp"
#include "store.hpp"

#include "core/records.hpp"
#include "core/shootout.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zp {
struct BalanceTable;
}

namespace zp::server {

struct Profile {
  std::string username;
  int elo = 1000;
  // Kept as its JSON text: a parsed object costs every connected player about a kilobyte.
  std::string kit = "null";
};

enum class Phase { Coin, Choose, Result, Ended };

struct SeatState {
  std::int64_t uid = 0;  // 0: the server's robot
  Profile prof;
  std::string level;            // the robot's level
  std::int64_t robot_seed = 0;  // the robot draws each kick's choice from this and the kick
  bool connected = true;
  std::uint64_t greeted_gen = 0;  // the connection this seat was last greeted on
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

// Everything a match is; another node can carry on from a copy of it.
struct MatchState {
  std::string id;
  std::string kind;  // "quick", "robot", "room", "friend"
  std::array<SeatState, 2> seat;
  Shootout so{Side::A};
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

  static int idx(Side s) { return s == Side::A ? 0 : 1; }
  static Side side(int i) { return i == 0 ? Side::A : Side::B; }
  Side shooter() const { return so.next_shooter().value_or(Side::A); }
  Role role_of(int i) const { return side(i) == shooter() ? Role::Shooter : Role::Keeper; }
  int seat_of(std::int64_t uid) const { return seat[0].uid == uid ? 0 : (seat[1].uid == uid ? 1 : -1); }
};

nlohmann::json match_state_to_json(const MatchState& m);
// Throws (nlohmann::json::exception, std::invalid_argument) on a malformed record.
MatchState match_state_from_json(const nlohmann::json& j);
// The same record in two parts, for a copy kept at every step: what is fixed at the
// match's start (ids, names, profiles, kits), kept once, and what a step may change.
nlohmann::json match_fixed_to_json(const MatchState& m);
nlohmann::json match_step_to_json(const MatchState& m);
MatchState match_state_from_json(const nlohmann::json& fixed, const nlohmann::json& step);

class Match;

// A `choice` or `lock` as it came in, read on the socket's thread: the match's strand
// gets a few plain fields instead of a copy of the parsed message.
struct ChoiceMsg {
  enum class Field { absent, bad, ok };  // bad: unreadable or out of range
  std::optional<int> kick;
  Field shot = Field::absent;
  Field keeper = Field::absent;
  ShotChoice shot_value;
  KeeperChoice keeper_value;
  static ChoiceMsg read(const nlohmann::json& msg);
  // The same from a message read without a parsed object.
  static ChoiceMsg read(const inbound::Message& msg);
};

// What a match needs from the lobby around it.
class MatchHost {
 public:
  virtual ~MatchHost() = default;
  virtual std::int64_t now() const = 0;
  virtual const LobbyConfig& config() const = 0;
  virtual const BalanceTable& table() const = 0;
  // "A message for player X": wherever the player is connected.
  virtual void deliver(std::int64_t uid, std::string text) = 0;
  // The same for a seat's player, through the seat's cache (see router.hpp).
  virtual void deliver(std::int64_t uid, std::string text, RouteCache& cache) {
    (void)cache;
    deliver(uid, std::move(text));
  }
  virtual bool online(std::int64_t uid) const = 0;
  // The match ended: its figures are stored first, then `end` goes to `to`.
  virtual void match_ended(Match& m, std::vector<MatchTally> tallies, nlohmann::json end, std::vector<std::int64_t> to,
                           std::vector<std::string> transcript) = 0;
  // A player moved on from the ended match; once no human is left it is forgotten.
  virtual void player_left(Match& m, std::int64_t uid, bool last) = 0;
  // The rematch window closed: forget the match and whoever is still bound to it.
  virtual void match_gone(Match& m) = 0;
  // Another node took the match over: forget it here (`running`: it had not ended).
  virtual void match_lost(Match& m, bool running) {
    (void)running;
    match_gone(m);
  }
  // Both asked for a rematch: a new match with these seats replaces this one.
  virtual void rematch(Match& old, std::string kind, std::array<SeatState, 2> seats) = 0;
  // After every step of the match, on its strand (a place to keep a copy elsewhere).
  virtual void changed(Match&) {}
  // True: what a step sends is held in the match (take_held) until `changed` lets it go,
  // so that nothing is announced before the copy of the step is kept.
  virtual bool holds_messages() const { return false; }
};

// What the host keeps beside a match (the copy kept elsewhere); the host defines it.
struct MatchKept;

class Match : public std::enable_shared_from_this<Match> {
 public:
  Match(MatchState state, std::shared_ptr<Strand> strand, MatchHost& host);
  ~Match();
  Match(const Match&) = delete;
  Match& operator=(const Match&) = delete;

  const std::string& id() const { return id_; }
  // The event loop its timer waits on (see Strand::loop).
  void* loop() const { return strand_->loop(); }
  const std::array<std::int64_t, 2>& players() const { return players_; }
  // Read from any thread; the state itself is the strand's.
  bool running() const { return !ended_.load(std::memory_order_acquire); }

  // Each posts to the match's strand. `now` is when the request came in.
  void start();
  // Arms the next deadline of a match carried on from elsewhere; nothing is sent.
  void resume();
  void choice(std::int64_t uid, ChoiceMsg msg, bool lock, std::int64_t now, double t0_steady);
  void rematch(std::int64_t uid);
  void leave(std::int64_t uid);
  void chat(std::int64_t uid, std::string phrase);
  // The player's connection `gen` was greeted: `hello` gets the resume snapshot.
  void greet(std::int64_t uid, std::uint64_t gen, nlohmann::json hello, std::function<void(nlohmann::json)> done);
  void drop(std::int64_t uid, std::uint64_t gen);
  // The account is gone (deleted, banned): a running match is forfeited.
  void forfeit(std::int64_t uid);
  // A player who moves on from the ended match.
  void moved_on(std::int64_t uid);
  // Runs `fn` with the state on the strand.
  void inspect(std::function<void(const MatchState&)> fn);
  // Another node runs this match now: it stops here without a word or a record.
  void abandon();
  // What the steps so far sent while the host holds messages, in order (strand only).
  std::vector<std::pair<std::int64_t, std::string>> take_held() { return std::move(held_); }
  // Whether the last step only set a choice not yet locked: it announces nothing, and
  // a choice lost with its node is one lost on the way (strand only).
  bool take_quiet() { return std::exchange(quiet_, false); }
  std::shared_ptr<MatchKept> kept;  // the host's, set before the match starts

  // On the strand only.
  const MatchState& state() const { return st_; }

 private:
  template <class F>
  void on_strand(F&& f);
  void send(std::int64_t uid, nlohmann::json msg);
  // A message already written (the hot ones, see wire.hpp).
  void send_text(std::int64_t uid, std::string_view type, std::string text);
  void send_both_text(std::string_view type, std::string text);
  void send_error(std::int64_t uid, std::string_view code);
  void deliver(std::int64_t uid, std::string text);
  bool noting() const;  // transcripts are kept
  void note(const nlohmann::json& msg);
  nlohmann::json opponent_json(int i) const;
  nlohmann::json snapshot(int i, std::int64_t now) const;
  bool anyone_away() const;
  void open_kick(std::int64_t now);
  void resolve_kick(std::int64_t now);
  void end_match(Winner w, std::string reason, std::int64_t now);
  std::vector<MatchTally> tally_end(Winner w);
  void leave_ended(std::int64_t uid);
  void step(std::int64_t now);
  void rearm();

  std::string id_;
  std::array<std::int64_t, 2> players_{};
  MatchState st_;
  std::shared_ptr<Strand> strand_;
  std::unique_ptr<Timer> timer_;
  MatchHost& host_;
  std::atomic<bool> ended_{false};
  bool abandoned_ = false;
  bool quiet_ = false;
  std::vector<std::pair<std::int64_t, std::string>> held_;
  std::array<RouteCache, 2> routes_;  // by seat
};

// The commitment kick_start carries: SHA-256 of "<seed>:<salt>", revealed in kick_result.
std::string seed_commit(std::int64_t seed, const std::string& salt);
nlohmann::json winner_json(Winner w);
// Elo after one game: `score` 1 win, 0.5 draw, 0 loss.
int elo_after(int mine, int theirs, double score, int k);

}  // namespace zp::server
