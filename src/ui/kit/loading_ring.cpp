/*
 * Draws an open arc at a fixed angle and makes it spin by advancing the control's rotation in
 * process.
 */
#include "ui/kit/loading_ring.hpp"

#include <algorithm>
#include <cmath>

#include "ui/kit/ui_kit.hpp"

namespace zp {

using eng::Canvas;
using eng::MouseFilter;
using eng::Size2;

namespace {
constexpr float TAU = 6.28318530717959f;
}

LoadingRing::LoadingRing() : Control("loading_ring") {
  set_mouse_filter(MouseFilter::Ignore);
  set_centred_pivot(true);
}

float LoadingRing::radius_for(Size2 s) { return 0.4f * std::min(s.w, s.h); }
// Follows the width alone and stays at 4 or more: a side of 160 gives a line of 13.28 around a
// radius of 64.
float LoadingRing::width_for(Size2 s) { return std::max(4.f, 0.083f * s.w); }

void LoadingRing::process(double dt) {
  // Only turns while it is on screen.
  if (!visible_in_tree()) return;
  float a = rotation() + TAU * TURNS_PER_SECOND * static_cast<float>(dt);
  // Keeps the angle under one full turn, so float precision does not fade during a long wait.
  a = std::fmod(a, TAU);
  set_rotation(a);
}

void LoadingRing::draw(Canvas& c) {
  const Size2 s = size();
  const float r = radius_for(s), w = width_for(s);
  c.arc({s.w / 2, s.h / 2}, r, 0, TAU * ARC_FRACTION, UiKit::LIME, w, true);
}

}  // namespace zp
