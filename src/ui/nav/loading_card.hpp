#pragma once
#include <string>

#include "engine/ui/control.hpp"

namespace zp::eng {
class Label;
}

namespace zp {

class LoadingRing;

// The full-screen card in front of a heavy change: night background that
// takes every touch, a turning lime ring in the middle and "common.loading"
// under it. It lies above every screen and overlay and keeps working while
// the game is paused.
class LoadingCard : public eng::Control {
 public:
  static constexpr int LAYER = 1000;
  static constexpr float RING_SIZE = 160;  // reference pixels

  LoadingCard();
  ~LoadingCard() override;

  void set_shown(bool on);
  bool shown() const { return visible(); }
  const std::string& text() const;
  LoadingRing* ring() const { return ring_; }
  // Moves the card to the top of its parent's children.
  void raise();

 protected:
  void draw(eng::Canvas& c) override;

 private:
  LoadingRing* ring_ = nullptr;
  eng::Label* label_ = nullptr;
  int tr_listener_ = 0;
};

}  // namespace zp
