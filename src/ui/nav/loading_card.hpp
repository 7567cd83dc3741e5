#pragma once
#include <string>

#include "engine/ui/control.hpp"

namespace zp::eng {
class Label;
}

namespace zp {

// The full-screen card in front of a heavy change: night background that
// takes every touch, a turning lime ring in the middle and "common.loading"
// under it. It lies above every screen and overlay and keeps working while
// the game is paused.
class LoadingCard : public eng::Control {
 public:
  static constexpr int LAYER = 1000;
  static constexpr float RING_SIZE = 160;     // reference pixels
  static constexpr float TURNS_PER_S = 0.9f;

  LoadingCard();
  ~LoadingCard() override;

  void set_shown(bool on);
  bool shown() const { return visible(); }
  const std::string& text() const;
  float ring_angle() const { return angle_; }
  // Moves the card to the top of its parent's children.
  void raise();

 protected:
  void draw(eng::Canvas& c) override;
  void process(double dt) override;

 private:
  eng::Label* label_ = nullptr;
  float angle_ = 0;
  int tr_listener_ = 0;
};

}  // namespace zp
