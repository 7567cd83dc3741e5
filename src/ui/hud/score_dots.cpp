/*
 * Draws one side's kicks from left to right: results fill the first slots in order, and the slots
 * left over up to slots() become rings. More results than min_slots_ lengthen the row, and
 * slot_geometry shrinks the dots to fit the width.
 */
#include "ui/hud/score_dots.hpp"

#include <algorithm>

#include "ui/kit/ui_kit.hpp"

namespace zp {

using eng::Canvas;
using eng::MouseFilter;
using eng::Size2;
using eng::Vec2;

ScoreDots::ScoreDots(Color color) : Control("score_dots"), color_(color) {
  set_min_size({MIN_W, MIN_H});
  set_mouse_filter(MouseFilter::Ignore);
}

void ScoreDots::set_results(std::vector<bool> results) { results_ = std::move(results); }

void ScoreDots::set_min_slots(int n) { min_slots_ = std::max(0, n); }

int ScoreDots::slots() const { return std::max(min_slots_, static_cast<int>(results_.size())); }

ScoreDots::Slot ScoreDots::slot_geometry(Size2 size, int slots, int i) {
  // Five slots in a width of 200 get a step of 40 and the full radius of 13; eight get a step of
  // 25 and a radius of 9. The max avoids dividing by zero.
  const float step = std::min(40.f, size.w / static_cast<float>(std::max(1, slots)));
  const float radius = std::min(13.f, 0.36f * step);
  return {{step * static_cast<float>(i) + step / 2, size.h / 2}, radius};
}

void ScoreDots::draw(Canvas& c) {
  const int n = slots();
  for (int i = 0; i < n; ++i) {
    const Slot s = slot_geometry(size(), n, i);
    if (i < static_cast<int>(results_.size())) {
      if (results_[i]) {
        c.disc(s.centre, s.radius, color_);
      } else {
        c.disc(s.centre, s.radius, Color(1, 1, 1, 0.08f));
        const float d = 0.6f * s.radius;
        const Vec2 p = s.centre;
        c.line({p.x - d, p.y - d}, {p.x + d, p.y + d}, UiKit::CORAL, 4);
        c.line({p.x - d, p.y + d}, {p.x + d, p.y - d}, UiKit::CORAL, 4);
      }
    } else {
      c.circle(s.centre, s.radius, Color(1, 1, 1, 0.35f), 3);
    }
  }
}

}  // namespace zp
