/*
 * Gathers pointer events into one stroke at a time and hands it over on release. A press starts
 * the stroke, moves extend it while active_ is set, and a release without a press gives nothing.
 * points_ and times_ grow in step, which shot_from_swipe relies on when it compares their sizes.
 */
#include "input/swipe_capture.hpp"

namespace zp {

SwipeCapture::SwipeCapture() {
  // A stroke rarely has more than a few dozen samples; moves then append without allocating.
  points_.reserve(256);
  times_.reserve(256);
}

std::optional<Stroke> SwipeCapture::feed(const InputEvent& ev, double now_ms) {
  bool relevant = false;
  switch (ev.device) {
    case InputEvent::Device::Touch: relevant = ev.finger == 0; break;
    case InputEvent::Device::Mouse:
      // Motion carries button 0, so the button is tested on press and release only.
      relevant = !ev.synthesised_from_touch &&
                 (ev.action == InputEvent::Action::Move || ev.button == InputEvent::LEFT_BUTTON);
      break;
    case InputEvent::Device::Other: break;
  }
  if (!relevant) return std::nullopt;

  switch (ev.action) {
    case InputEvent::Action::Press:
      // A second press without a release drops the unfinished stroke.
      points_.clear();
      times_.clear();
      points_.push_back(ev.pos);
      times_.push_back(now_ms);
      active_ = true;
      break;
    case InputEvent::Action::Move:
      if (active_) {
        points_.push_back(ev.pos);
        times_.push_back(now_ms);
      }
      break;
    case InputEvent::Action::Release:
      if (active_) {
        points_.push_back(ev.pos);
        times_.push_back(now_ms);
        // Copied, so the members keep their reserved room for the next stroke.
        Stroke done{points_, times_};
        reset();
        return done;
      }
      break;
  }
  return std::nullopt;
}

void SwipeCapture::reset() {
  active_ = false;
  points_.clear();
  times_.clear();
}

bool SwipeCapture::press_blocked(Point2 pos, const ScreenRect& button, bool visible) {
  if (!visible) return false;
  // Edges count as inside: a button at x 100 with width 200 blocks from 52 to 348.
  return pos.x >= button.x - GATA_MARGIN && pos.x <= button.x + button.w + GATA_MARGIN &&
         pos.y >= button.y - GATA_MARGIN && pos.y <= button.y + button.h + GATA_MARGIN;
}

bool SwipeCapture::keeper_input_accepted(const KeeperChoice& keeper, bool has_choice) {
  const bool tap = keeper.zone == "stay" && keeper.intensity == 0.0;
  return !(tap && has_choice);
}

}  // namespace zp
