// zanto-rules: the rules of a kick on the command line.
//   zanto-rules sim [options]   robots (or scripted humans) play; prints the outcome rates
//   zanto-rules eval            one JSON request a line on stdin, one answer a line on stdout
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "eval_ops.hpp"
#include "sim.hpp"

#include "match/verify/kick_verify.hpp"
#include "common/json_text.hpp"

namespace {

using namespace zp;

constexpr const char* USAGE =
    "usage: zanto-rules sim [--kicks N] [--shooter LEVEL] [--keeper LEVEL] [--seed S]\n"
    "                       [--human same|alternate|random|idle] [--human-keeps]\n"
    "                       [--matches M] [--balance FILE] [--json]\n"
    "       zanto-rules eval   (JSON requests on stdin, one a line)\n"
    "       zanto-rules verify FILE   (re-checks every kick of a match transcript)\n"
    "LEVEL is easy, medium or hard.\n";

// Returns the exit status for a bad command line, so callers can report and leave in one return
// statement.
int usage_error(const std::string& msg) {
  std::fprintf(stderr, "zanto-rules: %s\n%s", msg.c_str(), USAGE);
  return 2;
}

// The whole text must be the number: "12x" fails because parsing stops before the end, and " 12"
// or "+12" fails because from_chars skips neither spaces nor a plus sign. On failure out keeps its
// old value.
bool parse_long(std::string_view s, long lo, long hi, long& out) {
  long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || v < lo || v > hi) return false;
  out = v;
  return true;
}

// Only the three exact words reach parse_robot_level, so a misspelt level becomes a usage error
// and not some level the user did not ask for.
std::optional<RobotLevel> strict_level(std::string_view s) {
  if (s == "easy" || s == "medium" || s == "hard") return parse_robot_level(s);
  return std::nullopt;
}

void print_dump(const nlohmann::json& j) { std::cout << zp::dump_json_lossy(j) << '\n'; }

// Works in three stages: read the options, put the balance table together, then simulate and
// print. An option given twice keeps its last value. Any bad option returns before a kick is
// played.
int run_sim(int argc, char** argv) {
  sim::Options opt;
  std::string balance_file;
  bool json_out = false;
  bool matches_given = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view a = argv[i];
    // The argument after an option, if there is one.
    auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= argc) return std::nullopt;
      // Moving i on makes the loop skip the value. Whatever follows is taken, even another option:
      // in "--kicks --json" the text "--json" is read as the number and refused.
      return std::string_view(argv[++i]);
    };
    if (a == "--json") {
      json_out = true;
    } else if (a == "--human-keeps") {
      opt.human_keeps = true;
    } else if (a == "--help" || a == "-h") {
      std::fputs(USAGE, stdout);
      return 0;
    } else if (a == "--kicks" || a == "--matches" || a == "--seed") {
      auto v = value();
      long n = 0;
      // 4294967295 is 2^32 - 1, the largest seed that fits the 32-bit field, so the cast below
      // drops nothing.
      const long hi = a == "--seed" ? 4294967295L : 1000000000L;
      if (!v || !parse_long(*v, 0, hi, n))
        return usage_error(std::string(a) + " needs a whole number 0.." + std::to_string(hi));
      // matches_given records that the option was used, which the number alone cannot show; the
      // --json default further down depends on it.
      if (a == "--kicks") opt.kicks = n;
      else if (a == "--matches") opt.matches = n, matches_given = true;
      else opt.seed = static_cast<std::uint32_t>(n);
    } else if (a == "--shooter" || a == "--keeper") {
      auto v = value();
      // A missing value and an unknown level both end as nullopt and share the error below.
      auto level = v ? strict_level(*v) : std::nullopt;
      if (!level) return usage_error(std::string(a) + " needs easy, medium or hard");
      (a == "--shooter" ? opt.shooter : opt.keeper) = *level;
    } else if (a == "--human") {
      auto v = value();
      auto p = v ? sim::parse_pattern(*v) : std::nullopt;
      if (!p) return usage_error("--human needs same, alternate, random or idle");
      opt.human = *p;
    } else if (a == "--balance") {
      auto v = value();
      if (!v) return usage_error("--balance needs a file");
      balance_file = std::string(*v);
    } else {
      return usage_error("unknown argument " + std::string(a));
    }
  }
  // With --json only the kicks are played unless matches are asked for.
  if (json_out && !matches_given) opt.matches = 0;

  BalanceTable bal = Balance::load_default();
  // The file is laid over the default table, so it needs to hold only the keys that change.
  if (!balance_file.empty()) {
    std::ifstream in(balance_file);
    std::stringstream buf;
    buf << in.rdbuf();
    auto j = zp::parse_json(buf.str());
    // A file that cannot be opened and one that is not JSON give the same message; in is tested
    // because a failed open leaves it in a failed state.
    if (!in || j.is_discarded()) return usage_error("cannot read JSON from " + balance_file);
    try {
      // A file can be valid JSON and still be refused as overrides; that too ends as a usage error
      // with status 2.
      apply_overrides(bal, j);
    } catch (const std::exception& e) {
      return usage_error(balance_file + ": " + e.what());
    }
  }

  const sim::KickRates rates = sim::simulate_kicks(opt, bal);
  sim::MatchStats ms;
  // With 0 matches ms stays as constructed, and the checks on ms.matches below decide whether
  // match figures are printed.
  if (opt.matches > 0) ms = sim::simulate_matches(opt, bal);

  if (json_out) {
    // The rates go out unscaled here, while the text report multiplies them by 100: 0.75 in JSON
    // is 75.00 % in the text.
    nlohmann::json j = {{"kicks", rates.kicks},
                        {"goal", rates.frac(Outcome::Goal)},
                        {"save_catch", rates.frac(Outcome::SaveCatch)},
                        {"save_parry", rates.frac(Outcome::SaveParry)},
                        {"miss", rates.frac(Outcome::Miss)},
                        {"post", rates.frac(Outcome::Post)}};
    // Besides leaving out the match keys, this check keeps the divisions below from dividing by
    // zero.
    if (ms.matches > 0) {
      j["matches"] = ms.matches;
      j["avg_match_kicks"] = ms.avg_kicks();
      j["avg_match_seconds"] = ms.avg_seconds();
      j["sudden_death"] = static_cast<double>(ms.sudden_death) / static_cast<double>(ms.matches);
      j["wins_a"] = static_cast<double>(ms.wins_a) / static_cast<double>(ms.matches);
      j["wins_b"] = static_cast<double>(ms.wins_b) / static_cast<double>(ms.matches);
      j["draws"] = static_cast<double>(ms.draws) / static_cast<double>(ms.matches);
    }
    print_dump(j);
    return 0;
  }

  // An empty text means that no pattern was given, and both sides are then named as robots, even
  // with --human-keeps. With "--human random --human-keeps" the shooter is named as a robot and
  // the keeper as "scripted human (random)".
  const std::string human = opt.human == sim::Pattern::None ? "" : std::string(sim::to_string(opt.human));
  const std::string shooter = !human.empty() && !opt.human_keeps ? "scripted human (" + human + ")"
                                                                 : std::string(to_string(opt.shooter)) + " robot";
  const std::string keeper = !human.empty() && opt.human_keeps ? "scripted human (" + human + ")"
                                                               : std::string(to_string(opt.keeper)) + " robot";
  auto pct = [](double f) { return f * 100.0; };
  std::printf("Zanto Pellar rules simulation, seed %u%s\n", opt.seed,
              balance_file.empty() ? ", committed balance table" : ", balance with overrides");
  std::printf("\n%ld kicks: %s shooting, %s keeping\n", rates.kicks, shooter.c_str(), keeper.c_str());
  std::printf("  goal        %6.2f %%\n", pct(rates.frac(Outcome::Goal)));
  std::printf("  save_catch  %6.2f %%\n", pct(rates.frac(Outcome::SaveCatch)));
  std::printf("  save_parry  %6.2f %%   saves together    %6.2f %%\n", pct(rates.frac(Outcome::SaveParry)),
              pct(rates.frac(Outcome::SaveCatch) + rates.frac(Outcome::SaveParry)));
  std::printf("  miss        %6.2f %%\n", pct(rates.frac(Outcome::Miss)));
  std::printf("  post        %6.2f %%   misses and posts  %6.2f %%\n", pct(rates.frac(Outcome::Post)),
              pct(rates.frac(Outcome::Miss) + rates.frac(Outcome::Post)));
  if (ms.matches > 0) {
    // The seats do not follow --human-keeps: with a pattern, seat A is named as the scripted human
    // either way. Seat B is named by the --keeper level.
    const std::string a = human.empty() ? std::string(to_string(opt.shooter)) + " robot"
                                        : "scripted human (" + human + ")";
    const double m = static_cast<double>(ms.matches);
    std::printf("\n%ld offline matches at 60 frames a second: seat A %s, seat B %s robot\n", ms.matches, a.c_str(),
                std::string(to_string(opt.keeper)).c_str());
    std::printf("  average length  %.2f kicks, %.1f s of play\n", ms.avg_kicks(), ms.avg_seconds());
    std::printf("  sudden death    %6.2f %% of matches\n", 100.0 * static_cast<double>(ms.sudden_death) / m);
    std::printf("  A wins %.2f %%, B wins %.2f %%, draws %.2f %%\n", 100.0 * static_cast<double>(ms.wins_a) / m,
                100.0 * static_cast<double>(ms.wins_b) / m, 100.0 * static_cast<double>(ms.draws) / m);
  }
  return 0;
}

// The table and the context are built once and serve every line. A request that fails gets an
// error answer and the loop goes on, so the status is 0 once the input ends.
int run_eval() {
  const eval::Table table = eval::default_table();
  eval::Context ctx{Balance::load_default()};
  // Must come before the first use of the standard streams. From here on C stdio and std::cout are
  // no longer kept in order with each other, so answers should go through std::cout alone.
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    // Input with CRLF line ends leaves a '\r' after getline. An empty line is not skipped: it gets
    // an answer too, so answers and lines match one for one.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    print_dump(eval::answer_line(table, ctx, line));
    // A caller on a pipe may wait for this answer before it sends the next request; left in the
    // buffer, the answer would leave both sides waiting.
    std::cout.flush();
  }
  return 0;
}

// Exit status 0: every kick checked out; 1: a kick failed or could not be checked;
// 2: no file.
int run_verify(int argc, char** argv) {
  // The three arguments are the program, the mode and the file.
  if (argc != 3) return usage_error("verify needs one transcript file");
  std::ifstream in(argv[2]);
  if (!in) return usage_error(std::string("cannot read ") + argv[2]);
  const auto rep = verify_transcript(in, game_balance());
  std::printf("%d kick(s), %d verified\n", rep.kicks, rep.checked);
  for (const auto& p : rep.problems) std::printf("NOT VERIFIED: %s\n", p.c_str());
  // A transcript without kicks has no problems either, so the count is tested as well; otherwise
  // an empty file would exit with 0.
  return rep.problems.empty() && rep.kicks > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage_error("no mode given");
  const std::string_view mode = argv[1];
  if (mode == "sim") return run_sim(argc, argv);
  if (mode == "eval") return run_eval();
  if (mode == "verify") return run_verify(argc, argv);
  // Help that was asked for goes to stdout with status 0, while a wrong command line prints the
  // same text to stderr with status 2.
  if (mode == "--help" || mode == "-h") {
    std::fputs(USAGE, stdout);
    return 0;
  }
  return usage_error("unknown mode " + std::string(mode));
}
