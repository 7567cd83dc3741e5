/*
 * Follows a match that a server runs and shows it in the same phases as an offline one. Messages
 * enter through feed(), which decodes them and passes each to its handler; choices, locks and
 * requests leave through outbox. tick() advances clock_, on which deadlines, pauses and the
 * rematch window are measured, and makes the phase changes that need no message. Choosing ends on
 * the server's word, since tick() never leaves Choose. A match end that arrives during playback
 * waits in pending_end_ until the reaction is over.
 */
#include "match/online/net_match_controller.hpp"

#include <iostream>

#include <algorithm>
#include <type_traits>

namespace zp {

namespace {
// Joins several lambdas into one callable, from which std::visit picks by the type of the message.
template <class... Fs>
struct Overload : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overload(Fs...) -> Overload<Fs...>;
}  // namespace

// Keeps the distance in seconds between server time and clock_. With the server at 50000 ms and
// clock_ at 12, the offset is 38. A message without a time leaves the old offset in force.
void NetMatchController::apply_server_now(std::optional<double> ms) {
  if (ms) offset_ = *ms / 1000.0 - clock_;
}

// While paused the remaining time is frozen, though clock_ runs on.
double NetMatchController::choose_left() const {
  return paused_ ? paused_left_ : std::max(local_deadline_ - clock_, 0.0);
}

// The time must be checked as well as the phase, because Choose stays on after the deadline until
// the server sends something.
bool NetMatchController::choosing_open() const {
  return phase_ == MatchPhase::Choose && !locked_ && choose_left() > 0.0;
}

// Uses up kick_loaded_, so that a loaded kick is opened once.
void NetMatchController::enter_choosing() {
  kick_loaded_ = false;
  phase_ = MatchPhase::Choose;
  time_left_ = choose_left();
}

void NetMatchController::enter_reaction() {
  phase_ = MatchPhase::React;
  time_left_ = REACT_TIME;
}

void NetMatchController::tick(double dt) {
  const MatchPhase before = phase_;
  clock_ += dt;
  // An expiry of 0 means that no rematch window is running.
  if (phase_ == MatchPhase::Finished && rematch_expiry_ > 0.0 && clock_ >= rematch_expiry_) {
    rematch_expiry_ = 0.0;
    rematch_ = "closed";
  }
  if (away_) away_left_ = std::max(away_left_ - dt, 0.0);
  switch (phase_) {
    case MatchPhase::Coin:
      time_left_ -= dt;
      if (time_left_ <= 0.0) {
        phase_ = MatchPhase::Ready;
        time_left_ = 0.0;
      }
      break;
    case MatchPhase::Ready:
      // Ready has no countdown here; it waits for the server's kick start.
      if (kick_loaded_) enter_choosing();
      break;
    case MatchPhase::Anim:
      playback_ += dt;
      // Moves on even if the screen never reports the end of its playback through anim_done().
      if (playback_ >= ANIM_TIMEOUT) enter_reaction();
      break;
    case MatchPhase::React:
      time_left_ -= dt;
      // A loaded kick cuts the reaction short, while a waiting match end lets it run out first.
      // With neither, the phase stays React.
      if (kick_loaded_) {
        phase_ = MatchPhase::Ready;
        time_left_ = 0.0;
      } else if (time_left_ <= 0.0 && pending_end_) {
        const proto::MatchEnd e = *pending_end_;
        finish(End{e.winner, e.score, e.reason});
      }
      break;
    case MatchPhase::Idle:
    case MatchPhase::Choose:
    case MatchPhase::Finished: break;
  }
  if (phase_ != before) resumed_ = false;
}

void NetMatchController::feed(const nlohmann::json& msg) {
  // Every kick the server commits to is checked when its result comes.
  const auto resume = msg.is_object() ? msg.find("resume") : msg.end();
  const bool committed = msg.is_object() &&
                         (msg.contains("seedCommit") ||
                          (resume != msg.end() && resume->is_object() && resume->contains("seedCommit")));
  // The verifier is made at the first message that carries a commitment, also one inside a resume
  // state, and from then on sees every message, this one included.
  if (!verifier_ && committed) verifier_ = std::make_shared<KickVerifier>(game_balance());
  if (verifier_) {
    const bool was_failed = verifier_->failed();
    verifier_->observe(msg);
    // Reports only the change to failed, so one bad match gives one line. The message is still
    // applied below.
    if (!was_failed && verifier_->failed())
      std::cerr << "online match not verified: " << verifier_->problems().front() << "\n";
  }
  feed_decoded(proto::decode(msg));
}

void NetMatchController::feed_decoded(const proto::Inbound& in) {
  // Must come before the handlers, which convert server deadlines with this offset.
  apply_server_now(in.server_now);
  const MatchPhase before = phase_;
  bool from_snapshot = false;
  bool was_start = false;
  std::visit(Overload{
                 [&](const proto::Hello& h) {
                   // A greeting with no match to resume means that a match still shown here is
                   // gone, so it ends through on_lost().
                   if (h.resume) {
                     on_snapshot(*h.resume);
                     from_snapshot = true;
                   } else if (h.resume_unreadable) {
                     // A match is running but cannot be shown: it ends here, never waits.
                     if (phase_ == MatchPhase::Idle) end_now("lost");
                     else on_lost();
                   } else {
                     on_lost();
                   }
                 },
                 [&](const proto::MatchStart& m) {
                   on_match_start(m);
                   was_start = true;
                 },
                 [&](const proto::KickStart& k) { on_kick_start(k); },
                 [&](const proto::KickResult& k) { on_kick_result(k); },
                 [&](const proto::MatchEnd& e) { on_match_end(e); },
                 [&](const proto::Snapshot& s) {
                   on_snapshot(s.state);
                   from_snapshot = true;
                 },
                 [&](const proto::OpponentAway& a) {
                   away_ = true;
                   away_left_ = std::max(a.grace_ms / 1000.0, 0.0);
                   pause();
                 },
                 [&](const proto::OpponentBack& b) {
                   away_ = false;
                   away_left_ = 0.0;
                   unpause(b.deadline);
                 },
                 [&](const proto::RematchWaiting&) { rematch_ = "waiting"; },
                 [&](const proto::RematchOffer& o) {
                   rematch_ = "offered";
                   if (o.expires_at) rematch_expiry_ = to_local(*o.expires_at);
                 },
                 [&](const proto::Error& e) { on_error(e.code); },
                 [](const auto&) {},
             },
             in.body);
  // A new match may begin in the phase already shown, so comparing phases is not enough to clear
  // the flag; was_start covers that case.
  if (from_snapshot) resumed_ = true;
  else if (phase_ != before || was_start) resumed_ = false;
}

// Resets everything a previous match may have left, since a rematch reuses this object. It does
// not ask whether a match is running, so it also works from Finished. Clearing outbox keeps old
// choices from reaching the new match.
void NetMatchController::on_match_start(const proto::MatchStart& m) {
  seat_ = m.you;
  first_ = m.first;
  opponent_ = std::make_shared<const nlohmann::json>(m.opponent);
  kind_ = m.kind;
  match_id_ = m.match_id;
  kicks_.clear();
  score_ = {};
  kick_ = 0;
  role_ = first_ == seat_ ? Role::Shooter : Role::Keeper;
  choice_ = {};
  last_human_choice_ = {};
  last_result_.reset();
  locked_ = false;
  kick_loaded_ = false;
  pending_end_.reset();
  end_.reset();
  away_ = false;
  away_left_ = 0.0;
  paused_ = false;
  elo_change_.reset();
  rematch_.clear();
  rematch_expiry_ = 0.0;
  error_.clear();
  outbox.clear();
  phase_ = MatchPhase::Coin;
  time_left_ = COIN_TIME;
}

// Messages without a kick field belong to no kick and stay queued.
void NetMatchController::drop_other_kicks(int kick) {
  std::erase_if(outbox, [kick](const nlohmann::json& m) {
    auto it = m.find("kick");
    return it != m.end() && *it != kick;
  });
}

void NetMatchController::drop_kick(int kick) {
  std::erase_if(outbox, [kick](const nlohmann::json& m) {
    auto it = m.find("kick");
    return it != m.end() && *it == kick;
  });
}

// Loads the kick but does not open it: tick() goes through Ready first. During Anim this ends the
// playback, and during React the phase is left for tick() to change.
void NetMatchController::on_kick_start(const proto::KickStart& k) {
  if (!running()) return;
  kick_ = k.kick;
  role_ = k.role;
  choice_ = {};
  locked_ = false;
  error_.clear();
  paused_ = false;
  local_deadline_ = to_local(k.deadline);
  kick_loaded_ = true;
  drop_other_kicks(k.kick);
  if (phase_ == MatchPhase::Anim) {
    enter_reaction();
  } else if (phase_ == MatchPhase::Coin || phase_ == MatchPhase::Choose) {
    phase_ = MatchPhase::Ready;
    time_left_ = 0.0;
  }
}

void NetMatchController::on_kick_result(const proto::KickResult& k) {
  if (!running()) return;
  kick_ = k.kick;
  score_ = k.score;
  kicks_ = k.kicks;
  last_result_ = k.result;
  // Must be saved now, as the next kick start empties choice_.
  last_human_choice_ = choice_;
  kick_loaded_ = false;
  paused_ = false;
  phase_ = MatchPhase::Anim;
  playback_ = 0.0;
  time_left_ = 0.0;
}

void NetMatchController::on_match_end(const proto::MatchEnd& e) {
  if (!running()) return;
  away_ = false;
  away_left_ = 0.0;
  paused_ = false;
  pending_end_ = e;
  // The rematch window counts from the arrival of the end, not from when it is shown: an end that
  // came at 40 and is shown at 43 has used 3 seconds of it.
  end_clock_ = clock_;
  // Playback and reaction finish first, so the result does not appear ahead of the kick that
  // decided it; tick() then calls finish().
  if (phase_ == MatchPhase::Anim || (phase_ == MatchPhase::React && time_left_ > 0.0)) return;
  finish(End{e.winner, e.score, e.reason});
}

// Shows an end sent by the server. Unlike end_now() it leaves outbox alone and, unless the match
// was aborted, opens the rematch window.
void NetMatchController::finish(const End& e) {
  end_ = e;
  pending_end_.reset();
  kick_loaded_ = false;
  away_ = false;
  away_left_ = 0.0;
  if (e.reason == "aborted") {
    rematch_ = "closed";
    rematch_expiry_ = 0.0;
  } else {
    rematch_expiry_ = end_clock_ + REMATCH_WINDOW;
  }
  phase_ = MatchPhase::Finished;
  time_left_ = 0.0;
}

// An end already received from the server counts more than the lost match, so its winner and score
// are kept.
void NetMatchController::on_lost() {
  if (!running()) return;
  if (pending_end_) {
    const proto::MatchEnd e = *pending_end_;
    finish(End{e.winner, e.score, e.reason});
  } else {
    end_locally("lost");
  }
}

void NetMatchController::end_locally(std::string_view reason) {
  if (running()) end_now(reason);
}

// Ends the match without a server result: no winner, the last known score, no rematch and nothing
// left to send. It does not check for a running match, which lets feed_decoded() use it from Idle.
void NetMatchController::end_now(std::string_view reason) {
  end_ = End{Winner::None, score_, std::string(reason)};
  pending_end_.reset();
  kick_loaded_ = false;
  away_ = false;
  away_left_ = 0.0;
  paused_ = false;
  rematch_ = "closed";
  rematch_expiry_ = 0.0;
  outbox.clear();
  phase_ = MatchPhase::Finished;
  time_left_ = 0.0;
}

// A refusal for being locked or too late closes the choice here too. An invalid choice is dropped
// and choosing reopens, but only while the phase is still Choose.
void NetMatchController::on_error(const std::string& code) {
  error_ = code;
  if (code == "locked" || code == "too_late") {
    locked_ = true;
  } else if (code == "invalid") {
    if (phase_ == MatchPhase::Choose) {
      locked_ = false;
      choice_ = {};
    }
  } else if (code == "no_rematch") {
    rematch_ = "closed";
  }
}

void NetMatchController::pause() {
  // The time left is taken only at the first pause; a second one would otherwise measure against a
  // deadline that has gone stale.
  if ((phase_ == MatchPhase::Choose || kick_loaded_) && !paused_)
    paused_left_ = std::max(local_deadline_ - clock_, 0.0);
  paused_ = true;
}

// The server's new deadline wins. Without one the frozen time is added to the present: 4 s left at
// the pause and a return at clock 30 give a deadline of 34.
void NetMatchController::unpause(std::optional<double> deadline_ms) {
  if (deadline_ms) local_deadline_ = to_local(*deadline_ms);
  else if (paused_) local_deadline_ = clock_ + paused_left_;
  paused_ = false;
}

// Rebuilds the match from a full server state. Optional fields that are missing, such as seat,
// role or last result, keep their present values.
void NetMatchController::on_snapshot(const proto::StateObject& s) {
  apply_server_now(s.server_now);
  if (s.you) seat_ = *s.you;
  if (s.first) first_ = *s.first;
  if (s.kind) kind_ = *s.kind;
  if (s.match_id) match_id_ = *s.match_id;
  opponent_ = std::make_shared<const nlohmann::json>(s.opponent);
  score_ = s.score;
  kicks_ = s.kicks;
  if (s.role) role_ = s.role;
  // Has to be worked out before kick_ and phase_ are overwritten below.
  const bool same_open_kick = kick_ == s.kick && phase_ == MatchPhase::Choose;
  kick_ = s.kick;
  if (s.last_result) last_result_ = s.last_result;
  away_ = s.opponent_away;
  if (!away_) away_left_ = 0.0;
  paused_ = s.paused;
  pending_end_.reset();
  kick_loaded_ = false;
  if (s.phase != "ended" && s.phase != "") end_.reset();

  if (s.phase == "coin") {
    phase_ = MatchPhase::Coin;
    time_left_ = COIN_TIME;
  } else if (s.phase == "ready") {
    phase_ = MatchPhase::Ready;
    time_left_ = 0.0;
  } else if (s.phase == "choose") {
    local_deadline_ = to_local(s.deadline);
    // Uses the server's own two times, so it also holds when the match is paused: a deadline of
    // 50000 and a server time of 46500 leave 3.5 s. Without a server time it is 0.
    paused_left_ = std::max((s.deadline - s.server_now.value_or(s.deadline)) / 1000.0, 0.0);
    phase_ = MatchPhase::Choose;
    time_left_ = choose_left();
    // The server's choice is taken if it is locked, if this is another kick or if nothing was
    // chosen here. Otherwise the local choice may never have arrived, so it is kept and sent
    // again.
    if (s.locked || !same_open_kick || !has_value(choice_)) {
      choice_ = s.choice;
      locked_ = s.locked;
    } else {
      // Old messages for this kick go first, so the choice is not queued twice. The lock must
      // follow the choice it confirms.
      drop_kick(kick_);
      if (const auto* shot = std::get_if<ShotChoice>(&choice_)) outbox.push_back(proto::choice(kick_, *shot));
      else if (const auto* keeper = std::get_if<KeeperChoice>(&choice_))
        outbox.push_back(proto::choice(kick_, *keeper));
      if (locked_) outbox.push_back(proto::lock(kick_));
    }
  } else if (s.phase == "result") {
    // The kick is not played again after a resume; only its reaction time is given.
    phase_ = MatchPhase::React;
    time_left_ = REACT_TIME;
  } else if (s.phase == "ended") {
    end_clock_ = clock_;
    finish(End{s.winner, s.score, s.reason});
  }
}

// The choice shows at once and is queued for the server, which can still refuse it through
// on_error(). Each change before the lock queues another message.
bool NetMatchController::submit_human_shot(const ShotChoice& shot) {
  if (!choosing_open() || role_ != Role::Shooter) return false;
  choice_ = shot;
  outbox.push_back(proto::choice(kick_, shot));
  return true;
}

bool NetMatchController::submit_human_keeper(const KeeperChoice& keeper) {
  if (!choosing_open() || role_ != Role::Keeper) return false;
  choice_ = keeper;
  outbox.push_back(proto::choice(kick_, keeper));
  return true;
}

bool NetMatchController::lock_human() {
  if (!choosing_open() || !has_value(choice_)) return false;
  locked_ = true;
  outbox.push_back(proto::lock(kick_));
  return true;
}

void NetMatchController::anim_done() {
  if (phase_ == MatchPhase::Anim) enter_reaction();
}

// Only asks: rematch_ changes when the server answers, and a new match begins with its match
// start.
bool NetMatchController::request_rematch() {
  if (phase_ != MatchPhase::Finished || rematch_ == "closed") return false;
  outbox.push_back(proto::rematch());
  return true;
}

// Allowed in any phase and changes nothing but the queue.
void NetMatchController::leave_match() { outbox.push_back(proto::leave_match()); }

MatchState NetMatchController::state() const {
  MatchState s;
  state_into(s);
  return s;
}

void NetMatchController::state_into(MatchState& out) const {
  const bool finished = phase_ == MatchPhase::Finished;
  const bool choose = phase_ == MatchPhase::Choose;
  out.phase = phase_;
  out.human_role = role_;
  out.time_left = std::max(choose ? choose_left() : time_left_, 0.0);
  // After the deadline the choice reads as locked even if the player never locked it, in line with
  // choosing_open().
  out.locked = locked_ || (choose && choose_left() <= 0.0);
  const Score& sc = finished && end_ ? end_->score : score_;
  // The player's own seat is always reported as A, as in an offline match. For a player in seat B,
  // a server score of A 2, B 3 becomes 3 to 2, and a win for B becomes Winner::A.
  out.score = Score{sc.of(seat_), sc.of(other(seat_))};
  out.kicks.resize(kicks_.size());
  for (std::size_t i = 0; i < kicks_.size(); ++i) out.kicks[i] = KickRecord{view(kicks_[i].side), kicks_[i].scored};
  out.kick_index = kick_;
  // Worked out from the number of kicks, and off again as soon as an end is known, even one not
  // yet shown.
  out.sudden_death = kicks_.size() >= 10 && !pending_end_ && !finished;
  out.has_choice = has_value(choice_);
  out.last_result = last_result_;
  out.last_human_choice = last_human_choice_;
  out.winner = Winner::None;
  if (finished && end_) {
    switch (end_->winner) {
      case Winner::None: break;
      case Winner::Draw: out.winner = Winner::Draw; break;
      case Winner::A: out.winner = Side::A == seat_ ? Winner::A : Winner::B; break;
      case Winner::B: out.winner = Side::B == seat_ ? Winner::A : Winner::B; break;
    }
  }
  out.human_first = first_ == seat_;
  out.online = true;
  out.opponent = opponent_;
  out.opponent_away = away_;
  out.away_seconds = away_ ? away_left_ : 0.0;
  out.elo_change = elo_change_;
  out.reason = finished && end_ ? end_->reason : std::string();
  out.rematch = rematch_;
  out.error = error_;
  out.resumed = resumed_;
  out.match_id = match_id_;
  out.kind = kind_;
}

}  // namespace zp
