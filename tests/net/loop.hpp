#pragma once
// Drives the main loop the way the game does, until a condition holds or a
// deadline passes.
#include <chrono>
#include <thread>

#include "engine/scene/scene_tree.hpp"

namespace zp::test {

template <class Pred>
bool run_until(eng::SceneTree& tree, Pred pred, double secs = 10.0) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(secs);
  auto last = std::chrono::steady_clock::now();
  while (!pred()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return pred();
    tree.frame(std::chrono::duration<double>(now - last).count());
    last = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Frames for about `secs` of wall time.
inline void run_for(eng::SceneTree& tree, double secs) {
  run_until(
      tree, [] { return false; }, secs);
}

}  // namespace zp::test
