/*
 * Runs an offline match as a chain of phases moved on by tick(): Coin, Ready, Choose, Anim and
 * React, then Ready again for the next kick or Finished. The robot picks when Choose opens, the
 * human's submit and lock calls count only during Choose, and resolve() turns the two choices into
 * a result. Anim has no timer, so the match stands still there until anim_done() is called. The
 * screen reads all of it through state_into().
 */
#include "match/model/match_controller.hpp"

#include "core/resolve.hpp"

namespace zp {

namespace {

// Gives the robot a seed of its own, derived from the match seed, so that one number still fixes
// both: 1 becomes 1 * 31 + 7 = 38.
std::int64_t robot_seed(std::int64_t seed) {
  // Wrapping unsigned arithmetic keeps the low word exact for any seed.
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(seed) * 31u + 7u) & Rng::MASK);
}

}  // namespace

MatchController::MatchController(std::string_view level, std::int64_t seed, bool human_first, int total_kicks)
    : MatchController(level, seed, human_first, total_kicks, Balance::load_default()) {}

MatchController::MatchController(std::string_view level, std::int64_t seed, bool human_first, int total_kicks,
                                 const BalanceTable& table)
    : table_(table),
      rng_(seed),
      robot_(parse_robot_level(level), robot_seed(seed), table),
      shootout_(human_first ? Side::A : Side::B, total_kicks),
      human_first_(human_first) {
  // One history entry is added per recorded kick, so the room of the kick list is enough here too.
  history_.reserve(shootout_.kicks().capacity());
}

// The human is always side A. Recording a kick moves the shootout on, so from Anim onwards this
// tells the role in the next kick, not in the one being shown.
std::optional<Role> MatchController::human_role() const {
  auto next = shootout_.next_shooter();
  if (!next) return std::nullopt;
  return *next == Side::A ? Role::Shooter : Role::Keeper;
}

// Time left over at a phase change is dropped: with 0.1 s of Coin left and a dt of 0.5, Ready
// still starts with its full READY_TIME.
void MatchController::tick(double dt) {
  switch (phase_) {
    case MatchPhase::Coin:
      time_left_ -= dt;
      if (time_left_ <= 0.0) {
        phase_ = MatchPhase::Ready;
        time_left_ = READY_TIME;
      }
      break;
    case MatchPhase::Ready:
      time_left_ -= dt;
      if (time_left_ <= 0.0) enter_choose();
      break;
    case MatchPhase::Choose:
      time_left_ -= dt;
      if (locked_ || time_left_ <= 0.0) resolve();
      break;
    case MatchPhase::React:
      time_left_ -= dt;
      if (time_left_ <= 0.0) {
        // The end is checked only after the reaction time, so the deciding kick gets its React
        // phase like the others. kick_index_ grows only when another kick follows.
        if (shootout_.is_finished()) {
          phase_ = MatchPhase::Finished;
          time_left_ = 0.0;
        } else {
          ++kick_index_;
          phase_ = MatchPhase::Ready;
          time_left_ = READY_TIME;
        }
      }
      break;
    case MatchPhase::Idle:
    case MatchPhase::Anim:
    case MatchPhase::Finished: break;
  }
}

// The robot chooses before the human can submit and sees only the history of earlier kicks, so its
// choice cannot depend on the current stroke.
void MatchController::enter_choose() {
  human_choice_ = std::monostate{};
  locked_ = false;
  if (human_role() == Role::Shooter) robot_choice_ = robot_.choose_keeper(history_);
  else robot_choice_ = robot_.choose_shot(history_);
  phase_ = MatchPhase::Choose;
  time_left_ = CHOOSE_TIME;
}

void MatchController::resolve() {
  // The role must be read before record_kick() below, which moves the shootout to the next
  // shooter.
  const bool shoots = human_role() == Role::Shooter;
  Choice human = human_choice_;
  if (!has_value(human)) {
    if (shoots) human = DEFAULT_SHOT;
    else human = default_keeper();
  }
  // Both references point into human or robot_choice_, so neither may be changed or moved from
  // while they are in use. The role checks in the submit methods and in enter_choose() ensure that
  // std::get finds the right type.
  const ShotChoice& shot = shoots ? std::get<ShotChoice>(human) : std::get<ShotChoice>(robot_choice_);
  const KeeperChoice& keeper = shoots ? std::get<KeeperChoice>(robot_choice_) : std::get<KeeperChoice>(human);
  const std::uint32_t kick_seed = rng_.next_seed();
  ShotResult result;
  Resolve::resolve_shot_into(result, shot, keeper, kick_seed, table_);
  last_result_ = result;
  shootout_.record_kick(result.outcome == Outcome::Goal);
  // Only the human's half of the kick is kept, and a default that stood in for a missing choice
  // counts like a real one.
  HistoryEntry entry;
  entry.role = shoots ? Role::Shooter : Role::Keeper;
  if (shoots) entry.shot = std::get<ShotChoice>(human);
  else entry.keeper = std::get<KeeperChoice>(human);
  history_.push_back(std::move(entry));
  last_human_choice_ = std::move(human);
  phase_ = MatchPhase::Anim;
  time_left_ = 0.0;
}

// A later shot replaces an earlier one until the choice is locked.
bool MatchController::submit_human_shot(const ShotChoice& shot) {
  if (phase_ != MatchPhase::Choose || locked_ || human_role() != Role::Shooter) return false;
  human_choice_ = shot;
  return true;
}

bool MatchController::submit_human_keeper(const KeeperChoice& keeper) {
  if (phase_ != MatchPhase::Choose || locked_ || human_role() != Role::Keeper) return false;
  human_choice_ = keeper;
  return true;
}

// Needs a submitted choice. The kick is not resolved here but by the next tick(), which then skips
// the rest of the choosing time.
bool MatchController::lock_human() {
  if (phase_ != MatchPhase::Choose || locked_ || !has_value(human_choice_)) return false;
  locked_ = true;
  return true;
}

void MatchController::anim_done() {
  if (phase_ != MatchPhase::Anim) return;
  phase_ = MatchPhase::React;
  time_left_ = REACT_TIME;
}

MatchState MatchController::state() const {
  MatchState s;
  state_into(s);
  return s;
}

void MatchController::state_into(MatchState& out) const {
  out.phase = phase_;
  out.human_role = human_role();
  // Time is reported as zero where no countdown runs, and an overshoot below zero is hidden.
  out.time_left = (phase_ == MatchPhase::Anim || phase_ == MatchPhase::Finished || time_left_ < 0.0) ? 0.0 : time_left_;
  out.score = shootout_.score();
  out.kicks.assign(shootout_.kicks().begin(), shootout_.kicks().end());
  out.kick_index = kick_index_;
  out.sudden_death = shootout_.phase() == ShootoutPhase::SuddenDeath;
  out.has_choice = has_value(human_choice_);
  out.locked = locked_;
  out.last_result = last_result_;
  out.last_human_choice = last_human_choice_;
  out.winner = shootout_.winner();
  out.human_first = human_first_;
}

}  // namespace zp
