#pragma once
#include <string>

#include "engine/scene/node.hpp"

namespace zp {

// The full-screen card in front of a heavy change: night background that
// takes every touch, a loading ring and "common.loading" under it. It lies
// above every screen and overlay and keeps working while the game is paused.
class LoadingCard : public eng::Node {
 public:
  LoadingCard();
  ~LoadingCard() override;

  void set_shown(bool on) { shown_ = on; }
  bool shown() const { return shown_; }
  const std::string& text() const { return text_; }
  // Moves the card to the top of the root's children.
  void raise();

 private:
  std::string text_;
  bool shown_ = false;
  int tr_listener_ = 0;
};

}  // namespace zp
