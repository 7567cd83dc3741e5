/*
 * Plays penalty kicks in bulk and tallies the results, by two routes. One hands the choices of a
 * shooter and a keeper straight to the kick resolver; the other drives a whole match controller
 * frame by frame and answers whenever it waits for the human seat. A scripted pattern can take the
 * place of one robot in either route. Each run draws its seeds from one master generator, so the
 * order of the draws matters: adding or moving one changes the figures for a given seed.
 */
#include "sim.hpp"

#include <vector>

#include "core/resolve.hpp"
#include "core/rng.hpp"
#include "match/model/match_controller.hpp"

namespace zp::sim {

// None has no word here, so unknown text, "none" included, gives nullopt.
std::optional<Pattern> parse_pattern(std::string_view s) {
  if (s == "same") return Pattern::Same;
  if (s == "alternate") return Pattern::Alternate;
  if (s == "random") return Pattern::Random;
  if (s == "idle") return Pattern::Idle;
  return std::nullopt;
}

std::string_view to_string(Pattern p) {
  switch (p) {
    case Pattern::Same: return "same";
    case Pattern::Alternate: return "alternate";
    case Pattern::Random: return "random";
    case Pattern::Idle: return "idle";
    case Pattern::None: break;
  }
  return "";
}

namespace {

// A human who always does the same, alternates sides, picks at random, or never swipes.
class Scripted {
 public:
  Scripted(Pattern p, std::uint32_t seed) : pattern_(p), rng_(seed) {}

  ShotChoice shot() {
    const int n = shots_++;
    switch (pattern_) {
      case Pattern::Same: return {3.0, 0.6, 0.65, 0.0};
      // n starts at 0, so the first shot goes to 3.0, the second to -3.0, the third to 3.0 again.
      case Pattern::Alternate: return {n % 2 ? -3.0 : 3.0, 0.6, 0.65, 0.0};
      case Pattern::Random: {
        const double side = rng_.next() < 0.5 ? -1.0 : 1.0;
        // Keeps x well off centre: a draw of 0.5 gives 2.6 + 0.3 = 2.9, or -2.9 on the other side.
        const double x = side * (2.6 + 0.6 * rng_.next());
        const double y = rng_.next() < 0.5 ? 0.5 : 1.8;
        return {x, y, 0.5 + 0.3 * rng_.next(), 0.0};
      }
      case Pattern::Idle:
      case Pattern::None: break;
    }
    return MatchController::DEFAULT_SHOT;
  }

  KeeperChoice keeper() {
    const int n = dives_++;
    switch (pattern_) {
      case Pattern::Same: return {"right_low", 0.8};
      case Pattern::Alternate: return {n % 2 ? "left_low" : "right_low", 0.8};
      case Pattern::Random: {
        // The index relies on next() staying below 1: 0.99 * 6 truncates to 5, while 1.0 would
        // give 6.
        KeeperChoice k{std::string(ZONES[static_cast<std::size_t>(rng_.next() * 6.0)]), 0.0};
        k.intensity = 0.4 + 0.6 * rng_.next();
        return k;
      }
      case Pattern::Idle:
      case Pattern::None: break;
    }
    return MatchController::default_keeper();
  }

 private:
  Pattern pattern_;
  Rng rng_;
  // Counted apart from dives, so that when the roles change during a match each role still
  // alternates by its own turns.
  int shots_ = 0;
  int dives_ = 0;
};

}  // namespace

KickRates simulate_kicks(const Options& opt, const BalanceTable& bal) {
  constexpr int SERIES = 5;
  KickRates rates;
  Rng master(opt.seed);
  std::vector<HistoryEntry> shots;  // the shooter's choices, as the keeper reads them
  std::vector<HistoryEntry> dives;  // the keeper's choices, as the shooter reads them
  ShotResult r;
  // The last series may be short: 12 kicks run as 5, 5 and 2.
  for (long done = 0; done < opt.kicks;) {
    // All three seeds are drawn even if a player goes unused, so the resolver seeds below stay the
    // same whatever the levels or pattern.
    Robot shooter(opt.shooter, master.next_seed(), bal);
    Robot keeper(opt.keeper, master.next_seed(), bal);
    Scripted human(opt.human, master.next_seed());
    shots.clear();
    dives.clear();
    for (int i = 0; i < SERIES && done < opt.kicks; ++i, ++done) {
      const bool scripted_shooter = opt.human != Pattern::None && !opt.human_keeps;
      const bool scripted_keeper = opt.human != Pattern::None && opt.human_keeps;
      // Both sides choose before either choice is recorded below, so neither sees the other's
      // present one.
      const ShotChoice shot = scripted_shooter ? human.shot() : shooter.choose_shot(dives);
      const KeeperChoice dive = scripted_keeper ? human.keeper() : keeper.choose_keeper(shots);
      Resolve::resolve_shot_into(r, shot, dive, master.next_seed(), bal);
      rates.count[static_cast<std::size_t>(r.outcome)] += 1;
      shots.push_back(HistoryEntry{Role::Shooter, shot, std::nullopt});
      dives.push_back(HistoryEntry{Role::Keeper, std::nullopt, dive});
    }
  }
  rates.kicks = opt.kicks;
  return rates;
}

MatchStats simulate_matches(const Options& opt, const BalanceTable& bal) {
  constexpr double DT = 1.0 / 60.0;
  MatchStats st;
  // The XOR gives matches a different stream from simulate_kicks under the same seed.
  Rng master(opt.seed ^ 0x5EEDu);
  MatchState s;
  // The robot that plays seat A reads seat B's choices: the other robot's history.
  std::vector<HistoryEntry> b_history;
  for (long m = 0; m < opt.matches; ++m) {
    const bool a_first = master.next() < 0.5;
    MatchController mc(to_string(opt.keeper), master.next_seed(), a_first, 0, bal);
    Robot a_robot(opt.shooter, master.next_seed(), bal);
    Scripted human(opt.human, master.next_seed());
    b_history.clear();
    long frames = 0;
    bool sudden = false;
    // Bounded: a match lasts at most thirty kicks of about eleven seconds each.
    while (mc.phase() != MatchPhase::Finished && frames < 60L * 60 * 30) {
      mc.tick(DT);
      ++frames;
      mc.state_into(s);
      sudden = sudden || s.sudden_death;
      if (s.phase == MatchPhase::Choose && !s.has_choice) {
        if (s.human_role == Role::Shooter) {
          mc.submit_human_shot(opt.human != Pattern::None ? human.shot() : a_robot.choose_shot(b_history));
          // The robot in seat B has the opposite role, which decides the type to get. Recording it
          // after seat A has chosen keeps the present choice out of A's view.
          b_history.push_back(HistoryEntry{Role::Keeper, std::nullopt, std::get<KeeperChoice>(mc.robot_choice())});
        } else {
          mc.submit_human_keeper(opt.human != Pattern::None ? human.keeper() : a_robot.choose_keeper(b_history));
          b_history.push_back(HistoryEntry{Role::Shooter, std::get<ShotChoice>(mc.robot_choice()), std::nullopt});
        }
        mc.lock_human();
      } else if (s.phase == MatchPhase::Anim) {
        mc.anim_done();
      }
    }
    // The last pass may have called the controller after its snapshot, so take a new one before
    // reading the result.
    mc.state_into(s);
    st.matches += 1;
    st.total_kicks += static_cast<long>(s.kicks.size());
    st.total_seconds += static_cast<double>(frames) * DT;
    st.sudden_death += sudden ? 1 : 0;
    if (s.winner == Winner::A) ++st.wins_a;
    else if (s.winner == Winner::B) ++st.wins_b;
    else ++st.draws;
  }
  return st;
}

}  // namespace zp::sim
