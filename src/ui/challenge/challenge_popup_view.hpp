#pragma once
// The challenge popup over a screen: a layer the screen adds once, which
// shows its lobby's popup while there is one and ticks it every frame.
#include <functional>
#include <string>

#include "engine/ui/control.hpp"

namespace zp {

class ChallengePopup;
class Lobby;

class ChallengePopupLayer : public eng::Control {
 public:
  static constexpr int LAYER = 50;
  explicit ChallengePopupLayer(Lobby& lobby);
  // Where scripted runs read "challenge: popup from NAME".
  static inline std::function<void(const std::string&)> log;
  // The view on show, or null.
  eng::Control* view() const { return view_; }
  void process(double dt) override;

 private:
  void open(ChallengePopup& popup);
  void keep_on_top();
  void close();

  Lobby& lobby_;
  eng::Control* view_ = nullptr;
};

}  // namespace zp
