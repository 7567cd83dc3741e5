// The tutorial's developer arguments: a step, a held clock, a shot or a card
// shown at once, for screenshots and checks.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/device/device.hpp"
#include "match/model/match_controller.hpp"
#include "tutorial/tutorial_scene.hpp"
#include "ui/kit/ui_kit.hpp"

namespace zp {

namespace {

// "aimX,aimY,power,curve"; power and curve kept to their ranges.
std::optional<ShotChoice> parse_dev_shot(std::string_view text) {
  const std::string sh(text);
  double v[4];
  int n = 0;
  const char* p = sh.c_str();
  while (n < 4) {
    char* end = nullptr;
    v[n] = std::strtod(p, &end);
    if (end == p || !std::isfinite(v[n])) return std::nullopt;
    ++n;
    p = end;
    if (n < 4) {
      if (*p != ',') return std::nullopt;
      ++p;
    }
  }
  if (*p != 0) return std::nullopt;
  return ShotChoice{v[0], v[1], std::clamp(v[2], 0.0, 1.0), std::clamp(v[3], -1.0, 1.0)};
}

}  // namespace

TutorialScene::DevArgs TutorialScene::DevArgs::from_args() {
  DevArgs d;
  d.step = UiKit::debug_arg("step");
  d.hold = UiKit::debug_arg("hold") == "1";
  d.gata_choice = UiKit::debug_arg("gata_choice") == "1";
  d.feedback = UiKit::debug_arg("feedback") == "1";
  d.skip_to = !UiKit::debug_arg("skip_to").empty();
  d.confirm = UiKit::debug_arg("confirm") == "1";
  d.final_card = UiKit::debug_arg("final") == "1";
  d.trace = UiKit::debug_arg("trace") == "1";
  if (const std::string h = UiKit::debug_arg("hint_at"); !h.empty()) {
    char* end = nullptr;
    const double v = std::strtod(h.c_str(), &end);
    if (end && *end == 0 && std::isfinite(v) && v >= 0) d.hint_at = v;
  }
  // shot= is also the program's screenshot path: the first one that reads
  // as a shot is the tutorial's.
  for (const std::string& arg : eng::device().args()) {
    if (arg.rfind("shot=", 0) != 0) continue;
    if ((d.shot = parse_dev_shot(std::string_view(arg).substr(5)))) break;
  }
  return d;
}

void TutorialScene::trace(const char* what, std::string_view detail) const {
  if (!dev_.trace) return;
  std::string line(detail);
  std::replace(line.begin(), line.end(), '\n', '|');
  std::printf("tutorial: %s %s\n", what, line.c_str());
  std::fflush(stdout);
}

// After the first layout, so that the pitch's screen points are known.
void TutorialScene::apply_dev() {
  dev_pending_ = false;
  if (dev_.skip_to || dev_.final_card) {
    for (int i = 0; i < 600 && controller_ && ms_.phase != MatchPhase::Choose; ++i) {
      controller_->tick(0.05);
      follow_match();
    }
    if (dev_.final_card) show_final();
  } else if (task() == "gata" && (dev_.gata_choice || dev_.shot)) {
    submit_gesture(Gesture::of(dev_.shot.value_or(ShotChoice{0.8, 1.2, 0.55, 0.0})));
  } else if (dev_.shot) {
    submit_gesture(Gesture::of(*dev_.shot));
  } else if (dev_.feedback) {
    const std::string_view t = task();
    Gesture g = Gesture::of(ShotChoice{3.4, 1.0, 0.5, 0.0});
    if (t == "power_slow") g = Gesture::of(ShotChoice{0.5, 1.0, 0.72, 0.0});
    if (t == "power_fast") g = Gesture::of(ShotChoice{0.5, 1.0, 0.4, 0.0});
    if (t == "curve") g = Gesture::of(ShotChoice{0.4, 1.0, 0.6, 0.1});
    if (t == "keeper_dive") g = Gesture::of(KeeperChoice{"stay", 0.0});
    if (t == "keeper_stay") g = Gesture::of(KeeperChoice{"right_low", 0.8});
    submit_gesture(g);
  }
  if (dev_.confirm) ask_skip();
}

}  // namespace zp
